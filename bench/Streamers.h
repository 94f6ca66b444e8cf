// The three programs that share the screen in the runner's terminal and animation screens, each
// started as its users start it and stopped at the end of its run:
//   product   the launcher of a product folder (the host, which starts the agent) and one viewer
//             page;
//   x11vnc    x11vnc on the display, websockify with noVNC's files in front of it, and noVNC's
//             page as the one viewer;
//   ffmpeg    x11grab into MJPEG on a pipe, every JPEG read and checked by the runner.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "bench/Measurement.h"
#include "bench/ScreenFigures.h"

namespace quillfen::bench {

class Streamer {
public:
    virtual ~Streamer() = default;
    // Started, with a first frame delivered.
    virtual bool running() const = 0;
    // What it sent and spent since it started.
    virtual Sample sample() const = 0;
    // Stops everything it started and says how many faults it saw: JPEGs or packets that do not
    // check, WebSockets that closed, errors the page did not catch.
    virtual int stop() = 0;
};

std::unique_ptr<Streamer> startProduct(const std::string& launcher, const std::string& viewer);
std::unique_ptr<Streamer> startX11vnc(const std::string& display, const std::string& viewer);
std::unique_ptr<Streamer> startFfmpeg(const Contender& ffmpeg, const Geometry& geometry);

// The command lines the runner gives x11vnc and websockify and the page noVNC opens, with `N`
// for the display and ports, as the notes under the table show them.
extern const char* const kX11vncSettings;

}  // namespace quillfen::bench
