#include "mzml/run_header.hpp"

#include <cmath>
#include <map>
#include <set>

#include "core/source/lossy_utf8.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::mzml::run_header {
namespace {

using core::json::Array;
using core::json::Object;
using core::json::Value;

constexpr std::string_view kGenericTerms[] = {"MS:1000031", "MS:1000531", "MS:1000008",
                                              "MS:1000443", "MS:1000026"};

bool is_generic(std::string_view accession) {
    for (auto g : kGenericTerms)
        if (g == accession) return true;
    return false;
}

Value attr_or_null(const xml::XmlElement& e, std::string_view key) {
    const auto* v = e.attribute(key);
    return v ? Value(*v) : Value(nullptr);
}

Array param_terms(const ParamList& params) {
    Array out;
    for (const auto& p : params) {
        Object term;
        if (!p.accession.empty()) term.push_back("accession", p.accession);
        term.push_back("name", p.name);
        if (!p.value.empty()) term.push_back("value", p.value);
        if (!p.unit_name.empty())
            term.push_back("unit", p.unit_name);
        else if (!p.unit_accession.empty())
            term.push_back("unit", p.unit_accession);
        out.emplace_back(std::move(term));
    }
    return out;
}

std::vector<const xml::XmlElement*> children_named(const xml::XmlElement& e,
                                                   std::string_view name) {
    std::vector<const xml::XmlElement*> out;
    for (const auto& c : e.children)
        if (c.name == name) out.push_back(&c);
    return out;
}

std::optional<std::string> non_blank(const std::optional<std::string>& text) {
    if (!text || core::text::trim_white_space(*text).empty()) return std::nullopt;
    return text;
}

std::optional<core::InstrumentInfo> instrument(const MzmlDocument& doc) {
    const auto* list = doc.header("instrumentConfigurationList");
    if (!list) return std::nullopt;
    const auto configs = children_named(*list, "instrumentConfiguration");
    if (configs.empty()) return std::nullopt;
    const xml::XmlElement* chosen = configs.front();
    if (const auto* ref = doc.run.attribute("defaultInstrumentConfigurationRef"))
        for (const auto* c : configs)
            if (const auto* id = c->attribute("id"); id && *id == *ref) {
                chosen = c;
                break;
            }
    core::InstrumentInfo out;
    const ParamList params = collect_params(chosen->children, doc.param_groups);
    for (const auto& p : params) {
        if (p.accession == "MS:1000529" || !p.accession.starts_with("MS:")) continue;
        if (p.accession == "MS:1000031" && core::text::trim_white_space(p.value).empty()) {
            std::optional<std::string> model;
            for (const auto& q : params)
                if (q.accession.empty() && q.name == "instrument model name") {
                    const auto v = core::text::trim_white_space(q.value);
                    if (!v.empty()) model = std::string(v);
                    break;
                }
            out.model = model ? *model : p.name;
        } else {
            out.model = param_label(p);
        }
        break;
    }
    if (!out.model)
        for (const auto& p : params)
            if (p.accession.empty()) {
                out.model = p.name;
                break;
            }
    if (const auto* components = chosen->child("componentList")) {
        std::string detector;
        for (const auto* d : children_named(*components, "detector"))
            for (const auto& p : collect_params(d->children, doc.param_groups)) {
                if (!detector.empty()) detector += ", ";
                detector += param_label(p);
            }
        if (!detector.empty()) out.detector = detector;
    }
    if (const auto* ref = chosen->child("softwareRef"))
        if (const auto* id = ref->attribute("ref"))
            if (auto sw = software_by_id(doc, *id)) {
                out.software = non_blank(sw->first);
                out.software_version = non_blank(sw->second);
            }
    return out;
}

Value order_of(const xml::XmlElement& e) {
    const auto* v = e.attribute("order");
    if (!v) return nullptr;
    std::string_view text = *v;
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return nullptr;
    std::uint64_t n = 0;
    for (char c : text) {
        n = n * 10 + static_cast<unsigned>(c - '0');
        if (n > UINT32_MAX) return nullptr;
    }
    return static_cast<std::uint64_t>(n);
}

Value number_or_null(const ParamList& params, std::string_view accession) {
    auto v = param_number(params, accession);
    return v ? Value(*v) : Value(nullptr);
}

// The imaging facts of an imzML document: companion, storage kind, identifier and raster.
Object imaging_object(const MzmlDocument& doc) {
    ParamList content;
    if (const auto* description = doc.header("fileDescription"))
        if (const auto* c = description->child("fileContent"))
            content = collect_params(c->children, doc.param_groups);
    ParamList settings;
    if (const auto* list = doc.header("scanSettingsList"))
        for (const auto* s : children_named(*list, "scanSettings")) {
            auto more = collect_params(s->children, doc.param_groups);
            settings.insert(settings.end(), more.begin(), more.end());
        }
    Object o;
    const auto& companion = doc.storage.companion_name;
    const auto slash = companion.find_last_of('/');
    const auto last = slash == std::string::npos ? companion : companion.substr(slash + 1);
    o.push_back("ibd_file", last.empty() ? Value(nullptr) : Value(core::source::lossy_utf8(last)));
    o.push_back("storage", has_param(content, "IMS:1000030")   ? Value("continuous")
                           : has_param(content, "IMS:1000031") ? Value("processed")
                                                               : Value(nullptr));
    const auto* uuid = find_param(content, "IMS:1000080");
    o.push_back("uuid", uuid ? Value(uuid->value) : Value(nullptr));
    for (auto [key, accession] :
         {std::pair{"pixels_x", "IMS:1000042"}, std::pair{"pixels_y", "IMS:1000043"}}) {
        const auto* p = find_param(settings, accession);
        const auto n = p ? xml::parse_unsigned(p->value) : std::nullopt;
        o.push_back(key, n ? Value(*n) : Value(nullptr));
    }
    o.push_back("pixel_size_um", Array{number_or_null(settings, "IMS:1000046"),
                                       number_or_null(settings, "IMS:1000047")});
    o.push_back("dimension_um", Array{number_or_null(settings, "IMS:1000044"),
                                      number_or_null(settings, "IMS:1000045")});
    Array pattern;
    for (const auto& p : settings)
        if (p.accession.size() >= 9 && p.accession.starts_with("IMS:10004") && p.value.empty())
            pattern.emplace_back(p.name);
    o.push_back("scan_pattern", std::move(pattern));
    return o;
}

} // namespace

