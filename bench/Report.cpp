#include "bench/Report.h"

#include <algorithm>
#include <cmath>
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

Spread spreadOf(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    const double median =
        values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return {median, values.front(), values.back()};
}

Spread spread(const std::vector<RunFigures>& runs, const Value& value) {
    std::vector<double> values;
    for (const RunFigures& run : runs)
        if (run.ran) values.push_back(value(run));
    return spreadOf(std::move(values));
}

std::string fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Two or three significant digits, at any size.
std::string readable(double value) {
    const double size = std::abs(value);
    return fixed(value, size == 0 || size >= 100 ? 0 : size >= 10 ? 1 : size >= 0.1 ? 2 : 3);
}

std::string powerOfTen(int power) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", std::pow(10, power));
    return text;
}

std::string ratio(double agent, double ffmpeg) {
    return ffmpeg > 0 ? fixed(agent / ffmpeg, 2) : "-";
}

// The screens' ratios span orders of magnitude.
std::string readableRatio(double product, double other) {
    return other > 0 ? readable(product / other) : "-";
}

// One panel of grouped bars: one bar a program in each group, in the colours given.
struct Group {
    std::string label;
    std::vector<Spread> bars;
};

struct Panel {
    int left;
    std::string title;
    std::vector<Group> groups;
    std::vector<const char*> colours;
    bool logarithmic = false;
};

void panel(std::ostringstream& svg, const Panel& panel) {
    constexpr int kTop = 40, kHeight = 220, kBar = 26, kGap = 30;
    const int base = kTop + kHeight;
    double top = 0, bottom = 0;
    for (const Group& group : panel.groups)
        for (const Spread& bar : group.bars) {
            top = std::max(top, bar.high);
            if (bar.low > 0 && (bottom == 0 || bar.low < bottom)) bottom = bar.low;
        }
    const int bars = panel.colours.empty() ? 1 : int(panel.colours.size());
    const int width = int(panel.groups.size()) * (bars * kBar + kGap) + kGap;
    // A linear scale from 0; a logarithmic one from the power of ten below the lowest value, with
    // a line at each power of ten.
    std::function<int(double)> y;
    if (panel.logarithmic) {
        // A short bar stays visible: the lowest value stands at least a third of a decade up.
        const double low = std::floor(std::log10(bottom > 0 ? bottom : 1) - 0.3);
        const double high = std::max(low + 1, std::log10(top > 0 ? top : 1) + 0.15);
        y = [=](double value) {
            if (value <= 0) return base;
            return base - int((std::log10(value) - low) / (high - low) * kHeight);
        };
        for (int power = int(low); power <= int(high); ++power) {
            const int at = y(std::pow(10, power));
            svg << "<line x1='" << panel.left + kGap - 2 << "' y1='" << at << "' x2='"
                << panel.left + width << "' y2='" << at << "' stroke='#ddd'/>"
                << "<text x='" << panel.left + kGap - 4 << "' y='" << at + 3
                << "' text-anchor='end' font-size='9' fill='#666'>" << powerOfTen(power)
                << "</text>\n";
        }
    } else {
        const double scale = top > 0 ? top * 1.15 : 1;
        y = [=](double value) { return base - int(value / scale * kHeight); };
    }
    svg << "<text x='" << panel.left + width / 2
        << "' y='24' text-anchor='middle' font-weight='bold'>" << panel.title << "</text>\n"
        << "<line x1='" << panel.left << "' y1='" << base << "' x2='" << panel.left + width
        << "' y2='" << base << "' stroke='#444'/>\n";
    int x = panel.left + kGap;
    for (const Group& group : panel.groups) {
        const int start = x;
        for (std::size_t i = 0; i < group.bars.size() && i < panel.colours.size(); ++i) {
            const Spread& bar = group.bars[i];
            svg << "<rect x='" << x << "' y='" << y(bar.median) << "' width='" << kBar
                << "' height='" << base - y(bar.median) << "' fill='" << panel.colours[i] << "'/>\n"
                << "<line x1='" << x + kBar / 2 << "' y1='" << y(bar.low) << "' x2='"
                << x + kBar / 2 << "' y2='" << y(bar.high) << "' stroke='#222'/>\n"
                << "<text x='" << x + kBar / 2 << "' y='" << y(bar.high) - 4
                << "' text-anchor='middle' font-size='10'>" << readable(bar.median) << "</text>\n";
            x += kBar;
        }
        svg << "<text x='" << (start + x) / 2 << "' y='" << base + 16
            << "' text-anchor='middle' font-size='11'>" << group.label << "</text>\n";
        x += kGap;
    }
}

