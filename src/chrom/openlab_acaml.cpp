// The ACAML result document and the element lookups shared by the OpenLab CDS documents.
#include "chrom/openlab_acaml.hpp"

#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "chrom/openlab_package.hpp"
#include "core/number_parse.hpp"
#include "core/source/paths.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::chrom::openlab_dataset {

namespace {

std::vector<core::xml::Node> children_named(core::xml::Node element, std::string_view name) {
    std::vector<core::xml::Node> out;
    for (core::xml::Node c = element.first_child(); c; c = c.next_sibling())
        if (c.is_element() && c.local_name() == name) out.push_back(c);
    return out;
}

std::optional<std::string> attribute_text(core::xml::Node element, std::string_view name) {
    const auto value = element.attribute(name);
    if (!value) return std::nullopt;
    return std::string(*value);
}

AcamlPeak read_peak(core::xml::Node p, double rt) {
    AcamlPeak peak;
    peak.id = attribute_text(p, "id").value_or("");
    peak.rt_min = rt;
    const Quantity area = quantity(p, "Area");
    peak.area = area.value;
    peak.area_unit = area.unit;
    const Quantity height = quantity(p, "Height");
    peak.height = height.value;
    peak.height_unit = height.unit;
    peak.area_percent = quantity(p, "AreaPercent").value;
    peak.height_percent = quantity(p, "HeightPercent").value;
    peak.symmetry = quantity(p, "Symmetry").value;
    peak.start_min = minutes(p, "BeginTime");
    peak.end_min = minutes(p, "EndTime");
    peak.width_base_min = minutes(p, "WidthBase");
    peak.baseline_start = quantity(p, "BaselineStart").value;
    peak.baseline_end = quantity(p, "BaselineEnd").value;
    peak.baseline_at_rt = quantity(p, "BaselineRetentionHeight").value;
    peak.peak_type = child_text(p, "Type");
    peak.baseline_code = child_text(p, "BaselineCode");
    peak.baseline_model = child_text(p, "BaselineModel");
    return peak;
}

} // namespace

Quantity quantity(core::xml::Node element, std::string_view name) {
    Quantity q;
    const auto found = first_element(element, name);
    if (!found) return q;
    if (const auto val = found->attribute("val")) {
        const auto v = core::parse_double(core::text::trim_white_space(*val),
                                          core::NumberSyntax{true, true, false});
        if (v && std::isfinite(*v)) q.value = v;
    }
    if (const auto unit = found->attribute("unit")) {
        const std::string_view u = core::text::trim_white_space(*unit);
        if (!u.empty()) q.unit = std::string(u);
    }
    return q;
}

std::optional<double> minutes(core::xml::Node element, std::string_view name) {
    const Quantity q = quantity(element, name);
    if (!q.value) return std::nullopt;
    if (!q.unit || *q.unit == "min") return q.value;
    if (*q.unit == "h") return *q.value * 60;
    if (*q.unit == "s") return *q.value / 60;
    if (*q.unit == "ms") return *q.value / 60000;
    return std::nullopt;
}

std::optional<std::string> agilent_app(core::xml::Node element) {
    const auto app = first_element(element, "AgilentApp");
    if (!app) return std::nullopt;
    const auto name = child_text(*app, "Name");
    const auto version = child_text(*app, "Version");
    if (name && version) return *name + " " + *version;
    return name ? name : version;
}

std::vector<AcamlSignal> acaml_signals(core::xml::Node element) {
    std::vector<AcamlSignal> out;
    for (const core::xml::Node s : children_named(element, "Signal")) {
        AcamlSignal signal;
        signal.id = attribute_text(s, "id").value_or("");
        signal.name = child_text(s, "Name");
        signal.description = child_text(s, "Description");
        signal.type = child_text(s, "Type");
        signal.trace_id = child_text(s, "TraceID");
        signal.detector_name = child_text(s, "DetectorName");
        if (const auto module = first_element(s, "InstrumentModule_ID"))
            signal.instrument_module_id = attribute_text(*module, "id");
        out.push_back(std::move(signal));
    }
    return out;
}