Value element_to_json(const xml::XmlElement& element) {
    Object out;
    for (const auto& [k, v] : element.attributes)
        out.set("@" + k, v);
    for (const auto& child : element.children) {
        Value converted = element_to_json(child);
        if (auto* existing = out.find(child.name)) {
            if (auto* array = existing->as_array())
                array->push_back(std::move(converted));
            else
                *existing = Array{std::move(*existing), std::move(converted)};
        } else {
            out.push_back(child.name, std::move(converted));
        }
    }
    const auto text = core::text::trim_white_space(element.text);
    if (!text.empty()) out.set("#text", std::string(text));
    return out;
}

std::string param_label(const CvParam& p) {
    if (is_generic(p.accession)) {
        const auto v = core::text::trim_white_space(p.value);
        if (!v.empty()) return std::string(v);
    }
    return p.name;
}

std::optional<std::pair<std::string, std::optional<std::string>>>
software_by_id(const MzmlDocument& doc, std::string_view id) {
    const auto* list = doc.header("softwareList");
    if (!list) return std::nullopt;
    for (const auto* sw : children_named(*list, "software")) {
        const auto* sid = sw->attribute("id");
        if (!sid || *sid != id) continue;
        const ParamList params = collect_params(sw->children, doc.param_groups);
        const auto* legacy = sw->child("softwareParam");
        std::string name;
        if (!params.empty())
            name = param_label(params.front());
        else if (legacy && legacy->attribute("name"))
            name = *legacy->attribute("name");
        else
            name = std::string(id);
        std::optional<std::string> version;
        if (const auto* v = sw->attribute("version"))
            version = *v;
        else if (legacy && legacy->attribute("version"))
            version = *legacy->attribute("version");
        return std::pair(std::move(name), std::move(version));
    }
    return std::nullopt;
}

