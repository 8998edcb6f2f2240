#pragma once
// The gating transforms: nine kinds that map an event value to the scale gate coordinates are
// written on. A transform is validated and prepared once (solver roots, Taylor coefficients, the
// biexponential lookup table); evaluating one value is then a pure function of the prepared form.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace tarnwhistle::fcs::gating {

enum class TransformKind : std::uint8_t {
    Linear,
    Log,
    Arcsinh,
    Logicle,
    Hyperlog,
    Ratio,
    FlowjoLog,
    FlowjoBiex,
    ArcsinhCofactor,
};

std::string_view transform_kind_name(TransformKind kind);

// The numeric parameters are kept in the order the kind lists them:
//   linear T A · log T M · arcsinh T M A · logicle/hyperlog T W M A · ratio A B C ·
//   flowjo-log offset decades · flowjo-biex neg width pos maxRange · arcsinh-cofactor cofactor.
struct GatingTransform {
    TransformKind kind = TransformKind::Linear;
    std::array<double, 4> values{};
    std::string numerator{}, denominator{}; // ratio only

    bool operator==(const GatingTransform&) const = default;
};

GatingTransform make_transform(TransformKind kind, std::initializer_list<double> values);

namespace transform {

// Shared by logicle (d solved, g0 = 0) and hyperlog (d = 0, g0 the solver seed).
struct LogicleParams {
    std::array<double, 16> taylor{};
    double a = 0, b = 0, c = 0, d = 0, f = 0, w = 0, x1 = 0, x_taylor = 0, g0 = 0;
};
using HyperlogParams = LogicleParams;

struct BiexTable {
    std::vector<double> values;   // non-decreasing data values, 4097 of them
    std::vector<double> channels; // 0 … 4096
};

struct PreparedTransform {
    TransformKind kind = TransformKind::Linear;
    std::array<double, 3> k{}; // the closed-form constants of the simple kinds
    LogicleParams curve{};
    std::shared_ptr<const BiexTable> table{};
};

// (name, value) of the numeric parameters, in the kind's order.
std::vector<std::pair<std::string, double>> parameters(const GatingTransform& t);

// Validates and prepares; the message names the kind and parameter at fault.
tl::expected<PreparedTransform, std::string> parse_spec(const GatingTransform& t);

// Never fails: undefined results are NaN (flowjo-log maps NaN to 0; ratio always gives NaN here,
// its two-column form belongs to the gate evaluation).
double apply(const PreparedTransform& p, double x);

LogicleParams logicle_params(double T, double W, double M, double A);
HyperlogParams hyperlog_params(double T, double W, double M, double A);
tl::expected<BiexTable, std::string> biex_table(double pos, double neg, double width,
                                                double max_range);
double logicle_scale(const LogicleParams& p, double x);
double hyperlog_scale(const HyperlogParams& p, double x);
double biex_lookup(const BiexTable& table, double x);

} // namespace transform
} // namespace tarnwhistle::fcs::gating
