#pragma once
// The picture of a finished assay analysis: the standard curve with its standards and unknowns,
// or the dose-response curves of the compounds, drawn on a fixed 960 × 600 canvas as PNG.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assay/report.hpp"
#include "core/result.hpp"
#include "preview/canvas.hpp"

namespace tarnwhistle::assay::plot {

// An axis in axis units: decimal logarithms on a log axis.
struct Axis {
    double lo = 0;
    double hi = 1;
    bool log = false;
};

struct Tick {
    double position = 0;
    std::string label;
};

struct AssayPlot {
    std::vector<std::uint8_t> png;
    std::vector<std::string> notes; // points the picture leaves out
};

Axis axis_range(std::span<const double> values, bool log);
std::vector<Tick> ticks(const Axis& axis);
std::string tick_label(double v);
// The fitted response at x of a fit record.
double eval_fit(const FitReport& fit, double x);
void draw_frame(preview::canvas::Canvas& canvas, const Axis& x, const Axis& y,
                std::string_view title, std::string_view x_label, std::string_view y_label);

// None when there is nothing to plot (no curve and no compound with a fit).
core::Result<std::optional<AssayPlot>> render_assay_plot(const AssayReport& report);

} // namespace tarnwhistle::assay::plot