core::SpectraInfo run_info(const MzmlDocument& doc, const std::vector<SpectrumSummary>& summaries,
                           const ChromatogramCatalogue* chromatograms) {
    core::SpectraInfo info;
    std::set<std::uint32_t> levels;
    std::map<std::uint32_t, std::uint64_t> level_counts;
    std::set<std::string> polarities;
    std::uint64_t centroid = 0, profile = 0, points = 0;
    std::optional<std::pair<double, double>> rt;
    for (const auto& s : summaries) {
        levels.insert(s.ms_level);
        ++level_counts[s.ms_level];
        polarities.insert(s.polarity);
        (s.centroided ? centroid : profile)++;
        points += s.points;
        if (s.rt_s && !std::isnan(*s.rt_s)) {
            if (!rt)
                rt = std::pair(*s.rt_s, *s.rt_s);
            else
                rt = std::pair(std::fmin(rt->first, *s.rt_s), std::fmax(rt->second, *s.rt_s));
        }
    }
    auto& extra = info.extra;
    extra["run_id"] = attr_or_null(doc.run, "id");
    if (const auto* at = doc.run.attribute("startTimeStamp")) extra["acquired_at"] = *at;
    for (const auto& l : doc.lists)
        if (l.name == "spectrumList") {
            if (const auto* c = l.attribute("count"))
                if (auto n = xml::parse_unsigned(*c)) extra["declared_spectrum_count"] = *n;
            break;
        }
    Object counts;
    for (const auto& [level, n] : level_counts)
        counts.push_back(std::to_string(level), n);
    extra["ms_level_counts"] = std::move(counts);
    Array pol;
    for (const auto& p : polarities)
        pol.emplace_back(p);
    extra["polarities"] = std::move(pol);
    extra["centroid_spectra"] = centroid;
    extra["profile_spectra"] = profile;
    extra["total_points"] = points;
    extra["chromatogram_count"] = static_cast<std::uint64_t>(doc.chromatograms.size());
    if (chromatograms) {
        std::uint64_t srm = 0;
        for (const auto& c : *chromatograms)
            if ((c.kind && c.kind->accession == "MS:1001473") ||
                (c.extra.contains("precursor_mz") && c.extra.contains("product_mz")))
                ++srm;
        if (srm > 0) {
            Object mrm;
            mrm.push_back("count", srm);
            mrm.push_back("counted_as", "one per SRM chromatogram");
            extra["mrm_transitions"] = std::move(mrm);
        }
    }
    extra["indexed"] = doc.offset_index.has_value();
    if (doc.storage.companion_fs) extra["imaging"] = imaging_object(doc);
    extra["located_by"] = doc.scan_reason ? "scan" : "index";
    if (const auto* description = doc.header("fileDescription")) {
        if (const auto* content = description->child("fileContent")) {
            Array names;
            for (const auto& p : collect_params(content->children, doc.param_groups))
                names.emplace_back(p.name);
            extra["file_content"] = std::move(names);
        }
        if (const auto* files = description->child("sourceFileList")) {
            Array out;
            for (const auto* f : children_named(*files, "sourceFile")) {
                Object o;
                o.push_back("name", attr_or_null(*f, "name"));
                o.push_back("location", attr_or_null(*f, "location"));
                o.push_back("terms", param_terms(collect_params(f->children, doc.param_groups)));
                out.emplace_back(std::move(o));
            }
            extra["source_files"] = std::move(out);
        }
    }
    if (const auto* list = doc.header("softwareList")) {
        Array out;
        for (const auto* sw : children_named(*list, "software")) {
            const auto* id = sw->attribute("id");
            const auto found = software_by_id(doc, id ? *id : std::string());
            Object o;
            o.push_back("id", attr_or_null(*sw, "id"));
            o.push_back("name", found ? Value(found->first) : Value(nullptr));
            o.push_back("version", found && found->second ? Value(*found->second) : Value(nullptr));
            const ParamList params = collect_params(sw->children, doc.param_groups);
            if (params.empty() || params.front().accession.empty() ||
                is_generic(params.front().accession))
                o.push_back("accession", nullptr);
            else
                o.push_back("accession", params.front().accession);
            out.emplace_back(std::move(o));
        }
        extra["software"] = std::move(out);
    }
    if (const auto* list = doc.header("instrumentConfigurationList")) {
        Array out;
        std::optional<std::string> serial;
        for (const auto* c : children_named(*list, "instrumentConfiguration")) {
            const ParamList params = collect_params(c->children, doc.param_groups);
            if (!serial)
                if (const auto* s = find_param(params, "MS:1000529")) serial = s->value;
            Object o;
            o.push_back("id", attr_or_null(*c, "id"));
            o.push_back("terms", param_terms(params));
            Array components;
            if (const auto* cl = c->child("componentList"))
                for (const auto& comp : cl->children) {
                    if (comp.name != "source" && comp.name != "analyzer" && comp.name != "detector")
                        continue;
                    const ParamList cp = collect_params(comp.children, doc.param_groups);
                    Object co;
                    co.push_back("kind", comp.name);
                    co.push_back("order", order_of(comp));
                    Array labels, accessions;
                    for (const auto& p : cp) {
                        labels.emplace_back(param_label(p));
                        const bool generic_valued = is_generic(p.accession) &&
                                                    !core::text::trim_white_space(p.value).empty();
                        accessions.emplace_back(p.accession.empty() || generic_valued
                                                    ? Value(nullptr)
                                                    : Value(p.accession));
                    }
                    co.push_back("terms", std::move(labels));
                    co.push_back("accessions", std::move(accessions));
                    components.emplace_back(std::move(co));
                }
            o.push_back("components", std::move(components));
            out.emplace_back(std::move(o));
        }
        extra["instrument_configurations"] = std::move(out);
        if (serial) extra["instrument_serial"] = *serial;
    }
    if (const auto* list = doc.header("dataProcessingList")) {
        Array out;
        for (const auto* dp : children_named(*list, "dataProcessing")) {
            Object o;
            o.push_back("id", attr_or_null(*dp, "id"));
            Array methods;
            for (const auto* m : children_named(*dp, "processingMethod")) {
                Object mo;
                mo.push_back("software", attr_or_null(*m, "softwareRef"));
                Array steps;
                for (const auto& p : collect_params(m->children, doc.param_groups))
                    steps.emplace_back(p.name);
                mo.push_back("steps", std::move(steps));
                methods.emplace_back(std::move(mo));
            }
            o.push_back("methods", std::move(methods));
            out.emplace_back(std::move(o));
        }
        extra["data_processing"] = std::move(out);
    }
    if (const auto* id = doc.run.attribute("id"))
        info.name = *id;
    else
        for (const auto& [k, v] : doc.root_attributes)
            if (k == "id") {
                info.name = v;
                break;
            }
    info.scan_count = doc.spectra.size();
    info.ms_levels.assign(levels.begin(), levels.end());
    info.rt_range_s = rt;
    info.instrument = instrument(doc);
    return info;
}

} // namespace tarnwhistle::mzml::run_header
