#include "xrd/xrdml.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/assurance/features.hpp"
#include "core/experiment/setters.hpp"
#include "core/number_parse.hpp"
#include "core/source/paths.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"
#include "core/xml/document.hpp"
#include "xrd/common.hpp"

namespace tarnwhistle::xrd::xrdml {

namespace cj = core::json;
using core::xml::Node;

namespace {

constexpr std::string_view kFormat = "panalytical-xrdml";
constexpr std::uint64_t kCap = 512ull * 1024 * 1024;

core::Error corrupt(std::string detail) {
    return core::error::corrupt_error(kFormat, std::move(detail));
}
core::Error unsupported(std::string what, std::string_view hint) {
    return core::error::unsupported_error(std::move(what), hint, kFormat);
}

// The element's own text (its first child when that is text), trimmed.
std::string text_of(Node n) {
    if (!n) return {};
    const Node c = n.first_child();
    if (!c || !c.is_text()) return {};
    return std::string(core::text::trim_white_space(c.text()));
}

std::optional<std::string> value_of(Node n) {
    std::string t = text_of(n);
    if (t.empty()) return std::nullopt;
    return t;
}

std::optional<double> number_of(Node n) {
    const auto t = value_of(n);
    if (!t) return std::nullopt;
    return core::parse_double(*t, {.plus_sign = true, .inf_nan = true});
}

Node child(Node n, std::string_view name) {
    return n ? n.first_child(name) : Node();
}

std::vector<Node> children(Node n, std::string_view name) {
    std::vector<Node> out;
    if (!n) return out;
    for (Node c : n.children())
        if (c.is_element() && c.local_name() == name) out.push_back(c);
    return out;
}

std::string attribute(Node n, std::string_view name) {
    if (!n) return {};
    return std::string(n.attribute(name).value_or(""));
}

cj::Value element_to_json(Node e) {
    bool has_children = false;
    for (Node c : e.children())
        has_children = has_children || c.is_element();
    if (e.attribute_count() == 0 && !has_children) return cj::Value(text_of(e));
    cj::Object o;
    for (std::size_t i = 0; i < e.attribute_count(); ++i) {
        const auto a = e.attribute_at(i);
        o.push_back("@" + std::string(a.local_name), cj::Value(a.value));
    }
    for (Node c : e.children()) {
        if (!c.is_element()) continue;
        const std::string key(c.local_name());
        cj::Value v = element_to_json(c);
        if (cj::Value* existing = o.find(key)) {
            if (!existing->as_array() || !existing->as_array()->empty()) {
                // The second child of a name turns the value into a list.
                if (existing->as_array() && existing->as_array()->size() >= 2 &&
                    o.find(key)->as_array())
                    existing->as_array()->push_back(std::move(v));
                else
                    *existing = cj::Value(cj::Array{*existing, std::move(v)});
            }
        } else {
            o.push_back(key, std::move(v));
        }
    }
    if (!has_children) {
        const std::string t = text_of(e);
        if (!t.empty()) o.push_back("#text", cj::Value(t));
    }
    return cj::Value(std::move(o));
}

struct Positions {
    std::string axis, unit;
    std::optional<double> common, start, end;
    std::optional<std::vector<double>> listed;
    bool varies() const { return (start && end) || listed.has_value(); }
};

core::Result<Positions> read_positions(Node p, std::size_t m) {
    Positions out{attribute(p, "axis"), attribute(p, "unit"), {}, {}, {}, {}};
    if (const auto c = number_of(child(p, "commonPosition"))) {
        out.common = c;
        return out;
    }
    const auto s = number_of(child(p, "startPosition"));
    const auto e = number_of(child(p, "endPosition"));
    if (s && e) {
        out.start = s;
        out.end = e;
        return out;
    }
    const Node list = child(p, "listPositions");
    if (!list)
        return core::fail(corrupt(
            fmt::format("{} positions without a common, start/end or listed value", out.axis)));
    auto values = parse_number_list(text_of(list));
    if (!values) return core::fail(corrupt(fmt::format("a {} position is not a number", out.axis)));
    if (values->size() != m)
        return core::fail(corrupt(
            fmt::format("{} {} positions for {} intensities", values->size(), out.axis, m)));
    out.listed = std::move(values);
    return out;
}

core::Result<std::optional<std::vector<double>>>
list_of(Node n, std::size_t m, std::string_view bad, std::string_view what) {
    if (!n) return std::optional<std::vector<double>>();
    auto values = parse_number_list(text_of(n));
    if (!values) return core::fail(corrupt(std::string(bad)));
    if (values->size() != m)
        return core::fail(
            corrupt(fmt::format("{} {} for {} intensities", values->size(), what, m)));
    return std::optional<std::vector<double>>(std::move(values));
}

struct Context {
    core::Experiment& experiment;
    common::XrdFileParts& parts;
    std::size_t scan_number = 0;
};

core::Result<common::XrdScan> read_scan(Node scan, std::size_t measurement,
                                        const cj::Object& wavelengths, Context& ctx) {
    namespace ex = core::experiment;
    const std::size_t n = ++ctx.scan_number;
    const std::string scan_axis = attribute(scan, "scanAxis"), mode = attribute(scan, "mode");
    const std::string status = attribute(scan, "status"), append = attribute(scan, "appendNumber");
    const Node header = child(scan, "header");
    auto& e = ctx.experiment;
    ex::set_text(e, "acquisition.started_at", text_of(child(header, "startTimeStamp")),
                 "scan/header/startTimeStamp");
    ex::set_text(e, "acquisition.ended_at", text_of(child(header, "endTimeStamp")),
                 "scan/header/endTimeStamp");
    ex::set_text(e, "acquisition.operator", text_of(child(child(header, "author"), "name")),
                 "scan/header/author/name");
    const Node source = child(header, "source");
    const Node app = child(source, "applicationSoftware");
    ex::set_text(e, "instrument.software", text_of(app), "scan/header/source/applicationSoftware");
    if (app && app.attribute("version")) {
        ex::set_text(e, "instrument.software_version", attribute(app, "version"),
                     "applicationSoftware@version");
        core::assurance::push_variant_feature(ctx.parts.variants, core::VariantKind::WriterVersion,
                                              text_of(app) + " " + attribute(app, "version"));
    }
    ex::set_text(e, "instrument.model", text_of(child(source, "instrumentControlSoftware")),
                 "scan/header/source/instrumentControlSoftware");
    ex::set_text(e, "instrument.serial", text_of(child(source, "instrumentID")),
                 "scan/header/source/instrumentID");
    const Node data = child(scan, "dataPoints");
    if (!data) return core::fail(corrupt(fmt::format("scan {} has no dataPoints", n)));
    Node values = child(data, "intensities");
    const bool raw = !values;
    if (raw) values = child(data, "counts");
    if (!values) {
        if (child(data, "frame") || child(data, "frames"))
            return core::fail(
                unsupported("area-detector frames in an XRDML scan",
                            "Only 1D scans (an intensities or counts list) are read."));
        return core::fail(corrupt(fmt::format("scan {} has no intensities", n)));
    }
    common::XrdScan out;
    out.intensity_unit =
        values.attribute("unit") ? std::string(*values.attribute("unit")) : std::string("counts");
    auto intensities = parse_number_list(text_of(values));
    if (!intensities) return core::fail(corrupt("an intensity is not a number"));
    const std::size_t m = intensities->size();
    if (m == 0)
        ctx.parts.findings.push_back({core::Severity::Warning, "empty_scan",
                                      fmt::format("scan {} holds no points", n), std::nullopt});
    std::vector<Positions> positions;
    for (Node p : children(data, "positions")) {
        TW_TRY(pos, read_positions(p, m));
        positions.push_back(std::move(pos));
    }
    static constexpr std::string_view kGonio[] = {"Gonio", "2Theta-Omega", "Omega-2Theta",
                                                  "2Theta-Phi", "Phi-2Theta"};
    const bool gonio =
        std::find(std::begin(kGonio), std::end(kGonio), scan_axis) != std::end(kGonio);
    const std::string wanted = gonio ? "2Theta" : scan_axis;
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < positions.size() && !chosen; ++i)
        if (positions[i].axis == wanted && positions[i].varies()) chosen = i;
    for (std::size_t i = 0; i < positions.size() && !chosen; ++i)
        if (positions[i].varies()) chosen = i;
    if (!chosen)
        return core::fail(
            unsupported(fmt::format("a {} scan whose positions do not vary", scan_axis),
                        "Scans without a varying axis (static or time scans) are not read."));
    Positions& p = positions[*chosen];
    out.axis = common::normalize_axis(p.axis, p.unit);
    if (p.listed) {
        out.positions = std::move(*p.listed);
        out.per_point_positions = true;
    } else {
        out.positions.resize(std::max<std::size_t>(m, 1));
        for (std::size_t i = 0; i < out.positions.size(); ++i)
            out.positions[i] = m <= 1 ? *p.start
                                      : *p.start + static_cast<double>(i) * (*p.end - *p.start) /
                                                       static_cast<double>(m - 1);
        if (m == 0) out.positions.clear();
    }
    const auto common_time = number_of(child(data, "commonCountingTime"));
    TW_TRY(times, list_of(child(data, "countingTimes"), m, "a counting time is not a number",
                          "counting times"));
    const auto common_factor = number_of(child(data, "commonBeamAttenuationFactor"));
    TW_TRY(factors, list_of(child(data, "beamAttenuationFactors"), m,
                            "an attenuation factor is not a number", "attenuation factors"));
    if (raw && (child(data, "commonDivergenceCorrection") || child(data, "divergenceCorrections")))
        return core::fail(
            unsupported("raw counts with divergence corrections",
                        "How divergence corrections combine with the counts is not defined by the "
                        "XRDML schema; "
                        "export the corrected intensities from HighScore or Data Collector."));
    const bool attenuate =
        raw && (factors || (common_factor && std::fabs(*common_factor - 1) > 1e-12));
    if (attenuate) {
        out.channels.emplace_back(common::channel_spec("counts", std::string("counts")),
                                  *intensities);
        for (std::size_t i = 0; i < m; ++i)
            (*intensities)[i] *= factors ? (*factors)[i] : common_factor.value_or(1);
        core::assurance::push_variant_feature(ctx.parts.variants, core::VariantKind::Record,
                                              "attenuated counts", {core::OutputKind::Traces});
        if (std::none_of(ctx.parts.variants.calibrations.begin(),
                         ctx.parts.variants.calibrations.end(),
                         [](const auto& c) { return c.name == "beam attenuation"; }))
            ctx.parts.variants.calibrations.push_back(
                {"beam attenuation",
                 core::CalibrationStatus::Applied,
                 {core::OutputKind::Traces},
                 "raw counts multiplied by the beam attenuation factors (XRDML 2.x schema)"});
    }
    out.intensities = std::move(*intensities);
    if (times)
        out.channels.emplace_back(common::channel_spec("counting_time", std::string("s")),
                                  std::move(*times));
    if (factors)
        out.channels.emplace_back(common::channel_spec("attenuation_factor", std::nullopt),
                                  std::move(*factors));
    cj::Object others;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (i == *chosen) continue;
        const Positions& o = positions[i];
        cj::Object pos;
        if (o.start && o.end) {
            pos.push_back("start", cj::Value(*o.start));
            pos.push_back("end", cj::Value(*o.end));
        } else if (o.common) {
            pos.push_back("common", cj::Value(*o.common));
        } else {
            pos.push_back("listed", cj::Value(true));
        }
        cj::Object entry;
        entry.push_back("unit", cj::Value(o.unit));
        entry.push_back("positions", cj::Value(std::move(pos)));
        others.set(o.axis, cj::Value(std::move(entry)));
        if (o.listed) {
            const auto a = common::normalize_axis(o.axis, o.unit);
            out.channels.emplace_back(common::channel_spec(std::string(a.quantity), a.unit),
                                      *o.listed);
        }
    }
    out.extra["scan_axis"] = cj::Value(scan_axis);
    out.extra["scan_mode"] = cj::Value(mode);
    if (!status.empty()) out.extra["status"] = cj::Value(status);
    if (!append.empty()) out.extra["append_number"] = cj::Value(append);
    out.extra["measurement"] = cj::Value(static_cast<std::uint64_t>(measurement));
    if (common_time)
        out.extra["counting_time_s"] =
            std::isfinite(*common_time) ? cj::Value(*common_time) : cj::Value(nullptr);
    if (common_factor)
        out.extra["attenuation_factor"] =
            std::isfinite(*common_factor) ? cj::Value(*common_factor) : cj::Value(nullptr);
    if (!others.empty()) out.extra["other_axes"] = cj::Value(std::move(others));
    if (!wavelengths.empty()) out.extra["wavelength_angstrom"] = cj::Value(wavelengths);
    core::assurance::push_variant_feature(
        ctx.parts.variants, core::VariantKind::Layout,
        scan_axis + " scan" + (out.per_point_positions ? " (listed positions)" : ""),
        {core::OutputKind::Traces});
    return out;
}