// The legend: a square of each colour and its name, along one line.
void legend(std::ostringstream& svg, int x, int y, const std::vector<const char*>& colours,
            const std::vector<const char*>& names) {
    for (std::size_t i = 0; i < colours.size() && i < names.size(); ++i) {
        svg << "<rect x='" << x << "' y='" << y - 10 << "' width='12' height='12' fill='"
            << colours[i] << "'/><text x='" << x + 18 << "' y='" << y << "'>" << names[i]
            << "</text>\n";
        x += 30 + int(std::string(names[i]).size()) * 7;
    }
}

const std::vector<const char*>& agentAndFfmpegColours() {
    static const std::vector<const char*> colours = {"#2f6db5", "#e08a2c"};
    return colours;
}

const std::vector<const char*>& threeColours() {
    static const std::vector<const char*> colours = {"#2f6db5", "#6a9a3a", "#e08a2c"};
    return colours;
}

// What happens on each screen, one at a time.
struct ScreenUnit {
    const char* title;
    const char* event;  // "character": figures "per character"
};
constexpr ScreenUnit kUnits[kScreens] = {
    {"typing: one character a second into an xterm", "character"},
    {"scrolling: an xterm shows a new line four times a second", "line"},
    {"animation: the animated screen busy", "second"},
};

using ScreenValue = std::function<double(const ScreenFigures&)>;

Spread screenSpread(const std::vector<ScreensRun>& runs, Screen screen, const ScreenValue& value) {
    std::vector<double> values;
    for (const ScreensRun& run : runs)
        if (run.ran && run.screens[screen].ran) values.push_back(value(run.screens[screen]));
    return spreadOf(std::move(values));
}

double perEvent(double amount, const ScreenFigures& f) {
    return f.events > 0 ? amount / f.events : 0;
}
double perFrame(double amount, const ScreenFigures& f) {
    return f.used.frames > 0 ? amount / double(f.used.frames) : 0;
}

struct ScreenRow {
    std::string label;  // "%s" for the event
    ScreenValue value;
    bool ffmpegHasIt = true;  // ffmpeg has no relay and no browser
};

std::vector<ScreenRow> screenRows() {
    return {
        {"bytes to the viewer per %s (KB)",
         [](const ScreenFigures& f) { return perEvent(double(f.used.bytes), f) / 1000; }},
        {"frames to the viewer per second",
         [](const ScreenFigures& f) {
             return f.seconds > 0 ? double(f.used.frames) / f.seconds : 0;
         }},
        {"bytes per frame (KB)",
         [](const ScreenFigures& f) { return perFrame(double(f.used.bytes), f) / 1000; }},
        {"capture CPU per %s (ms): agent, x11vnc, ffmpeg",
         [](const ScreenFigures& f) { return perEvent(f.used.captureCpuMs, f); }},
        {"capture CPU per frame (ms)",
         [](const ScreenFigures& f) { return perFrame(f.used.captureCpuMs, f); }},
        {"relay CPU per %s (ms): host, websockify",
         [](const ScreenFigures& f) { return perEvent(f.used.relayCpuMs, f); }, false},
        {"browser CPU per %s (ms): the viewer's page",
         [](const ScreenFigures& f) { return perEvent(f.used.viewerCpuMs, f); }, false},
        {"X server CPU per %s (ms)",
         [](const ScreenFigures& f) { return perEvent(f.serverCpuMs, f); }},
    };
}

