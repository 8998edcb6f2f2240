#include "assay/plot.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/saturating.hpp"

namespace tarnwhistle::assay::plot {

namespace {

using preview::canvas::Canvas;
using preview::canvas::Colour;

constexpr std::uint32_t kWidth = 960, kHeight = 600;
constexpr std::int64_t kLeft = 90, kRight = 930, kTop = 50, kBottom = 530;
constexpr Colour kGrid{225, 225, 225};
constexpr Colour kInk{40, 40, 40};
constexpr Colour kStandard{31, 119, 180};
constexpr Colour kUnknown{214, 39, 40};
constexpr std::array<Colour, 8> kPalette = {{{31, 119, 180},
                                             {214, 39, 40},
                                             {44, 160, 44},
                                             {148, 103, 189},
                                             {255, 127, 14},
                                             {140, 86, 75},
                                             {227, 119, 194},
                                             {23, 190, 207}}};

std::int64_t round_pixel(double v) {
    return core::saturating_cast<std::int64_t>(std::round(v));
}

std::int64_t px(const Axis& a, double u) {
    if (!(a.hi > a.lo)) return 510;
    return kLeft + round_pixel((u - a.lo) / (a.hi - a.lo) * 840);
}

std::int64_t py(const Axis& a, double u) {
    if (!(a.hi > a.lo)) return 290;
    return kBottom - round_pixel((u - a.lo) / (a.hi - a.lo) * 480);
}

// A value in axis units; none on a log axis for a value ≤ 0.
std::optional<double> axis_units(const Axis& a, double v) {
    if (!a.log) return v;
    if (!(v > 0)) return std::nullopt;
    return std::log10(v);
}

std::string trimmed_fixed(double v, int decimals) {
    std::string s = fmt::format("{:.{}f}", v, decimals);
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    return s;
}

std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++n;
    return n;
}

void draw_curve(Canvas& canvas, const FitReport& fit, const Axis& x, const Axis& y, Colour c) {
    std::optional<std::pair<std::int64_t, std::int64_t>> previous;
    for (int i = 0; i <= 400; ++i) {
        const double t = x.lo + (i / 400.0) * (x.hi - x.lo);
        const double xv = x.log ? std::pow(10.0, t) : t;
        const double yv = eval_fit(fit, xv);
        const double band = y.hi - y.lo;
        const bool valid =
            std::isfinite(yv) && y.lo - band <= yv && yv <= y.hi + band && (!x.log || xv > 0);
        if (!valid) {
            previous.reset();
            continue;
        }
        const std::pair<std::int64_t, std::int64_t> here{px(x, t), py(y, yv)};
        if (previous) {
            canvas.line(previous->first, previous->second, here.first, here.second, c);
            canvas.line(previous->first, previous->second + 1, here.first, here.second + 1, c);
        }
        previous = here;
    }
}

void filled_marker(Canvas& canvas, std::int64_t x, std::int64_t y, Colour c) {
    canvas.fill_rect(x - 3, y - 3, 7, 7, c);
}

void outlined_marker(Canvas& canvas, std::int64_t x, std::int64_t y, Colour c) {
    canvas.line(x - 3, y - 3, x + 3, y - 3, c);
    canvas.line(x + 3, y - 3, x + 3, y + 3, c);
    canvas.line(x + 3, y + 3, x - 3, y + 3, c);
    canvas.line(x - 3, y + 3, x - 3, y - 3, c);
}

std::string response_label(const AssayReport& report) {
    if (report.read.unit) return fmt::format("{} ({})", report.read.label, *report.read.unit);
    return report.read.label;
}

core::Result<AssayPlot> finish(const Canvas& canvas, std::vector<std::string> notes) {
    auto png = canvas.to_png();
    if (!png)
        return core::fail(
            core::error::other_error(fmt::format("PNG encoding failed: {}", png.error())));
    return AssayPlot{std::move(*png), std::move(notes)};
}

core::Result<AssayPlot> standard_curve_plot(const AssayReport& report,
                                            const StandardCurveResult& curve) {
    const FitReport& fit = curve.fit;
    const bool log = fit.model != "linear";
    struct Point {
        double x, y;
    };
    std::vector<Point> unknowns;
    for (const WellResult& w : report.wells) {
        if (w.role == "blank" || w.role == "empty" || w.role == "standard") continue;
        if (!w.value || !w.back_calculated || !std::isfinite(*w.back_calculated)) continue;
        if (log && !(*w.back_calculated > 0)) continue;
        unknowns.push_back({*w.back_calculated, *w.value});
    }
    std::vector<double> xs, ys;
    for (const FitPoint& p : fit.points) {
        xs.push_back(p.x);
        ys.push_back(p.y);
    }
    for (const Point& u : unknowns) {
        xs.push_back(u.x);
        ys.push_back(u.y);
    }
    const Axis x = axis_range(xs, log), y = axis_range(ys, false);
    Canvas canvas(kWidth, kHeight);
    std::string x_label = "concentration";
    if (curve.concentration_unit) x_label += fmt::format(" ({})", *curve.concentration_unit);
    draw_frame(canvas, x, y, fmt::format("standard curve {} r2 {:.4f}", fit.model, fit.r_squared),
               x_label, response_label(report));
    draw_curve(canvas, fit, x, y, kStandard);
    std::size_t hidden = 0;
    for (const FitPoint& p : fit.points) {
        const auto u = axis_units(x, p.x);
        if (!u) {
            ++hidden;
            continue;
        }
        filled_marker(canvas, px(x, *u), py(y, p.y), kStandard);
    }
    for (const Point& p : unknowns)
        outlined_marker(canvas, px(x, *axis_units(x, p.x)), py(y, p.y), kUnknown);
    canvas.draw_text(630, 55, 2, kStandard, "SQUARES STANDARDS");
    canvas.draw_text(630, 70, 2, kUnknown, "OUTLINES UNKNOWNS");
    std::vector<std::string> notes;
    if (hidden > 0)
        notes.push_back(fmt::format(
            "{} standard point(s) at concentration 0 are not drawn on the log axis", hidden));
    return finish(canvas, std::move(notes));
}

core::Result<std::optional<AssayPlot>> dose_response_plot(const AssayReport& report) {
    std::vector<const CompoundResult*> fitted;
    for (const CompoundResult& c : report.compounds)
        if (c.fit) fitted.push_back(&c);
    if (fitted.empty()) return std::optional<AssayPlot>();
    std::vector<double> xs, ys;
    for (const CompoundResult* c : fitted)
        for (const FitPoint& p : c->fit->points) {
            xs.push_back(p.x);
            ys.push_back(p.y);
        }
    const Axis x = axis_range(xs, true), y = axis_range(ys, false);
    const bool percent =
        std::any_of(report.wells.begin(), report.wells.end(),
                    [](const WellResult& w) { return w.percent_effect.has_value(); });
    Canvas canvas(kWidth, kHeight);
    draw_frame(canvas, x, y, "dose response", "concentration",
               percent ? std::string("percent effect") : response_label(report));
    std::size_t hidden = 0;
    for (std::size_t i = 0; i < fitted.size(); ++i) {
        const CompoundResult& c = *fitted[i];
        const Colour colour = kPalette[i % kPalette.size()];
        draw_curve(canvas, *c.fit, x, y, colour);
        for (const FitPoint& p : c.fit->points) {
            const auto u = axis_units(x, p.x);
            if (!u) {
                ++hidden;
                continue;
            }
            filled_marker(canvas, px(x, *u), py(y, p.y), colour);
        }
        const std::string legend =
            c.ec50 ? fmt::format("{} {} {}", c.compound, c.kind, tick_label(*c.ec50)) : c.compound;
        canvas.draw_text(600, 55 + 15 * static_cast<std::int64_t>(i), 2, colour, legend);
    }
    std::vector<std::string> notes;
    if (hidden > 0)
        notes.push_back(
            fmt::format("{} point(s) at concentration 0 are not drawn on the log axis", hidden));
    TW_TRY(plot, finish(canvas, std::move(notes)));
    return std::optional<AssayPlot>(std::move(plot));
}

} // namespace