class XrdmlFormat final : public core::Format {
public:
    core::FormatDescriptor info() const override {
        core::FormatDescriptor d;
        d.id = "panalytical-xrdml";
        d.name = "PANalytical XRDML";
        d.vendor = "Malvern Panalytical";
        d.extensions = {"xrdml"};
        d.family = "diffraction";
        d.can_read = true;
        d.confidence = core::ReaderConfidence::High;
        d.known_gaps = {
            "Area-detector frames (2D XRDML) are refused (exit 6); 1D scans of 1D and 2D detectors "
            "are read",
            "Intensities are returned as stored (counts, attenuation applied, as the schema "
            "defines them); count rates are "
            "intensities divided by the counting time in `extra.counting_time_s`",
            "Optics are kept in the vendor tree; only the tube, wavelength and detector name are "
            "normalized",
        };
        return d;
    }
    std::optional<core::FormatMatch> sniff(std::span<const std::uint8_t> head,
                                           std::string_view name) const override {
        const std::string text = core::text::well_formed_utf8(std::string_view(
            reinterpret_cast<const char*>(head.data()), std::min<std::size_t>(head.size(), 4096)));
        if (text.find("<xrdMeasurements") != std::string::npos &&
            text.find("www.xrdml.com/XRDMeasurement") != std::string::npos)
            return core::FormatMatch{"panalytical-xrdml", core::DetectConfidence::Definite,
                                     std::nullopt};
        if (core::source::has_extension(name, {"xrdml"}))
            return core::FormatMatch{
                "panalytical-xrdml", core::DetectConfidence::ExtensionOnly,
                "XRDML extension but no xrdMeasurements element in the first 4 kB"};
        return std::nullopt;
    }
    core::Result<core::DatasetPtr> open(const core::OpenRequest& request) const override {
        return common::open_whole(request, kFormat, kCap, info(), parse);
    }
    const core::FormatSpec* spec() const override;
};

