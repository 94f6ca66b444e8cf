// The side-by-side figures: medians over the runs as a Markdown table, the ratios, and a plot.
#pragma once

#include <string>
#include <vector>

#include "bench/Measurement.h"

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

// Puts `text` between the lines "<!-- results -->" and "<!-- /results -->" of the file; false
// when the file lacks them or cannot be written.
bool replaceSection(const std::string& path, const std::string& text);

}  // namespace quillfen::bench
