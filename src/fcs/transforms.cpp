#include "fcs/transforms.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "fcs/gating_text.hpp"

namespace tarnwhistle::fcs::gating {

namespace {

constexpr double kLn10 = 2.302585092994046;
constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t kBiexPoints = 4097;

constexpr std::array<std::string_view, 9> kKindNames = {
    "linear", "log",        "arcsinh",     "logicle",         "hyperlog",
    "ratio",  "flowjo-log", "flowjo-biex", "arcsinh-cofactor"};

std::vector<std::string_view> names_of(TransformKind kind) {
    switch (kind) {
    case TransformKind::Linear:
        return {"T", "A"};
    case TransformKind::Log:
        return {"T", "M"};
    case TransformKind::Arcsinh:
        return {"T", "M", "A"};
    case TransformKind::Logicle:
    case TransformKind::Hyperlog:
        return {"T", "W", "M", "A"};
    case TransformKind::Ratio:
        return {"A", "B", "C"};
    case TransformKind::FlowjoLog:
        return {"offset", "decades"};
    case TransformKind::FlowjoBiex:
        return {"neg", "width", "pos", "maxRange"};
    case TransformKind::ArcsinhCofactor:
        return {"cofactor"};
    }
    return {};
}

bool finite(double v) {
    return std::isfinite(v);
}
bool positive(double v) {
    return std::isfinite(v) && v > 0;
}

struct Checker {
    std::string_view kind;
    std::optional<std::string> message{};