using core::VariantKind;
constexpr core::CorpusRow kRows[] = {
    {"measurement Repeated scan", 2, 2, 2, VariantKind::Acquisition},
    {"measurement Scan", 7, 7, 7, VariantKind::Acquisition},
    {"experiment.acquisition.started_at", 7, 7, 9, VariantKind::Field},
    {"experiment.instrument.model", 7, 7, 9, VariantKind::Field},
    {"1.3", 1, 1, 1, VariantKind::FormatVersion},
    {"1.5", 2, 2, 2, VariantKind::FormatVersion},
    {"1.6", 3, 3, 3, VariantKind::FormatVersion},
    {"2.1", 2, 2, 2, VariantKind::FormatVersion},
    {"2.3", 1, 1, 1, VariantKind::FormatVersion},
    {"2Theta-Omega scan", 1, 1, 1, VariantKind::Layout},
    {"Gonio scan", 6, 6, 8, VariantKind::Layout},
    {"two_theta axis", 7, 7, 9, VariantKind::Record},
    {"intensity in counts", 7, 7, 9, VariantKind::SampleLayout},
    {"Data Collector 4.1", 1, 1, 1, VariantKind::WriterVersion},
    {"Data Collector 4.4a", 1, 1, 1, VariantKind::WriterVersion},
    {"Data Collector 5.4", 3, 3, 3, VariantKind::WriterVersion},
    {"Data Collector 6.1b", 2, 2, 2, VariantKind::WriterVersion},
    {"Data Collector 7.5b", 1, 1, 1, VariantKind::WriterVersion},
    {"X'Pert Data Collector 2.2f", 1, 1, 1, VariantKind::WriterVersion},
};
constexpr core::FormatSpec kSpec{"panalytical-xrdml", kRows, &common::summarize, 0,
                                 core::ReaderConfidence::High};
