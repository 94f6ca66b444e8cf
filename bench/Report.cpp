#include "bench/Report.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

namespace quillfen::bench {
namespace {

using Value = std::function<double(const RunFigures&)>;

struct Row {
    const char* label;
    Value value;
    int decimals;
};

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"frames delivered per second, busy screen", [](auto& f) { return f.busyFps; }, 2},
        {"CPU per delivered frame (ms, user+sys, all threads)",
         [](auto& f) { return f.cpuPerFrameMs; }, 2},
        {"X server CPU per delivered frame (ms)", [](auto& f) { return f.serverCpuPerFrameMs; }, 2},
        {"mean JPEG size (KB)", [](auto& f) { return f.meanJpegBytes / 1000; }, 1},
        {"peak RSS (MB)", [](auto& f) { return double(f.peakRssKb) / 1024; }, 1},
        {"sparse change to frame, p50 (ms)", [](auto& f) { return f.sparse.p50; }, 1},
        {"sparse change to frame, p95 (ms)", [](auto& f) { return f.sparse.p95; }, 1},
        {"busy change to frame, p50 (ms)", [](auto& f) { return f.busy.p50; }, 1},
        {"busy change to frame, p95 (ms)", [](auto& f) { return f.busy.p95; }, 1},
        {"still screen after the first frame, CPU (ms/s)", [](auto& f) { return f.stillCpuMsPerS; },
         2},
        {"start to first frame, wall (ms)", [](auto& f) { return f.startWallMs; }, 0},
        {"start to first frame, CPU (ms)", [](auto& f) { return f.startCpuMs; }, 0},
    };
    return table;
}

struct Spread {
    double median = 0, low = 0, high = 0;
};

Spread spread(const std::vector<RunFigures>& runs, const Value& value) {
    std::vector<double> values;
    for (const RunFigures& run : runs)
        if (run.ran) values.push_back(value(run));
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    const double median =
        values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return {median, values.front(), values.back()};
}

std::string fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string ratio(double agent, double ffmpeg) {
    return ffmpeg > 0 ? fixed(agent / ffmpeg, 2) : "-";
}

// One panel of grouped bars: agent and ffmpeg side by side in each group.
struct Group {
    std::string label;
    Spread agent, ffmpeg;
};

void panel(std::ostringstream& svg, int left, const std::string& title,
           const std::vector<Group>& groups) {
    constexpr int kTop = 40, kHeight = 220, kBar = 26, kGap = 30;
    double top = 0;
    for (const Group& group : groups) top = std::max({top, group.agent.high, group.ffmpeg.high});
    top = top > 0 ? top * 1.15 : 1;
    const int width = int(groups.size()) * (2 * kBar + kGap) + kGap;
    const int base = kTop + kHeight;
    svg << "<text x='" << left + width / 2 << "' y='24' text-anchor='middle' font-weight='bold'>"
        << title << "</text>\n"
        << "<line x1='" << left << "' y1='" << base << "' x2='" << left + width << "' y2='" << base
        << "' stroke='#444'/>\n";
    int x = left + kGap;
    for (const Group& group : groups) {
        for (const auto& [bar, colour] :
             {std::pair{group.agent, "#2f6db5"}, std::pair{group.ffmpeg, "#e08a2c"}}) {
            const auto y = [&](double value) { return base - int(value / top * kHeight); };
            svg << "<rect x='" << x << "' y='" << y(bar.median) << "' width='" << kBar
                << "' height='" << base - y(bar.median) << "' fill='" << colour << "'/>\n"
                << "<line x1='" << x + kBar / 2 << "' y1='" << y(bar.low) << "' x2='"
                << x + kBar / 2 << "' y2='" << y(bar.high) << "' stroke='#222'/>\n"
                << "<text x='" << x + kBar / 2 << "' y='" << y(bar.high) - 4
                << "' text-anchor='middle' font-size='10'>"
                << fixed(bar.median, bar.median < 10 ? 1 : 0) << "</text>\n";
            x += kBar;
        }
        svg << "<text x='" << x - kBar << "' y='" << base + 16
            << "' text-anchor='middle' font-size='11'>" << group.label << "</text>\n";
        x += kGap;
    }
}

}  // namespace

std::string markdownTable(const Comparison& comparison) {
    std::ostringstream table;
    table << "| median of " << comparison.agent.size()
          << " runs | agent | ffmpeg | agent / ffmpeg |\n|---|---:|---:|---:|\n";
    for (const Row& row : rows()) {
        const double agent = spread(comparison.agent, row.value).median;
        const double ffmpeg = spread(comparison.ffmpeg, row.value).median;
        table << "| " << row.label << " | " << fixed(agent, row.decimals) << " | "
              << fixed(ffmpeg, row.decimals) << " | " << ratio(agent, ffmpeg) << " |\n";
    }
    table << "\n" << comparison.notes;
    return table.str();
}

std::string ratioLines(const Comparison& comparison) {
    std::ostringstream lines;
    for (const Row& row : rows()) {
        const double agent = spread(comparison.agent, row.value).median;
        const double ffmpeg = spread(comparison.ffmpeg, row.value).median;
        lines << "ratio agent/ffmpeg  " << ratio(agent, ffmpeg) << "  " << row.label << "\n";
    }
    return lines.str();
}

std::string plotSvg(const Comparison& comparison) {
    const auto group = [&](const std::string& label, const Value& value) {
        return Group{label, spread(comparison.agent, value), spread(comparison.ffmpeg, value)};
    };
    std::ostringstream svg;
    svg << "<svg xmlns='http://www.w3.org/2000/svg' width='720' height='320' "
           "font-family='sans-serif' font-size='12'>\n"
           "<rect width='100%' height='100%' fill='white'/>\n";
    panel(svg, 10, "CPU per delivered frame (ms)",
          {group("process", [](const auto& f) { return f.cpuPerFrameMs; }),
           group("X server", [](const auto& f) { return f.serverCpuPerFrameMs; })});
    panel(svg, 250, "Change to frame (ms)",
          {group("sparse p50", [](const auto& f) { return f.sparse.p50; }),
           group("sparse p95", [](const auto& f) { return f.sparse.p95; }),
           group("busy p50", [](const auto& f) { return f.busy.p50; }),
           group("busy p95", [](const auto& f) { return f.busy.p95; })});
    svg << "<rect x='250' y='294' width='12' height='12' fill='#2f6db5'/>"
           "<text x='268' y='304'>agent</text>\n"
           "<rect x='330' y='294' width='12' height='12' fill='#e08a2c'/>"
           "<text x='348' y='304'>ffmpeg x11grab, mjpeg</text>\n"
           "<text x='520' y='304' font-size='10'>bars: median; lines: range of the runs</text>\n"
           "</svg>\n";
    return svg.str();
}

bool replaceSection(const std::string& path, const std::string& text) {
    std::ifstream in(path);
    const std::string content((std::istreambuf_iterator<char>(in)), {});
    const std::string open = "<!-- results -->\n", close = "<!-- /results -->";
    const auto begin = content.find(open);
    const auto end = content.find(close);
    if (begin == std::string::npos || end == std::string::npos || end < begin) return false;
    std::ofstream out(path, std::ios::trunc);
    out << content.substr(0, begin + open.size()) << text << content.substr(end);
    return bool(out);
}

}  // namespace quillfen::bench