    void need_finite(std::string_view p, double v) {
        if (!message && !finite(v)) message = fmt::format("{} {} must be a finite number", kind, p);
    }
    void need_positive(std::string_view p, double v) {
        if (!message && !positive(v))
            message =
                fmt::format("{} {} must be a positive number, got {}", kind, p, number_text(v));
    }
    void need(bool ok, std::string text) {
        if (!message && !ok) message = std::move(text);
    }
};

// Horner's rule over the coefficients from `first` to 15: c[first] + u*(c[first+1] + …).
double horner(const std::array<double, 16>& c, std::size_t first, double u) {
    double acc = c[15];
    for (std::size_t i = 15; i-- > first;)
        acc = acc * u + c[i];
    return acc;
}

} // namespace

std::string_view transform_kind_name(TransformKind kind) {
    return kKindNames[static_cast<std::size_t>(kind)];
}

GatingTransform make_transform(TransformKind kind, std::initializer_list<double> values) {
    GatingTransform t;
    t.kind = kind;
    std::size_t i = 0;
    for (double v : values)
        if (i < t.values.size()) t.values[i++] = v;
    return t;
}

namespace transform {

std::vector<std::pair<std::string, double>> parameters(const GatingTransform& t) {
    std::vector<std::pair<std::string, double>> out;
    const auto names = names_of(t.kind);
    for (std::size_t i = 0; i < names.size(); ++i)
        out.emplace_back(std::string(names[i]), t.values[i]);
    return out;
}

LogicleParams logicle_params(double T, double W, double M, double A) {
    LogicleParams p;
    const double w = W / (M + A);
    const double b = (M + A) * kLn10;
    const double x2 = A / (M + A);
    const double x1 = x2 + w;
    const double x0 = x2 + 2 * w;
    double d = b;
    if (w != 0) {
        double d_lo = 0, d_hi = b;
        d = b / 2;
        double last_step = b;
        const double f_b = w * b - 2 * std::log(b);
        double f = 2 * std::log(d) + w * d + f_b;
        double last_f = kNaN;
        const double tolerance = 2 * b * kEps;
        for (int i = 0; i < 39; ++i) {
            const double df = 2 / d + w;
            double step = 0, next = 0;
            if (((d - d_hi) * df - f) * ((d - d_lo) * df - f) >= 0 ||
                std::abs(1.9 * f) > std::abs(last_step * df)) {
                step = (d_hi - d_lo) / 2;
                next = d_lo + step;
                if (next == d_lo) {
                    d = next;
                    break;
                }
            } else {
                step = f / df;
                next = d - step;
                if (next == d) {
                    d = next;
                    break;
                }
            }
            if (std::abs(step) < tolerance) {
                d = next;
                break;
            }
            last_step = step;
            f = 2 * std::log(next) + w * next + f_b;
            if (f == 0 || f == last_f) {
                d = next;
                break;
            }
            last_f = f;
            if (f < 0)
                d_lo = next;
            else
                d_hi = next;
            d = next;
        }
    }
    const double c_a = std::exp((b + d) * x0);
    const double mf_a = std::exp(b * x1) - c_a / std::exp(d * x1);
    const double a = T / ((std::exp(b) - mf_a) - c_a / std::exp(d));
    p.a = a;
    p.b = b;
    p.c = c_a * a;
    p.d = d;
    p.f = -mf_a * a;
    p.w = w;
    p.x1 = x1;
    p.x_taylor = x1 + w / 4;
    double pos = a * std::exp(b * x1);
    double neg = -p.c / std::exp(d * x1);
    for (std::size_t i = 0; i < 16; ++i) {
        pos *= b / static_cast<double>(i + 1);
        neg *= -d / static_cast<double>(i + 1);
        p.taylor[i] = pos + neg;
    }
    p.taylor[1] = 0;
    p.g0 = 0;
    return p;
}

double logicle_scale(const LogicleParams& p, double x) {
    if (x == 0) return p.x1;
    if (!std::isfinite(x)) return kNaN;
    const double v = std::abs(x);
    double y = v < p.f ? p.x1 + v / p.taylor[0] : std::log(v / p.a) / p.b;
    const double tolerance = y > 1 ? 3 * y * kEps : 3 * kEps;
    for (int i = 0; i < 40; ++i) {
        const double ae = p.a * std::exp(p.b * y);
        const double ce = p.c / std::exp(p.d * y);
        double r = 0;
        if (y < p.x_taylor) {
            const double u = y - p.x1;
            r = u * (p.taylor[0] + u * u * horner(p.taylor, 2, u)) - v;
        } else {
            r = (ae + p.f) - (ce + v);
        }
        const double dy = p.b * ae + p.d * ce;
        const double ddy = p.b * (p.b * ae) - p.d * (p.d * ce);
        const double step = r / (dy * (1 - r * ddy / (2 * dy * dy)));
        y -= step;
        if (std::abs(step) < tolerance) return x < 0 ? 2 * p.x1 - y : y;
    }
    return kNaN;
}

HyperlogParams hyperlog_params(double T, double W, double M, double A) {
    HyperlogParams p;
    const double w = W / (M + A);
    const double x2 = A / (M + A);
    const double x1 = x2 + w;
    const double x0 = x2 + 2 * w;
    const double b = (M + A) * kLn10;
    const double c_a = std::exp(b * x0) / w;
    const double f_a = std::exp(b * x1) + c_a * x1;
    const double a = T / ((std::exp(b) + c_a) - f_a);
    p.a = a;
    p.b = b;
    p.c = c_a * a;
    p.d = 0;
    p.f = f_a * a;
    p.w = w;
    p.x1 = x1;
    p.x_taylor = x1 + w / 4;
    double pos = a * std::exp(b * x1);
    for (std::size_t i = 0; i < 16; ++i) {
        pos *= b / static_cast<double>(i + 1);
        p.taylor[i] = pos;
    }
    p.taylor[0] += p.c;
    p.g0 = a * std::exp(b * x0) + p.c * x0 - p.f;
    return p;
}

double hyperlog_scale(const HyperlogParams& p, double x) {
    if (x == 0) return p.x1;
    if (!std::isfinite(x)) return kNaN;
    const double v = std::abs(x);
    double y = v < p.g0 ? p.w * v / p.g0 + p.x1 : std::log(v / p.a) / p.b;
    for (int i = 0; i < 10; ++i) {
        const double ae = p.a * std::exp(p.b * y);
        double r = 0;
        if (y < p.x_taylor) {
            const double u = y - p.x1;
            r = u * horner(p.taylor, 0, u) - v;
        } else {
            r = (p.c * y + ae) - (v + p.f);
        }
        const double dy = p.b * ae + p.c;
        const double ddy = p.b * (p.b * ae);
        const double step = r / (dy * (1 - r * ddy / (2 * dy * dy)));
        y -= step;
        if (std::abs(step) < 3 * kEps) return x < 0 ? 2 * p.x1 - y : y;
    }
    return kNaN;
}

tl::expected<BiexTable, std::string> biex_table(double pos, double neg, double width,
                                                double max_range) {
    const auto quoted = [&] {
        return fmt::format("(pos {}, neg {}, width {})", number_text(pos), number_text(neg),
                           number_text(width));
    };
    const double wd = std::log10(-width);
    double decades = pos - wd / 2;
    const double extra = std::max(neg, 0.0) + wd / 2;
    const double z_real =
        std::trunc(std::min(std::trunc(4096 * extra / (extra + decades)), 2048.0));
    if (!(z_real >= 0))
        return tl::unexpected("flowjo-biex parameters give no zero point " + quoted());
    const auto z = static_cast<std::size_t>(z_real);
    if (z > 0) decades = 4096 * extra / static_cast<double>(z);
    const double wn = wd / (2 * decades);
    const double P = kLn10 * decades;
    const double minimum = max_range / std::exp(P);
    double N = P;
    if (wn != 0) {
        double lo = 0, hi = P, d = P / 2;
        double last_step = std::abs(std::trunc(P));
        const double f_p = P * wn - 2 * std::log(P);
        double f = 2 * std::log(d) + wn * d + f_p;
        for (int i = 0; i < 100; ++i) {
            const double df = 2 / d + wn;
            double step = 0;
            if (((d - hi) * df - f) * ((d - lo) * df - f) >= 0 ||
                std::abs(2 * f) > std::abs(last_step * df)) {
                step = (hi - lo) / 2;
                d = lo + step;
                if (d == lo) break;
            } else {
                step = f / df;
                const double next = d - step;
                if (next == d) break;
                d = next;
            }
            if (std::abs(step) < 1e-12) break;
            last_step = step;
            f = 2 * std::log(d) + wn * d + f_p;
            if (f < 0)
                lo = d;
            else
                hi = d;
        }
        N = d;
    }
    std::vector<double> pos_v(kBiexPoints), neg_v(kBiexPoints);
    const double s = std::exp((P + N) * (wn + extra / decades));
    for (std::size_t i = 0; i < kBiexPoints; ++i) {
        const double t = static_cast<double>(i) / 4097.0;
        pos_v[i] = std::exp(t * P);
        neg_v[i] = std::exp(-t * N) * s;
    }
    BiexTable table;
    table.values.assign(kBiexPoints, 0.0);
    table.channels.resize(kBiexPoints);
    const double offset = pos_v[z] - neg_v[z];
    for (std::size_t i = z; i < kBiexPoints; ++i)
        table.values[i] = minimum * ((pos_v[i] - neg_v[i]) - offset);
    for (std::size_t i = 0; i < z; ++i)
        table.values[i] = -table.values[2 * z - i];
    for (std::size_t i = 0; i < kBiexPoints; ++i) {
        table.channels[i] = static_cast<double>(i);
        if (std::isnan(table.values[i]) || (i > 0 && table.values[i] < table.values[i - 1]))
            return tl::unexpected("flowjo-biex table is not increasing " + quoted());
    }
    return table;
}

double biex_lookup(const BiexTable& table, double x) {
    if (std::isnan(x) || table.values.empty()) return kNaN;
    const auto& v = table.values;
    const auto& ch = table.channels;
    if (x < v.front()) return ch.front();
    if (x > v.back()) return ch.back();
    const auto i = static_cast<std::size_t>(std::lower_bound(v.begin(), v.end(), x) - v.begin());
    if (i == 0) return ch.front();
    if (v[i] == v[i - 1]) return ch[i];
    return ch[i - 1] + (ch[i] - ch[i - 1]) * (x - v[i - 1]) / (v[i] - v[i - 1]);
}

tl::expected<PreparedTransform, std::string> parse_spec(const GatingTransform& t) {
    Checker check{transform_kind_name(t.kind)};
    const auto& v = t.values;
    PreparedTransform p;
    p.kind = t.kind;
    switch (t.kind) {
    case TransformKind::Linear:
        check.need_finite("T", v[0]);
        check.need_finite("A", v[1]);
        check.need(v[0] + v[1] != 0, "linear: T + A must not be 0");
        p.k = {v[0], v[1], v[0] + v[1]};
        break;
    case TransformKind::Log:
        check.need_positive("T", v[0]);
        check.need_positive("M", v[1]);
        p.k = {v[0], v[1], 0};
        break;
    case TransformKind::Arcsinh:
        check.need_positive("T", v[0]);
        check.need_positive("M", v[1]);
        check.need_finite("A", v[2]);
        check.need(v[1] + v[2] > 0, "arcsinh: M + A must be positive");
        p.k = {std::sinh(v[1] * kLn10) / v[0], v[2] * kLn10, (v[1] + v[2]) * kLn10};
        break;
    case TransformKind::Logicle: {
        const double T = v[0], W = v[1], M = v[2], A = v[3];
        check.need_positive("T", T);
        check.need_positive("M", M);
        check.need_finite("W", W);
        check.need_finite("A", A);
        check.need(0 <= W && 2 * W <= M && -W <= A && W + A <= M - W,
                   fmt::format("logicle parameters out of range (need 0 <= W <= M/2, -W <= A <= M "
                               "- 2W): T={} W={} M={} A={}",
                               number_text(T), number_text(W), number_text(M), number_text(A)));
        if (!check.message) p.curve = logicle_params(T, W, M, A);
        break;
    }
    case TransformKind::Hyperlog: {
        const double T = v[0], W = v[1], M = v[2], A = v[3];
        check.need_positive("T", T);
        check.need_positive("M", M);
        check.need_positive("W", W);
        check.need_finite("A", A);
        check.need(2 * W <= M && -W <= A && W + A <= M - W,
                   fmt::format("hyperlog parameters out of range: T={} W={} M={} A={}",
                               number_text(T), number_text(W), number_text(M), number_text(A)));
        if (!check.message) p.curve = hyperlog_params(T, W, M, A);
        break;
    }
    case TransformKind::Ratio:
        check.need_finite("A", v[0]);
        check.need_finite("B", v[1]);
        check.need_finite("C", v[2]);
        p.k = {v[0], v[1], v[2]};
        break;
    case TransformKind::FlowjoLog:
        check.need_positive("offset", v[0]);
        check.need_positive("decades", v[1]);
        p.k = {v[0], v[1], std::log10(v[0])};
        break;
    case TransformKind::FlowjoBiex: {
        const double neg = v[0], width = v[1], pos = v[2], max_range = v[3];
        check.need_finite("neg", neg);
        check.need_positive("pos", pos);
        check.need_positive("maxRange", max_range);
        check.need(std::isfinite(width) && width < 0,
                   fmt::format("flowjo-biex width must be negative, got {}", number_text(width)));
        if (!check.message) {
            auto table = biex_table(pos, neg, width, max_range);
            if (!table) return tl::unexpected(table.error());
            p.table = std::make_shared<const BiexTable>(std::move(*table));
        }
        break;
    }
    case TransformKind::ArcsinhCofactor:
        check.need_positive("cofactor", v[0]);
        p.k = {v[0], 0, 0};
        break;
    }
    if (check.message) return tl::unexpected(std::move(*check.message));
    return p;
}

double apply(const PreparedTransform& p, double x) {
    switch (p.kind) {
    case TransformKind::Linear:
        return (x + p.k[1]) / (p.k[1] + p.k[0]);
    case TransformKind::Log:
        return std::log10(x / p.k[0]) / p.k[1] + 1;
    case TransformKind::Arcsinh:
        return (std::asinh(x * p.k[0]) + p.k[1]) / p.k[2];
    case TransformKind::Logicle:
        return logicle_scale(p.curve, x);
    case TransformKind::Hyperlog:
        return hyperlog_scale(p.curve, x);
    case TransformKind::Ratio:
        return kNaN;
    case TransformKind::FlowjoLog: {
        const double m = x > p.k[0] ? x : p.k[0];
        return (std::log10(m) - p.k[2]) / p.k[1];
    }
    case TransformKind::FlowjoBiex:
        return p.table ? biex_lookup(*p.table, x) : kNaN;
    case TransformKind::ArcsinhCofactor:
        return std::asinh(x / p.k[0]);
    }
    return kNaN;
}

} // namespace transform
} // namespace tarnwhistle::fcs::gating