const core::FormatSpec* XrdmlFormat::spec() const {
    return &kSpec;
}

} // namespace

std::optional<std::vector<double>> parse_number_list(std::string_view text) {
    std::vector<double> out;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size()) {
            const auto cp = core::text::decode_utf8_at(text, at);
            if (!cp || !core::text::is_white_space(cp->code_point)) break;
            at += cp->length;
        }
        if (at >= text.size()) break;
        std::size_t end = at;
        while (end < text.size()) {
            const auto cp = core::text::decode_utf8_at(text, end);
            if (cp && core::text::is_white_space(cp->code_point)) break;
            end += cp ? cp->length : 1;
        }
        const auto v =
            core::parse_double(text.substr(at, end - at), {.plus_sign = true, .inf_nan = true});
        if (!v) return std::nullopt;
        out.push_back(*v);
        at = end;
    }
    return out;
}

core::Result<core::TraceTableContent> parse(std::string_view bytes) {
    if (const std::size_t good = core::text::valid_utf8_prefix(bytes); good != bytes.size())
        return core::fail(
            corrupt(fmt::format("the document is not UTF-8: invalid byte at offset {}", good)));
    while (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    auto doc = core::xml::Document::parse(bytes);
    if (!doc) return core::fail(corrupt("XML: " + core::error::display_error(doc.error())));
    const Node root = doc->root();
    if (root.local_name() != "xrdMeasurements")
        return core::fail(
            corrupt(fmt::format("root element is `{}`, not xrdMeasurements", root.local_name())));
    namespace ex = core::experiment;
    core::Experiment e;
    common::XrdFileParts parts;
    const std::string ns(root.namespace_uri());
    {
        std::string_view s = ns;
        while (s.ends_with('/'))
            s.remove_suffix(1);
        const std::string_view segment =
            s.substr(s.rfind('/') == std::string_view::npos ? 0 : s.rfind('/') + 1);
        if (!segment.empty() && segment.front() >= '0' && segment.front() <= '9')
            parts.format_version = std::string(segment);
    }
    ex::set_text(e, "instrument.vendor", "Malvern Panalytical", "the file format");
    ex::set_instrument_kind(e, "CHMO:0002105");
    cj::Array comments;
    for (Node entry : children(child(root, "comment"), "entry")) {
        const std::string t = text_of(entry);
        comments.emplace_back(t);
        if (t.size() > 21 && t.starts_with("Diffractometer system="))
            ex::set_text(e, "instrument.model", t.substr(22),
                         "comment entry `Diffractometer system=`");
    }
    const Node sample = child(root, "sample");
    ex::set_text(e, "sample.id", text_of(child(sample, "id")), "sample/id");
    ex::set_text(e, "sample.name", text_of(child(sample, "name")), "sample/name");
    std::vector<common::XrdScan> scans;
    cj::Array measurements;
    Context ctx{e, parts};
    const auto measurement_nodes = children(root, "xrdMeasurement");
    for (std::size_t mi = 0; mi < measurement_nodes.size(); ++mi) {
        const Node m = measurement_nodes[mi];
        const std::string type = attribute(m, "measurementType");
        core::assurance::push_variant_feature(parts.variants, core::VariantKind::Acquisition,
                                              "measurement " + type);
        const Node used = child(m, "usedWavelength");
        cj::Object wavelengths;
        static constexpr std::pair<std::string_view, std::string_view> kWavelengths[] = {
            {"kAlpha1", "kalpha1"},
            {"kAlpha2", "kalpha2"},
            {"kBeta", "kbeta"},
            {"ratioKAlpha2KAlpha1", "ratio"}};
        std::map<std::string, double> sorted;
        for (const auto& [element, key] : kWavelengths)
            if (const auto v = number_of(child(used, element))) sorted[std::string(key)] = *v;
        for (const auto& [k, v] : sorted)
            wavelengths.push_back(k, std::isfinite(v) ? cj::Value(v) : cj::Value(nullptr));
        common::set_text_parameter(e, "wavelength_intended", attribute(used, "intended"),
                                   "usedWavelength@intended");
        if (sorted.count("kalpha1"))
            ex::set_method_parameter(e, "wavelength_kalpha1", "\u00c5", "usedWavelength/kAlpha1",
                                     sorted["kalpha1"]);
        if (sorted.count("kalpha2"))
            ex::set_method_parameter(e, "wavelength_kalpha2", "\u00c5", "usedWavelength/kAlpha2",
                                     sorted["kalpha2"]);
        if (sorted.count("ratio"))
            common::set_number_parameter(e, "kalpha2_kalpha1_ratio",
                                         "usedWavelength/ratioKAlpha2KAlpha1", sorted["ratio"]);
        const Node tube = child(child(m, "incidentBeamPath"), "xRayTube");
        common::set_text_parameter(e, "anode", text_of(child(tube, "anodeMaterial")),
                                   "xRayTube/anodeMaterial");
        if (const auto kv = number_of(child(tube, "tension")))
            ex::set_method_parameter(e, "tube_voltage", "kV", "xRayTube/tension", *kv);
        if (const auto ma = number_of(child(tube, "current")))
            ex::set_method_parameter(e, "tube_current", "mA", "xRayTube/current", *ma);
        common::set_text_parameter(
            e, "detector", attribute(child(child(m, "diffractedBeamPath"), "detector"), "name"),
            "diffractedBeamPath/detector@name");
        cj::Object vendor_m;
        vendor_m.push_back("measurement_type", cj::Value(type));
        vendor_m.push_back("sample_mode", cj::Value(attribute(m, "sampleMode")));
        vendor_m.push_back("wavelength", cj::Value(wavelengths));
        for (const auto& [element, key] : {std::pair<std::string_view, std::string_view>{
                                               "incidentBeamPath", "incident_beam_path"},
                                           {"diffractedBeamPath", "diffracted_beam_path"},
                                           {"comment", "comment"}}) {
            const Node c = child(m, element);
            vendor_m.push_back(std::string(key), c ? element_to_json(c) : cj::Value(nullptr));
        }
        measurements.emplace_back(std::move(vendor_m));
        for (Node scan : children(m, "scan")) {
            TW_TRY(s, read_scan(scan, mi, wavelengths, ctx));
            scans.push_back(std::move(s));
        }
    }
    if (scans.empty()) return core::fail(corrupt("the document holds no scan"));
    if (const auto it = scans.front().extra.find("counting_time_s");
        it != scans.front().extra.end()) {
        double t = 0;
        if (it->second.get_f64(t))
            ex::set_method_parameter(e, "counting_time", "s", "dataPoints/commonCountingTime", t);
    }
    cj::Object details;
    details.push_back("namespace", cj::Value(ns));
    details.push_back("scans", cj::Value(static_cast<std::uint64_t>(scans.size())));
    parts.entries.push_back({"metadata", "xrdMeasurements", std::nullopt, bytes.size(),
                             std::nullopt, cj::Value(std::move(details))});
    cj::Object xrdml;
    xrdml.push_back("namespace", cj::Value(ns));
    xrdml.push_back("status", root.attribute("status") ? cj::Value(*root.attribute("status"))
                                                       : cj::Value(nullptr));
    xrdml.push_back("comment", cj::Value(std::move(comments)));
    xrdml.push_back("sample", sample ? element_to_json(sample) : cj::Value(nullptr));
    xrdml.push_back("measurements", cj::Value(std::move(measurements)));
    cj::Object vendor;
    vendor.push_back("xrdml", cj::Value(std::move(xrdml)));
    parts.vendor = cj::Value(std::move(vendor));
    if (parts.format_version)
        core::assurance::push_variant_feature(
            parts.variants, core::VariantKind::FormatVersion, *parts.format_version,
            {core::OutputKind::Metadata, core::OutputKind::Traces});
    parts.checks_performed = "every scan's positions and intensities parsed; list lengths checked "
                             "against the intensities";
    return common::build_dataset(std::move(scans), std::move(e), std::move(parts));
}

core::FormatPtr xrdml_format() {
    return std::make_shared<XrdmlFormat>();
}

} // namespace tarnwhistle::xrd::xrdml
