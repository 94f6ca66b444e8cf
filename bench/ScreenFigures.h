// The figures of the terminal and animation screens: what a streamer sent and spent, over a span
// of one screen and over a run of all three.
#pragma once

#include <array>
#include <cstdint>

namespace quillfen::bench {

// What a program sent and spent: since it started, or over a span.
struct Sample {
    std::uint64_t bytes = 0;  // to the one viewer (binary WebSocket messages); ffmpeg's JPEGs
    long frames = 0;          // the viewer's binary messages, noVNC's updates, ffmpeg's JPEGs
    double captureCpuMs = 0;  // the agent, x11vnc, ffmpeg
    double relayCpuMs = 0;    // the host, websockify
    double viewerCpuMs = 0;   // the browser that shows the page
};

//   typing      one character a second typed into a terminal (an xterm over the still desktop);
//   scrolling   a terminal, full of lines, that shows a new line four times a second;
//   animation   the animated screen busy (a panel scrolls and the frame number changes 30 times
//               a second), counted per second.
enum Screen { typing, scrolling, animation, kScreens };

struct ScreenFigures {
    double events = 0;   // characters typed, lines shown, or seconds of animation
    double seconds = 0;  // the span measured
    Sample used;         // what the streamer sent and spent over it
    double serverCpuMs = 0;
    bool ran = false;  // measured, with something delivered
};

struct ScreensRun {
    std::array<ScreenFigures, kScreens> screens;
    int faults = 0;
    bool ran = false;  // started and stopped
};

}  // namespace quillfen::bench