std::vector<std::string> peak_ids(core::xml::Node element) {
    std::vector<std::string> out;
    for (const core::xml::Node p : children_named(element, "Peak_ID"))
        if (auto id = attribute_text(p, "id")) out.push_back(std::move(*id));
    return out;
}

tl::expected<AcamlDocument, std::string> parse_acaml(std::string_view text) {
    auto doc = parse_xml(text);
    if (!doc) return tl::unexpected(std::move(doc).error());
    const core::xml::Node root = doc->root();
    if (root.local_name() != "ACAML")
        return tl::unexpected(fmt::format("root element is <{}>, not <ACAML>", root.local_name()));
    const auto d = first_element(root, "Doc");
    if (!d) return tl::unexpected(std::string("no <Doc> element"));
    const auto content = first_element(*d, "Content");
    if (!content) return tl::unexpected(std::string("no <Doc>/<Content> element"));
    AcamlDocument out;
    if (const auto info = first_element(*d, "DocInfo"))
        out.processed_at = child_text(*info, "CreationDate");
    if (const auto method = first_element(*content, "Method")) {
        out.processing_method = child_text(*method, "Name");
        out.processing_method_version = child_text(*method, "OriginalVersion");
        out.quantitation = child_text(*method, "QuantitationMethod");
    }
    const auto injections = first_element(*content, "Injections");
    if (!injections) return out;
    for (const core::xml::Node result : children_named(*injections, "Result")) {
        if (!out.injection_id)
            if (const auto meas = first_element(result, "InjectionMeasData_ID"))
                out.injection_id = attribute_text(*meas, "id");
        if (!out.software) {
            out.software = child_text(result, "DataAnalysisSoftware");
            if (!out.software)
                if (const auto app = first_element(result, "DataAnalysisApplication"))
                    out.software = agilent_app(*app);
        }
        if (!out.integrator) out.integrator = child_text(result, "Integrator");
        if (!out.processing_state)
            if (const auto status = first_element(result, "ProcessingStatus"))
                out.processing_state = child_text(*status, "TransformationChainState");
        if (!out.processing_method_version)
            out.processing_method_version = child_text(result, "DataAnalysisMethodVersion");
        // Peak ids to the compound that identifies them, the first link winning.
        std::unordered_map<std::string, core::xml::Node> compounds;
        for (const core::xml::Node compound : children_named(result, "InjectionCompound")) {
            const auto ident = first_element(compound, "Identification");
            const auto qualified = ident ? first_element(*ident, "Qualified") : std::nullopt;
            const auto peaks = qualified ? first_element(*qualified, "Peaks") : std::nullopt;
            if (!peaks) continue;
            for (std::string& id : peak_ids(*peaks))
                compounds.emplace(std::move(id), compound);
        }
        for (const core::xml::Node sr : children_named(result, "SignalResult")) {
            AcamlSignalResult signal;
            if (const auto id = first_element(sr, "Signal_ID"))
                signal.signal_id = attribute_text(*id, "id").value_or("");
            for (const core::xml::Node p : children_named(sr, "Peak")) {
                const auto rt = minutes(p, "RetentionTime");
                if (!rt || !std::isfinite(*rt)) continue;
                AcamlPeak peak = read_peak(p, *rt);
                if (const auto link = compounds.find(peak.id); link != compounds.end()) {
                    peak.compound = child_text(link->second, "CompoundName");
                    peak.compound_type = child_text(link->second, "Type");
                    peak.expected_rt_min = minutes(link->second, "ExpectedRetTime");
                }
                signal.peaks.push_back(std::move(peak));
            }
            out.signal_results.push_back(std::move(signal));
        }
    }
    return out;
}

std::vector<std::string> acaml_files(const core::Fs& fs,
                                     const std::vector<core::DirEntry>& listing) {
    std::vector<std::string> out;
    for (const core::DirEntry& entry : listing) {
        const std::string& path = entry.path();
        if (!core::source::has_extension(path, {"acaml"})) continue;
        if (auto meta = fs.metadata(path); meta && !meta->is_dir) out.push_back(path);
    }
    return out;
}

} // namespace tarnwhistle::chrom::openlab_dataset