std::string withEvent(const std::string& label, const char* event) {
    const auto at = label.find("%s");
    return at == std::string::npos ? label : label.substr(0, at) + event + label.substr(at + 2);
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
        return Group{label, {spread(comparison.agent, value), spread(comparison.ffmpeg, value)}};
    };
    std::ostringstream svg;
    svg << "<svg xmlns='http://www.w3.org/2000/svg' width='720' height='320' "
           "font-family='sans-serif' font-size='12'>\n"
           "<rect width='100%' height='100%' fill='white'/>\n";
    panel(svg, {10,
                "CPU per delivered frame (ms)",
                {group("process", [](const auto& f) { return f.cpuPerFrameMs; }),
                 group("X server", [](const auto& f) { return f.serverCpuPerFrameMs; })},
                agentAndFfmpegColours()});
    panel(svg, {250,
                "Change to frame (ms)",
                {group("sparse p50", [](const auto& f) { return f.sparse.p50; }),
                 group("sparse p95", [](const auto& f) { return f.sparse.p95; }),
                 group("busy p50", [](const auto& f) { return f.busy.p50; }),
                 group("busy p95", [](const auto& f) { return f.busy.p95; })},
                agentAndFfmpegColours()});
    legend(svg, 250, 304, agentAndFfmpegColours(), {"agent", "ffmpeg x11grab, mjpeg"});
    svg << "<text x='520' y='304' font-size='10'>bars: median; lines: range of the runs</text>\n"
           "</svg>\n";
    return svg.str();
}

std::string screensTable(const ScreensComparison& comparison) {
    std::ostringstream table;
    table << "| median of " << comparison.product.size()
          << " runs | product: agent + host | x11vnc + websockify | ffmpeg | product / x11vnc | "
             "product / ffmpeg |\n|---|---:|---:|---:|---:|---:|\n";
    for (int screen = 0; screen < kScreens; ++screen) {
        table << "| **" << kUnits[screen].title << "** | | | | | |\n";
        for (const ScreenRow& row : screenRows()) {
            const auto median = [&](const std::vector<ScreensRun>& runs) {
                return screenSpread(runs, Screen(screen), row.value).median;
            };
            const double product = median(comparison.product), x11vnc = median(comparison.x11vnc),
                         ffmpeg = median(comparison.ffmpeg);
            table << "| " << withEvent(row.label, kUnits[screen].event) << " | "
                  << readable(product) << " | " << readable(x11vnc) << " | "
                  << (row.ffmpegHasIt ? readable(ffmpeg) : "-") << " | "
                  << readableRatio(product, x11vnc) << " | "
                  << (row.ffmpegHasIt ? readableRatio(product, ffmpeg) : "-") << " |\n";
        }
    }
    table << "\n" << comparison.notes;
    return table.str();
}

std::string screensSvg(const ScreensComparison& comparison) {
    const auto groups = [&](const ScreenValue& value) {
        std::vector<Group> all;
        all.reserve(kScreens);
        for (int screen = 0; screen < kScreens; ++screen)
            all.push_back({std::string("per ") + kUnits[screen].event,
                           {screenSpread(comparison.product, Screen(screen), value),
                            screenSpread(comparison.x11vnc, Screen(screen), value),
                            screenSpread(comparison.ffmpeg, Screen(screen), value)}});
        return all;
    };
    std::ostringstream svg;
    svg << "<svg xmlns='http://www.w3.org/2000/svg' width='760' height='330' "
           "font-family='sans-serif' font-size='12'>\n"
           "<rect width='100%' height='100%' fill='white'/>\n";
    panel(svg, {10, "Bytes to the viewer (KB, log scale)", groups([](const ScreenFigures& f) {
                    return perEvent(double(f.used.bytes), f) / 1000;
                }),
                threeColours(), true});
    panel(svg, {390, "Capture CPU (ms, log scale)",
                groups([](const ScreenFigures& f) { return perEvent(f.used.captureCpuMs, f); }),
                threeColours(), true});
    legend(svg, 10, 304, threeColours(),
           {"product: agent + host", "x11vnc + websockify, noVNC", "ffmpeg x11grab, mjpeg"});
    svg << "<text x='10' y='322' font-size='10'>bars: median; lines: range of the runs</text>\n"
           "</svg>\n";
    return svg.str();
}

bool replaceSection(const std::string& path, const std::string& text, const std::string& name) {
    std::ifstream in(path);
    const std::string content((std::istreambuf_iterator<char>(in)), {});
    const std::string open = "<!-- " + name + " -->\n", close = "<!-- /" + name + " -->";
    const auto begin = content.find(open);
    const auto end = content.find(close);
    if (begin == std::string::npos || end == std::string::npos || end < begin) return false;
    std::ofstream out(path, std::ios::trunc);
    out << content.substr(0, begin + open.size()) << text << content.substr(end);
    return bool(out);
}

}  // namespace quillfen::bench
