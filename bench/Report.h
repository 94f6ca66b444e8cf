// The side-by-side figures: medians over the runs as Markdown tables, the ratios, and plots.
#pragma once

#include <string>
#include <vector>

#include "bench/Measurement.h"
#include "bench/ScreenFigures.h"

namespace quillfen::bench {

struct Comparison {
    std::vector<RunFigures> agent, ffmpeg;  // one per run, in the order run
    int quality = 0;                        // ffmpeg's -q:v
    std::string notes;                      // Markdown lines under the table
};

std::string markdownTable(const Comparison& comparison);
// "name ratio" lines, agent over ffmpeg, for the figures that the targets speak of.
std::string ratioLines(const Comparison& comparison);
// CPU per frame and change-to-frame latency, agent against ffmpeg: medians with the range of the
// runs, as a self-contained SVG image.
std::string plotSvg(const Comparison& comparison);

// The terminal and animation screens: the product, x11vnc with noVNC, and ffmpeg.
struct ScreensComparison {
    std::vector<ScreensRun> product, x11vnc, ffmpeg;  // one per run
    std::string notes;
};

// One section a screen: bytes and CPU per thing that happened on it, and per frame.
std::string screensTable(const ScreensComparison& comparison);
// Bytes to the viewer and capture CPU per character, line and second, on log scales.
std::string screensSvg(const ScreensComparison& comparison);

// Puts `text` between the lines "<!-- NAME -->" and "<!-- /NAME -->" of the file; false when
// the file lacks them or cannot be written.
bool replaceSection(const std::string& path, const std::string& text,
                    const std::string& name = "results");

}  // namespace quillfen::bench