Axis axis_range(std::span<const double> values, bool log) {
    std::vector<double> kept;
    for (double v : values) {
        if (!std::isfinite(v)) continue;
        if (log) {
            if (v > 0) kept.push_back(std::log10(v));
        } else {
            kept.push_back(v);
        }
    }
    if (kept.empty()) return Axis{0, 1, log};
    const auto [lo, hi] = std::minmax_element(kept.begin(), kept.end());
    const double pad = *hi > *lo ? (*hi - *lo) * 0.05 : std::max(std::fabs(*lo) * 0.1, 0.5);
    return Axis{*lo - pad, *hi + pad, log};
}

std::vector<Tick> ticks(const Axis& axis) {
    std::vector<Tick> out;
    if (axis.log) {
        const auto bound = [](double v) { return core::saturating_cast<std::int32_t>(v); };
        const std::int64_t first = bound(std::ceil(axis.lo)), last = bound(std::floor(axis.hi));
        for (std::int64_t e = first; e <= last; ++e)
            out.push_back(
                {static_cast<double>(e), tick_label(std::pow(10.0, static_cast<double>(e)))});
        return out;
    }
    const double span = axis.hi - axis.lo;
    if (!(span > 0)) {
        out.push_back({axis.lo, tick_label(axis.lo)});
        return out;
    }
    const double base = std::pow(10.0, std::floor(std::log10(span / 6)));
    double step = 10 * base;
    for (double m : {1.0, 2.0, 2.5, 5.0})
        if (span / (m * base) <= 7) {
            step = m * base;
            break;
        }
    double v = std::ceil(axis.lo / step) * step;
    while (v <= axis.hi + span * 1e-12 && out.size() < 20) {
        out.push_back({v, std::fabs(v) < 1e-9 * step ? std::string("0") : tick_label(v)});
        v += step;
    }
    return out;
}

