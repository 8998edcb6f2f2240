#include "epr/common.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "core/experiment/month_name.hpp"
#include "core/experiment/setters.hpp"
#include "core/experiment/terms.hpp"
#include "core/text/utf8_decode.hpp"
#include "epr/params.hpp"

namespace tarnwhistle::epr::common {

namespace cj = core::json;

namespace {

cj::Value number(double v) {
    return std::isfinite(v) ? cj::Value(v) : cj::Value(nullptr);
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// An unsigned decimal with an optional "+", trimmed.
std::optional<std::uint32_t> count(std::string_view text) {
    std::string_view t = params::trim(text);
    if (t.starts_with('+')) t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    std::uint32_t v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(sep, start);
        parts.push_back(
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return parts;
}

} // namespace

std::string_view quantity_for_axis(std::string_view name, std::string_view unit) {
    static constexpr std::pair<std::string_view, std::string_view> kUnits[] = {
        {"G", "magnetic_field"},  {"T", "magnetic_field"},
        {"mT", "magnetic_field"}, {"Oe", "magnetic_field"},
        {"kG", "magnetic_field"}, {"s", "time"},
        {"ns", "time"},           {"us", "time"},
        {"\u00b5s", "time"},      {"ms", "time"},
        {"min", "time"},          {"Hz", "frequency"},
        {"kHz", "frequency"},     {"MHz", "frequency"},
        {"GHz", "frequency"},     {"\u00b0", "angle"},
        {"deg", "angle"},         {"degree", "angle"},
        {"degrees", "angle"},     {"C", "temperature"},
        {"K", "temperature"},     {"\u00b0C", "temperature"},
        {"W", "power"},           {"mW", "power"},
        {"dB", "attenuation"},
    };
    const std::string_view u = params::trim(unit);
    for (const auto& [spelling, quantity] : kUnits)
        if (u == spelling) return quantity;
    const std::string n = ascii_lower(name);
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"field", "magnetic_field"}, {"time", "time"},   {"freq", "frequency"},
        {"angle", "angle"},          {"power", "power"}, {"temp", "temperature"}};
    for (const auto& [part, quantity] : kNames)
        if (n.find(part) != std::string::npos) return quantity;
    return "x";
}

cj::Value axis_extra(const EprAxis& axis, std::uint64_t points) {
    cj::Object o;
    o.push_back("quantity", cj::Value(axis.quantity));
    if (axis.values) {
        o.push_back("irregular", cj::Value(true));
        o.push_back("channel", cj::Value(0));
    } else {
        const double last =
            axis.first + axis.step * static_cast<double>(points == 0 ? 0 : points - 1);
        o.push_back("first", number(axis.first));
        o.push_back("step", number(axis.step));
        o.push_back("last", number(last));
    }
    o.push_back("size", cj::Value(points));
    if (!axis.unit.empty()) o.push_back("unit", cj::Value(axis.unit));
    if (!axis.label.empty()) o.push_back("label", cj::Value(axis.label));
    return cj::Value(std::move(o));
}

core::ChannelRecord channel_spec(std::string name, std::string dtype,
                                 std::optional<std::string> unit) {
    return {std::move(name), std::move(unit), std::move(dtype), {}};
}

core::ColumnRecord column_spec(std::string name, std::optional<std::string> unit,
                               std::vector<double> values) {
    core::ColumnRecord c;
    c.name = std::move(name);
    c.unit = std::move(unit);
    c.values = std::move(values);
    return c;
}

std::optional<std::string> parse_date_time(std::string_view date,
                                           std::optional<std::string_view> time) {
    const std::string_view d = params::trim(date);
    std::optional<std::uint32_t> day, month, year;
    std::string_view year_text;
    if (const auto dashed = split(d, '-'); dashed.size() == 3) {
        const auto m = core::experiment::is_month_name(params::trim(dashed[1]));
        if (!m) return std::nullopt;
        day = count(dashed[0]);
        month = *m;
        year = count(dashed[2]);
        year_text = params::trim(dashed[2]);
    } else if (const auto slashed = split(d, '/'); slashed.size() == 3) {
        month = count(slashed[0]);
        day = count(slashed[1]);
        year = count(slashed[2]);
        year_text = params::trim(slashed[2]);
    } else {
        return std::nullopt;
    }
    if (!day || !month || !year) return std::nullopt;
    std::uint32_t y = *year;
    if (year_text.size() <= 2) y += y < 70 ? 2000 : 1900;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
    std::string out = fmt::format("{:04}-{:02}-{:02}", y, *month, *day);
    if (!time) return out;
    const auto parts = split(params::trim(*time), ':');
    std::vector<std::uint32_t> v;
    for (const auto p : parts) {
        const auto n = count(p);
        if (!n) return std::nullopt;
        v.push_back(*n);
    }
    if (v.size() == 2 && v[0] <= 23 && v[1] < 60)
        out += fmt::format("T{:02}:{:02}:00", v[0], v[1]);
    else if (v.size() == 3 && v[0] <= 23 && v[1] < 60 && v[2] <= 60)
        out += fmt::format("T{:02}:{:02}:{:02}", v[0], v[1], v[2]);
    return out;
}

core::Finding trailing_data_finding(std::string message) {
    return {core::Severity::Warning, "trailing_data", std::move(message), std::nullopt};
}

void add_trace_measurement(core::Experiment& e, std::vector<std::uint32_t> indices,
                           std::string what, std::optional<std::string_view> accession) {
    core::Measurement m;
    m.kind = core::MeasurementKind::Trace;
    m.indices = std::move(indices);
    m.what = std::move(what);
    if (accession) m.technique = core::experiment::ms_term(*accession);
    e.measurements.push_back(std::move(m));
    core::experiment::set_origin(e, fmt::format("measurements[{}]", e.measurements.size() - 1),
                                 "the reader's data layout (traces, tables)");
}

void set_plain_parameter(core::Experiment& e, std::string_view name, std::string_view from,
                         double value) {
    if (!std::isfinite(value)) return;
    if (!e.method) e.method = core::Method{};
    e.method->parameters[std::string(name)] =
        core::Quantity{cj::Value(value), std::nullopt, std::nullopt};
    core::experiment::set_origin(e, fmt::format("method.parameters.{}", name), from);
}

std::string file_name(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last == "." || last == "..") return {};
    return core::text::well_formed_utf8(last);
}

std::string title(const std::optional<std::string>& text, std::string_view path) {
    if (text) return *text;
    std::string name = file_name(path);
    if (name.empty() || name == "..") return "spectrum";
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

core::Result<core::Bytes> read_file(const core::Fs& fs, const std::string& path, std::uint64_t cap,
                                    const std::function<core::Error(std::uint64_t)>& too_big,
                                    std::uint64_t limit) {
    auto source = fs.open(path);
    if (!source) return core::fail(core::error::io_error(path, source.error()));
    auto len = (*source)->len();
    if (!len) return core::fail(core::error::io_error(path, len.error()));
    if (*len > cap) return core::fail(too_big(*len));
    auto bytes = core::Bytes::for_overwrite(static_cast<std::size_t>(std::min(*len, limit)));
    if (!bytes) return core::fail(core::error::other_error("out of memory reading " + path));
    if (auto r = (*source)->read_exact_at(0, bytes->span()); !r)
        return core::fail(core::error::io_error(path, r.error()));
    return std::move(*bytes);
}

} // namespace tarnwhistle::epr::common
