#include "xrd/common.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/assurance/features.hpp"
#include "core/experiment/setters.hpp"
#include "core/experiment/terms.hpp"
#include "core/source/capped_read.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::xrd::common {

namespace cj = core::json;

namespace {

cj::Value number(double v) {
    return std::isfinite(v) ? cj::Value(v) : cj::Value(nullptr);
}

} // namespace

ScanAxis normalize_axis(std::string_view name, std::string_view unit) {
    ScanAxis axis;
    axis.label = std::string(core::text::trim_white_space(name));
    std::string key;
    for (const char c : axis.label) {
        if (c == ' ' || c == '-' || c == '_') continue;
        key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    static constexpr std::pair<std::string_view, std::string_view> kKeys[] = {
        {"2theta", "two_theta"},
        {"twotheta", "two_theta"},
        {"2\u03b8", "two_theta"},
        {"tth", "two_theta"},
        {"omega", "omega"},
        {"theta", "omega"},
        {"\u03c9", "omega"},
        {"\u03b8", "omega"},
        {"phi", "phi"},
        {"\u03c6", "phi"},
        {"chi", "chi"},
        {"\u03c7", "chi"},
        {"psi", "chi"},
        {"\u03c8", "chi"},
        {"q", "q"},
        {"energy", "energy"},
        {"t", "time"},
        {"time", "time"},
        {"x", "x"},
        {"y", "y"},
        {"z", "z"},
    };
    axis.quantity = "angle";
    for (const auto& [k, q] : kKeys)
        if (key == k) axis.quantity = q;
    if (axis.quantity == "omega") {
        std::string lower = axis.label;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (axis.label == "\u03b8" || lower == "theta") axis.quantity = "theta";
    }
    const bool plain = axis.quantity == "x" || axis.quantity == "y" || axis.quantity == "z" ||
                       axis.quantity == "time";
    const std::string u(core::text::trim_white_space(unit));
    if (u.empty())
        axis.unit = plain ? std::nullopt : std::optional<std::string>("\u00b0");
    else if ((u == "\u00b0" || u == "deg" || u == "degree" || u == "degrees") && !plain)
        axis.unit = "\u00b0";
    else
        axis.unit = u;
    return axis;
}

core::ChannelRecord channel_spec(std::string name, std::optional<std::string> unit) {
    return {std::move(name), std::move(unit), "float64", {}};
}

core::TraceTableContent build_dataset(std::vector<XrdScan> scans, core::Experiment experiment,
                                      XrdFileParts parts) {
    core::TraceTableContent content;
    const std::size_t count = scans.size();
    std::uint64_t points = 0;
    for (std::size_t k = 0; k < count; ++k) {
        XrdScan& s = scans[k];
        const std::size_t n = s.positions.size(), m = s.intensities.size();
        points += m;
        bool regular = false;
        double first = 0, step = 0;
        if (!s.per_point_positions && n >= 2) {
            first = s.positions[0];
            step = (s.positions[n - 1] - s.positions[0]) / static_cast<double>(n - 1);
            regular = std::isfinite(step) && step != 0;
            for (std::size_t i = 0; regular && i < n; ++i)
                regular = std::fabs(s.positions[i] - (first + static_cast<double>(i) * step)) <=
                          std::fabs(step) * 1e-6 + 1e-9;
        } else if (!s.per_point_positions && n == 1) {
            regular = true;
            first = s.positions[0];
        }
        cj::Object axis;
        axis.push_back("quantity", cj::Value(s.axis.quantity));
        core::TraceRecord t;
        if (regular) {
            axis.push_back("first", number(first));
            axis.push_back("step", number(step));
            axis.push_back("last",
                           number(m == 0 ? first : first + step * static_cast<double>(m - 1)));
        } else {
            axis.push_back("irregular", cj::Value(true));
            axis.push_back("channel", cj::Value(0));
        }
        axis.push_back("size", cj::Value(static_cast<std::uint64_t>(m)));
        if (s.axis.unit) axis.push_back("unit", cj::Value(*s.axis.unit));
        if (!s.axis.label.empty()) axis.push_back("label", cj::Value(s.axis.label));
        core::SweepRecord sweep;
        if (!regular) {
            t.channels.push_back(channel_spec(std::string(s.axis.quantity), s.axis.unit));
            sweep.push_back(std::move(s.positions));
        }
        t.channels.push_back(channel_spec("intensity", s.intensity_unit));
        sweep.push_back(std::move(s.intensities));
        for (auto& [spec, values] : s.channels) {
            t.channels.push_back(std::move(spec));
            sweep.push_back(std::move(values));
        }
        t.sweeps.push_back(std::move(sweep));
        t.extra = std::move(s.extra);
        t.extra["axis"] = cj::Value(std::move(axis));
        t.extra["kind"] = cj::Value("diffractogram");
        t.extra["data_type"] = cj::Value("X-RAY DIFFRACTION");
        if (!s.title.empty())
            t.name = s.title;
        else if (count > 1)
            t.name = fmt::format("scan {} ({})", k + 1, s.axis.label);
        else
            t.name = fmt::format("{} scan", s.axis.label);
        content.traces.push_back(std::move(t));
    }
    if (const auto term = core::experiment::ms_term("CHMO:0000156")) {
        if (!experiment.method) experiment.method = core::Method{};
        experiment.method->technique = term;
        core::experiment::set_origin(experiment, "method.technique",
                                     "the file format (X-ray diffraction scans)");
    }
    core::Measurement m;
    m.kind = core::MeasurementKind::Trace;
    for (std::uint32_t i = 0; i < count; ++i)
        m.indices.push_back(i);
    m.what = fmt::format("X-ray diffraction, {} scan{}, {} points", count, count == 1 ? "" : "s",
                         points);
    m.technique = core::experiment::ms_term("CHMO:0000156");
    experiment.measurements.push_back(std::move(m));
    core::experiment::set_origin(
        experiment, fmt::format("measurements[{}]", experiment.measurements.size() - 1),
        "the reader's data layout (traces, tables)");
    content.experiment_facts = std::move(experiment);
    content.entries = std::move(parts.entries);
    content.findings = std::move(parts.findings);
    content.variant_features = std::move(parts.variants);
    content.format_version = std::move(parts.format_version);
    content.vendor = std::move(parts.vendor);
    content.checks_performed = {std::move(parts.checks_performed)};
    content.provenance = {{"traces", core::EvidenceKind::Spec}};
    return content;
}

void set_text_parameter(core::Experiment& e, std::string_view name, std::string_view value,
                        std::string_view from) {
    if (core::text::trim_white_space(value).empty()) return;
    if (!e.method) e.method = core::Method{};
    if (e.method->parameters.count(std::string(name))) return;
    e.method->parameters[std::string(name)] =
        core::Quantity{cj::Value(value), std::nullopt, std::nullopt};
    core::experiment::set_origin(e, fmt::format("method.parameters.{}", name), from);
}

void set_anode(core::Experiment& e, std::string_view value, std::string_view from) {
    set_text_parameter(e, "anode", value, from);
}

void push_channel(XrdScan& scan, core::ChannelRecord spec, std::vector<double> values) {
    scan.channels.emplace_back(std::move(spec), std::move(values));
}

void set_number_parameter(core::Experiment& e, std::string_view name, std::string_view from,
                          double value) {
    if (!std::isfinite(value)) return;
    if (!e.method) e.method = core::Method{};
    if (e.method->parameters.count(std::string(name))) return;
    e.method->parameters[std::string(name)] =
        core::Quantity{cj::Value(value), std::nullopt, std::nullopt};
    core::experiment::set_origin(e, fmt::format("method.parameters.{}", name), from);
}

core::VariantFeatures summarize(const core::FileInfo& info) {
    core::VariantFeatures f;
    for (const auto& t : info.traces) {
        if (const auto it = t.extra.find("axis"); it != t.extra.end() && it->second.as_object()) {
            if (const cj::Value* q = it->second.as_object()->find("quantity"); q && q->as_string())
                core::assurance::push_variant_feature(f, core::VariantKind::Record,
                                                      *q->as_string() + " axis",
                                                      {core::OutputKind::Traces});
        }
        for (const auto& c : t.channels) {
            if (c.name != "intensity") continue;
            if (c.unit)
                core::assurance::push_variant_feature(f, core::VariantKind::SampleLayout,
                                                      "intensity in " + *c.unit,
                                                      {core::OutputKind::Traces});
            break;
        }
    }
    return f;
}

core::DatasetPtr boxed(core::TraceTableContent content, core::FormatDescriptor format,
                       std::string path, std::uint64_t size) {
    content.format = std::move(format);
    content.path = std::move(path);
    content.size = size;
    return core::DatasetPtr(std::make_unique<core::TraceTableDataset>(std::move(content)));
}

core::Result<core::DatasetPtr>
open_whole(const core::OpenRequest& request, std::string_view format_id, std::uint64_t cap,
           core::FormatDescriptor format,
           const std::function<core::Result<core::TraceTableContent>(std::string_view)>& parse) {
    TW_TRY(bytes, core::source::check_file_size(request, format_id, cap));
    TW_TRY(content,
           parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    return boxed(std::move(content), std::move(format), request.path, bytes.size());
}

} // namespace tarnwhistle::xrd::common
