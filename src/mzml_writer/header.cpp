#include "mzml_writer/header.hpp"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "core/source/lossy_utf8.hpp"
#include "mzml_writer/text.hpp"

namespace tarnwhistle::mzml_writer {
namespace {

using core::JsonValue;
using core::json::Array;
using core::json::Object;

constexpr std::string_view kNamespace = "http://psi.hupo.org/ms/mzml";
constexpr std::string_view kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";
constexpr std::string_view kIndexedSchema =
    "http://psidev.info/files/ms/mzML/xsd/mzML1.1.2_idx.xsd";
constexpr std::string_view kSchema = "http://psidev.info/files/ms/mzML/xsd/mzML1.1.0.xsd";
constexpr std::string_view kMsOntology =
    "https://raw.githubusercontent.com/HUPO-PSI/psi-ms-CV/master/psi-ms.obo";
constexpr std::string_view kUnitOntology =
    "https://raw.githubusercontent.com/bio-ontology-research-group/unit-ontology/master/unit.obo";
constexpr std::string_view kVersion = "0.3.0";

struct Component {
    std::string kind;
    std::uint32_t order = 0;
    std::vector<Term> terms;
};

struct Configuration {
    std::vector<Term> terms;
    std::vector<Component> components;
};

const JsonValue* extra_of(const core::ExtraMap& extra, std::string_view key) {
    auto it = extra.find(key);
    return it == extra.end() ? nullptr : &it->second;
}

const std::string* extra_string(const core::ExtraMap& extra, std::string_view key) {
    const auto* v = extra_of(extra, key);
    return v ? v->as_string() : nullptr;
}

const Array* extra_array(const core::ExtraMap& extra, std::string_view key) {
    const auto* v = extra_of(extra, key);
    return v ? v->as_array() : nullptr;
}

const std::string* member_string(const Object& o, std::string_view key) {
    const auto* v = o.find(key);
    return v ? v->as_string() : nullptr;
}

class Lines {
public:
    void add(int indent, std::string_view text) {
        out_.append(static_cast<std::size_t>(indent), ' ');
        out_ += text;
        out_.push_back('\n');
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

Configuration read_configuration(const JsonValue& value) {
    Configuration c;
    const auto* o = value.as_object();
    if (!o) return c;
    if (const auto* terms = o->find("terms"); terms && terms->as_array())
        for (const auto& t : *terms->as_array()) {
            const auto* to = t.as_object();
            const auto* acc = to ? member_string(*to, "accession") : nullptr;
            if (!acc || acc->empty()) continue;
            const auto* name = member_string(*to, "name");
            c.terms.emplace_back(*acc, name ? *name : std::string());
        }
    const auto* components = o->find("components");
    if (!components || !components->as_array()) return c;
    std::uint32_t position = 0;
    for (const auto& e : *components->as_array()) {
        ++position;
        const auto* co = e.as_object();
        const auto* kind = co ? member_string(*co, "kind") : nullptr;
        if (!kind || (*kind != "source" && *kind != "analyzer" && *kind != "detector")) continue;
        Component comp{*kind, position, {}};
        if (const auto* order = co->find("order")) {
            std::uint64_t n = 0;
            if (order->get_u64(n) && n <= UINT32_MAX) comp.order = static_cast<std::uint32_t>(n);
        }
        const auto* terms = co->find("terms");
        const auto* accessions = co->find("accessions");
        const Array* acc_array = accessions ? accessions->as_array() : nullptr;
        if (terms && terms->as_array()) {
            const auto& list = *terms->as_array();
            for (std::size_t j = 0; j < list.size(); ++j) {
                const auto* name = list[j].as_string();
                if (!name) continue;
                std::string acc;
                if (acc_array && j < acc_array->size())
                    if (const auto* a = (*acc_array)[j].as_string()) acc = *a;
                comp.terms.emplace_back(std::move(acc), *name);
            }
        }
        c.components.push_back(std::move(comp));
    }
    return c;
}

std::string component_term(const Component& c, const Term& t) {
    if (t.first.size() >= 3 && t.first.starts_with("MS:"))
        return cv_param(escape_attribute(t.first), escape_attribute(t.second), "");
    if (c.kind == "source") return cv_param("MS:1000008", "ionization type", t.second);
    if (c.kind == "analyzer") return cv_param("MS:1000443", "mass analyzer type", t.second);
    return cv_param("MS:1000026", "detector type", t.second);
}

std::string source_term(const core::ExtraMap& extra) {
    const auto* sources = extra_array(extra, "ion_sources");
    const std::string* first = sources && !sources->empty() ? (*sources)[0].as_string() : nullptr;
    if (!first) return cv_param("MS:1000008", "ionization type", "");
    static constexpr std::pair<std::string_view, std::pair<std::string_view, std::string_view>>
        kSources[] = {
            {"ESI", {"MS:1000073", "electrospray ionization"}},
            {"NSI", {"MS:1000398", "nanoelectrospray"}},
            {"APCI", {"MS:1000070", "atmospheric pressure chemical ionization"}},
            {"MALDI", {"MS:1000075", "matrix-assisted laser desorption ionization"}},
            {"EI", {"MS:1000389", "electron ionization"}},
            {"CI", {"MS:1000071", "chemical ionization"}},
        };
    for (const auto& [key, term] : kSources)
        if (*first == key) return cv_param(term.first, term.second, "");
    return cv_param("MS:1000008", "ionization type", *first);
}

std::pair<std::string, std::string> analyzer_terms(const std::string& name) {
    if (name == "FTMS")
        return {cv_param("MS:1000484", "orbitrap", ""),
                cv_param("MS:1000624", "inductive detector", "")};
    if (name == "ITMS")
        return {cv_param("MS:1000083", "radial ejection linear ion trap", ""),
                cv_param("MS:1000253", "electron multiplier", "")};
    if (name == "TQMS" || name == "SQMS")
        return {cv_param("MS:1000081", "quadrupole", ""),
                cv_param("MS:1000253", "electron multiplier", "")};
    if (name == "TOFMS")
        return {cv_param("MS:1000084", "time-of-flight", ""),
                cv_param("MS:1000253", "electron multiplier", "")};
    return {cv_param("MS:1000443", "mass analyzer type", name),
            cv_param("MS:1000026", "detector type", "")};
}

struct PathParts {
    std::string file_name;
    std::string location;
    std::string stem;
};

PathParts path_parts(const std::string& input) {
    PathParts out;
    const std::filesystem::path p(input);
    const auto last = p.filename().native();
    const bool plain = !last.empty() && last != "." && last != "..";
    if (plain) out.file_name = core::source::lossy_utf8(last);
    if (!last.empty() && p.has_parent_path() && p.parent_path() != p)
        out.location = "file://" + core::source::lossy_utf8(p.parent_path().native());
    else if (!last.empty())
        out.location = "file://";
    if (out.file_name.empty()) {
        out.stem = "run";
    } else {
        const auto dot = out.file_name.rfind('.');
        out.stem =
            dot == std::string::npos || dot == 0 ? out.file_name : out.file_name.substr(0, dot);
    }
    return out;
}

} // namespace

std::optional<Term> source_file_native_id_term(std::string_view format_id,
                                               const core::ExtraMap& run_extra) {
    if (format_id != "mzml" && format_id != "mzmlb") return std::nullopt;
    const auto* files = extra_array(run_extra, "source_files");
    if (!files || files->empty()) return std::nullopt;
    const auto* first = (*files)[0].as_object();
    const auto* terms = first ? first->find("terms") : nullptr;
    if (!terms || !terms->as_array()) return std::nullopt;
    for (const auto& t : *terms->as_array()) {
        const auto* o = t.as_object();
        if (!o) continue;
        const auto* name = member_string(*o, "name");
        const auto* acc = member_string(*o, "accession");
        if (name && name->size() >= 15 && name->ends_with("nativeID format") && acc &&
            acc->size() >= 3 && acc->starts_with("MS:"))
            return Term{*acc, *name};
    }
    return std::nullopt;
}

MzmlHeader write_header(const HeaderRequest& r) {
    static const core::SpectraInfo kNoRun{};
    const auto& run = r.run ? *r.run : kNoRun;
    const auto& extra = run.extra;
    const auto parts = path_parts(r.input_path);
    const auto* serial = extra_string(extra, "instrument_serial");
    const auto& instrument = run.instrument;
    const std::optional<std::string> model = instrument ? instrument->model : std::nullopt;
    const std::optional<std::string> software = instrument ? instrument->software : std::nullopt;
    const std::optional<std::string> software_version =
        instrument ? instrument->software_version : std::nullopt;

    MzmlHeader out;
    std::vector<Configuration> configurations;
    if (const auto* list = extra_array(extra, "instrument_configurations");
        list && !list->empty()) {
        for (const auto& c : *list)
            configurations.push_back(read_configuration(c));
        out.configurations_from_extra = true;
    }
    std::string run_id;
    if (const auto* id = extra_string(extra, "run_id"); id && xml_id(*id) == *id)
        run_id = *id;
    else
        run_id = xml_id(parts.stem);
    std::optional<std::string> started;
    if (const auto* at = extra_string(extra, "acquired_at")) started = at->substr(0, at->find('.'));

    Lines l;
    l.add(0, R"(<?xml version="1.0" encoding="utf-8"?>)");
    l.add(0,
          fmt::format(R"(<indexedmzML xmlns="{0}" xmlns:xsi="{1}" xsi:schemaLocation="{0} {2}">)",
                      kNamespace, kSchemaInstance, kIndexedSchema));
    l.add(
        0,
        fmt::format(
            R"(<mzML xmlns="{0}" xmlns:xsi="{1}" xsi:schemaLocation="{0} {2}" id="{3}" version="1.1.0">)",
            kNamespace, kSchemaInstance, kSchema, escape_attribute(parts.stem)));
    l.add(2, R"(<cvList count="2">)");
    l.add(4, fmt::format(R"(<cv id="MS" fullName="Proteomics Standards Initiative Mass )"
                         R"(Spectrometry Ontology" version="4.1.0" URI="{}"/>)",
                         kMsOntology));
    l.add(4, fmt::format(R"(<cv id="UO" fullName="Unit Ontology" version="09:04:2014" URI="{}"/>)",
                         kUnitOntology));
    l.add(2, "</cvList>");
    l.add(2, "<fileDescription>");
    l.add(4, "<fileContent>");
    bool ms1 = false, msn = false;
    for (auto level : run.ms_levels) {
        ms1 = ms1 || level == 1;
        msn = msn || level > 1;
    }
    if (ms1) l.add(6, cv_param("MS:1000579", "MS1 spectrum", ""));
    if (msn) l.add(6, cv_param("MS:1000580", "MSn spectrum", ""));
    for (const auto& [acc, name] : r.chromatogram_types)
        l.add(6, cv_param(escape_attribute(acc), escape_attribute(name), ""));
    l.add(4, "</fileContent>");
    l.add(4, R"(<sourceFileList count="1">)");
    l.add(6, fmt::format(R"(<sourceFile id="RAW1" name="{}" location="{}">)",
                         escape_attribute(parts.file_name), escape_attribute(parts.location)));
    std::string native_term, format_term;
    if (r.thermo_native_ids) {
        native_term = cv_param("MS:1000768", "Thermo nativeID format", "");
        format_term = cv_param("MS:1000563", "Thermo RAW format", "");
    } else if (r.format_id == "waters-raw" && r.vendor_native_ids) {
        native_term = cv_param("MS:1000769", "Waters nativeID format", "");
        format_term = cv_param("MS:1000526", "Waters raw format", "");
    } else if (r.format_id == "sciex-wiff" && r.vendor_native_ids) {
        native_term = cv_param("MS:1000770", "WIFF nativeID format", "");
        format_term = cv_param("MS:1000562", "ABI WIFF format", "");
    } else if (r.format_id == "agilent-masshunter") {
        native_term = cv_param("MS:1001508", "Agilent MassHunter nativeID format", "");
        format_term = cv_param("MS:1001509", "Agilent MassHunter format", "");
    } else if (auto term = source_file_native_id_term(r.format_id, extra)) {
        native_term = cv_param(escape_attribute(term->first), escape_attribute(term->second), "");
    } else {
        native_term = cv_param("MS:1000776", "scan number only nativeID format", "");
    }
    l.add(8, native_term);
    if (!format_term.empty()) l.add(8, format_term);
    l.add(6, "</sourceFile>");
    l.add(4, "</sourceFileList>");
    l.add(2, "</fileDescription>");
    l.add(2, R"(<referenceableParamGroupList count="1">)");
    l.add(4, R"(<referenceableParamGroup id="CommonInstrumentParams">)");
    std::optional<Term> model_term;
    if (out.configurations_from_extra && model && !model->empty())
        for (const auto& t : configurations.front().terms)
            if (t.first != "MS:1000529" && t.second == *model) {
                model_term = t;
                break;
            }
    if (model_term) {
        l.add(6, cv_param(escape_attribute(model_term->first), escape_attribute(model_term->second),
                          ""));
    } else if (r.thermo_native_ids) {
        l.add(6, cv_param("MS:1000483", "Thermo Fisher Scientific instrument model", ""));
    } else if (r.format_id == "waters-raw") {
        l.add(6, cv_param("MS:1000126", "Waters instrument model", ""));
    } else if (r.format_id == "sciex-wiff") {
        l.add(6, cv_param("MS:1000121", "SCIEX instrument model", ""));
    } else if (r.format_id == "agilent-masshunter") {
        l.add(6, cv_param("MS:1000490", "Agilent instrument model", ""));
    } else {
        l.add(6, cv_param("MS:1000031", "instrument model", ""));
    }
    if (serial && !serial->empty())
        l.add(6, cv_param("MS:1000529", "instrument serial number", *serial));
    if (!model_term && model && !model->empty())
        l.add(6, fmt::format(R"(<userParam name="instrument model name" value="{}"/>)",
                             escape_attribute(*model)));
    l.add(4, "</referenceableParamGroup>");
    l.add(2, "</referenceableParamGroupList>");
    l.add(2, R"(<softwareList count="2">)");
    l.add(4, fmt::format(R"(<software id="tarnwhistle" version="{}">)", kVersion));
    l.add(6, cv_param("MS:1000799", "custom unreleased software tool", "tarnwhistle"));
    l.add(4, "</software>");
    l.add(4, fmt::format(R"(<software id="acquisition" version="{}">)",
                         software_version ? escape_attribute(*software_version) : "unknown"));
    std::string software_term;
    if (software)
        if (const auto* list = extra_array(extra, "software"))
            for (const auto& s : *list) {
                const auto* o = s.as_object();
                const auto* name = o ? member_string(*o, "name") : nullptr;
                if (!name || *name != *software) continue;
                if (const auto* acc = member_string(*o, "accession"))
                    software_term =
                        cv_param(escape_attribute(*acc), escape_attribute(*software), "");
                break;
            }
    if (software_term.empty())
        software_term =
            cv_param("MS:1000531", "software", software ? *software : "acquisition software");
    l.add(6, software_term);
    l.add(4, "</software>");
    l.add(2, "</softwareList>");
    if (out.configurations_from_extra) {
        l.add(2, fmt::format(R"(<instrumentConfigurationList count="{}">)", configurations.size()));
        for (std::size_t i = 0; i < configurations.size(); ++i) {
            const auto& c = configurations[i];
            l.add(4, fmt::format(R"(<instrumentConfiguration id="IC{}">)", i + 1));
            l.add(6, R"(<referenceableParamGroupRef ref="CommonInstrumentParams"/>)");
            // A component list must name a source, an analyzer and a detector, in that order of
            // kinds: one the input cannot fill is left out rather than written invalid.
            const auto kinds_present = [&](std::string_view kind) {
                return std::any_of(c.components.begin(), c.components.end(),
                                   [&](const Component& k) { return k.kind == kind; });
            };
            if (kinds_present("source") && kinds_present("analyzer") && kinds_present("detector")) {
                l.add(6, fmt::format(R"(<componentList count="{}">)", c.components.size()));
                for (std::string_view kind : {"source", "analyzer", "detector"})
                    for (const auto& comp : c.components) {
                        if (comp.kind != kind) continue;
                        l.add(8, fmt::format(R"(<{} order="{}">)", comp.kind, comp.order));
                        for (const auto& t : comp.terms)
                            l.add(10, component_term(comp, t));
                        l.add(8, fmt::format("</{}>", comp.kind));
                    }
                l.add(6, "</componentList>");
            }
            l.add(6, R"(<softwareRef ref="acquisition"/>)");
            l.add(4, "</instrumentConfiguration>");
        }
    } else {
        std::vector<std::string> analyzers;
        if (const auto* list = extra_array(extra, "analyzers"))
            for (const auto& a : *list)
                if (const auto* s = a.as_string()) analyzers.push_back(*s);
        if (analyzers.empty()) analyzers.emplace_back("MS");
        const auto source = source_term(extra);
        l.add(2, fmt::format(R"(<instrumentConfigurationList count="{}">)", analyzers.size()));
        for (std::size_t i = 0; i < analyzers.size(); ++i) {
            const auto [analyzer, detector] = analyzer_terms(analyzers[i]);
            l.add(4, fmt::format(R"(<instrumentConfiguration id="IC{}">)", i + 1));
            l.add(6, R"(<referenceableParamGroupRef ref="CommonInstrumentParams"/>)");
            l.add(6, R"(<componentList count="3">)");
            l.add(8, R"(<source order="1">)");
            l.add(10, source);
            l.add(8, "</source>");
            l.add(8, R"(<analyzer order="2">)");
            l.add(10, analyzer);
            l.add(8, "</analyzer>");
            l.add(8, R"(<detector order="3">)");
            l.add(10, detector);
            l.add(8, "</detector>");
            l.add(6, "</componentList>");
            l.add(6, R"(<softwareRef ref="acquisition"/>)");
            l.add(4, "</instrumentConfiguration>");
        }
    }
    l.add(2, "</instrumentConfigurationList>");
    l.add(2, R"(<dataProcessingList count="1">)");
    l.add(4, R"(<dataProcessing id="tarnwhistle_conversion">)");
    l.add(6, R"(<processingMethod order="0" softwareRef="tarnwhistle">)");
    l.add(8, cv_param("MS:1000544", "Conversion to mzML", ""));
    l.add(6, "</processingMethod>");
    l.add(4, "</dataProcessing>");
    l.add(2, "</dataProcessingList>");
    l.add(2,
          fmt::format(R"(<run id="{}" defaultInstrumentConfigurationRef="IC1"{} )"
                      R"(defaultSourceFileRef="RAW1">)",
                      escape_attribute(run_id),
                      started ? fmt::format(R"( startTimeStamp="{}")", escape_attribute(*started))
                              : std::string()));
    if (r.has_spectra)
        l.add(4,
              fmt::format(
                  R"(<spectrumList count="{}" defaultDataProcessingRef="tarnwhistle_conversion">)",
                  r.spectrum_count));
    out.text = l.take();
    return out;
}

} // namespace tarnwhistle::mzml_writer