std::string tick_label(double v) {
    if (v == 0) return "0";
    const double a = std::fabs(v);
    if (std::isnan(v)) return "NaN";
    if (a < 0.001 || a >= 100000) {
        std::string s = fmt::format("{:.0e}", v);
        const std::size_t e = s.find('e');
        if (e == std::string::npos) return s;
        std::string exponent = s.substr(e + 1);
        const bool negative = exponent.starts_with('-');
        const std::size_t digits = exponent.find_first_not_of("+-0");
        return s.substr(0, e + 1) + (negative ? "-" : "") +
               (digits == std::string::npos ? "0" : exponent.substr(digits));
    }
    if (a >= 100) return fmt::format("{:.0f}", v);
    if (a >= 1) return trimmed_fixed(v, 2);
    return trimmed_fixed(v, 4);
}

double eval_fit(const FitReport& fit, double x) {
    std::vector<double> q;
    for (const FitParameter& p : fit.parameters)
        q.push_back(p.value);
    const auto at = [&](std::size_t i) { return i < q.size() ? q[i] : std::nan(""); };
    if (fit.model == "linear") return at(0) * x + at(1);
    const double a = at(0), b = at(1), c = at(2), d = at(3);
    if (fit.model == "4pl") return d + (a - d) / (1 + std::pow(x / c, b));
    return d + (a - d) / std::pow(1 + std::pow(x / c, b), at(4));
}

void draw_frame(Canvas& canvas, const Axis& x, const Axis& y, std::string_view title,
                std::string_view x_label, std::string_view y_label) {
    for (const Tick& t : ticks(x)) {
        const std::int64_t p = px(x, t.position);
        canvas.line(p, kTop, p, kBottom, kGrid);
        canvas.line(p, kBottom, p, kBottom + 5, kInk);
        canvas.draw_text(p - 4 * static_cast<std::int64_t>(char_count(t.label)), 540, 2, kInk,
                         t.label);
    }
    for (const Tick& t : ticks(y)) {
        const std::int64_t p = py(y, t.position);
        canvas.line(kLeft, p, kRight, p, kGrid);
        canvas.line(kLeft - 5, p, kLeft, p, kInk);
        canvas.draw_text(80 - 8 * static_cast<std::int64_t>(char_count(t.label)), p - 5, 2, kInk,
                         t.label);
    }
    canvas.line(kLeft, kBottom, kRight, kBottom, kInk);
    canvas.line(kLeft, kTop, kLeft, kBottom, kInk);
    canvas.draw_text(90, 15, 3, kInk, title);
    canvas.draw_text(510 - 4 * static_cast<std::int64_t>(char_count(x_label)), 565, 2, kInk,
                     x_label);
    canvas.draw_text(8, 25, 2, kInk, y_label);
}

core::Result<std::optional<AssayPlot>> render_assay_plot(const AssayReport& report) {
    if (report.curve) {
        TW_TRY(plot, standard_curve_plot(report, *report.curve));
        return std::optional<AssayPlot>(std::move(plot));
    }
    return dose_response_plot(report);
}

} // namespace tarnwhistle::assay::plot
