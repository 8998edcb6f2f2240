// The descriptive operations of a Bruker experiment: the parameter files as the vendor tree, the
// provenance of its summary, the listing of its directory, the experiment facts it names itself
// (sample, operator) and its assurance.
#include <cmath>

#include "core/assurance/inputs.hpp"
#include "core/experiment/setters.hpp"
#include "core/source/local_fs.hpp"
#include "core/text/ascii.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"
#include "core/text/words.hpp"
#include "nmr/bruker_dataset.hpp"
#include "nmr/text.hpp"

namespace tarnwhistle::nmr::bruker {
namespace {

constexpr std::uint64_t kMaxTitleFile = 65'536;

core::JsonValue value_json(const ParamValue& v) {
    if (const auto* i = v.as_int()) return core::JsonValue(*i);
    if (const auto* d = v.as_float()) {
        if (std::isfinite(*d)) return core::JsonValue(*d);
        if (std::isnan(*d)) return core::JsonValue("NaN");
        return core::JsonValue(*d > 0 ? "inf" : "-inf");
    }
    if (const auto* t = v.as_text()) return core::JsonValue(*t);
    core::json::Array items;
    for (const auto& item : *v.as_array())
        items.push_back(value_json(item));
    return core::JsonValue(std::move(items));
}

const ParameterFile* find_processing_file(const BrukerExperiment& e, std::string_view listed) {
    for (const auto& set : e.processed_sets) {
        std::string relative = set.path;
        if (relative.compare(0, e.experiment_dir.size(), e.experiment_dir) == 0) {
            relative.erase(0, e.experiment_dir.size());
            while (!relative.empty() && relative.front() == '/')
                relative.erase(0, 1);
        }
        for (char& c : relative)
            if (c == '\\') c = '/';
        for (const auto& f : set.proc_files)
            if (relative + "/" + f.name == listed) return &f;
    }
    return nullptr;
}

core::JsonValue parameter_details(const ParameterFile& f) {
    core::json::Object o;
    o.push_back("parameters", static_cast<std::uint64_t>(f.params.size()));
    o.push_back("title", f.title ? core::JsonValue(*f.title) : core::JsonValue(nullptr));
    o.push_back("complete", f.saw_end);
    return core::JsonValue(std::move(o));
}

bool is_processed_name(std::string_view name) {
    for (const auto n : kProcessedNames)
        if (n == name) return true;
    return false;
}

std::string_view strip_brackets(std::string_view text) {
    text = core::text::trim_white_space(text);
    while (!text.empty() && text.front() == '<')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '>')
        text.remove_suffix(1);
    return core::text::trim_white_space(text);
}

// The first non-blank line of a processed set's title file, white space collapsed.
std::optional<std::string> title_of(const core::Fs& fs, const ProcessedSet& set) {
    const std::string path = core::join_path(set.path, "title");
    const auto meta = fs.metadata(path);
    if (!meta || meta->is_dir || meta->len > kMaxTitleFile) return std::nullopt;
    auto bytes = read_small_file(fs, path, "title", kMaxTitleFile);
    if (!bytes) return std::nullopt;
    const auto decoded = text::decode_text(*bytes);
    std::string_view all = decoded.text;
    while (true) {
        const auto lf = all.find('\n');
        const std::string line = core::text::collapse_white_space(all.substr(0, lf));
        if (!line.empty()) return line;
        if (lf == std::string_view::npos) return std::nullopt;
        all.remove_prefix(lf + 1);
    }
}

} // namespace

core::JsonValue to_json(const ParameterFile& file) {
    core::json::Object header, parameters;
    for (const auto& [k, v] : file.headers)
        header.set(k, v);
    for (const auto& [k, v] : file.params)
        parameters.set(k, value_json(v));
    core::json::Array comments;
    for (const auto& c : file.comments)
        comments.push_back(core::JsonValue(c));
    core::json::Object o;
    o.push_back("title", file.title ? core::JsonValue(*file.title) : core::JsonValue(nullptr));
    o.push_back("header", std::move(header));
    o.push_back("comments", std::move(comments));
    o.push_back("parameters", std::move(parameters));
    return core::JsonValue(std::move(o));
}

bool is_placeholder(std::string_view text) {
    const auto t = strip_brackets(text);
    return t.empty() || core::text::equals_ignore_ascii_case(t, "none") ||
           core::text::equals_ignore_ascii_case(t, "user");
}

core::Result<core::JsonValue> BrukerDataset::vendor() const {
    core::json::Object acquisition;
    acquisition.set(e_.acqus.name, to_json(e_.acqus));
    for (const auto& f : e_.acqu_dims)
        acquisition.set(f.name, to_json(f));
    core::json::Object pdata;
    for (const auto& set : e_.processed_sets) {
        core::json::Object files;
        for (const auto& f : set.proc_files)
            files.set(f.name, to_json(f));
        pdata.set(std::to_string(set.procno), std::move(files));
    }
    core::json::Object tree;
    tree.push_back("directory", e_.experiment_dir);
    tree.push_back("acquisition", std::move(acquisition));
    tree.push_back("pdata", std::move(pdata));
    return core::JsonValue(std::move(tree));
}

core::ProvenanceMap BrukerDataset::provenance() const {
    using core::EvidenceKind;
    const std::string td = "traces[kind=time_domain].";
    const std::string pd = "traces[kind=processed_spectrum].";
    core::ProvenanceMap map;
    map.emplace("format_version", EvidenceKind::PriorArt);
    for (const char* f :
         {"channels[].scale", "extra.axis", "extra.submatrix", "sample_count", "sweep_count"})
        map.emplace(pd + f, EvidenceKind::PriorArt);
    for (const char* f :
         {"channels[].dtype", "extra.axis", "extra.group_delay_points",
          "extra.indirect_dimensions[].encoding", "extra.non_uniform_sampling", "extra.nucleus",
          "extra.row_stride_bytes", "extra.spectral_width_hz", "extra.spectrometer_frequency_mhz",
          "sample_count", "sample_rate_hz", "sweep_count"})
        map.emplace(td + f, EvidenceKind::PriorArt);
    for (const char* f :
         {"channels[].scale", "extra.acquired_at", "extra.instrument", "extra.probe",
          "extra.pulse_program", "extra.scans", "extra.solvent", "extra.temperature_k"})
        map.emplace(td + f, EvidenceKind::Inferred);
    return map;
}

core::Result<std::vector<core::LsEntry>> BrukerDataset::entries() const {
    std::vector<core::LsEntry> out;
    out.reserve(e_.files.size() + 1);
    const FidLayout* fid = e_.fid_layout();
    for (const auto& file : e_.files) {
        core::LsEntry entry;
        entry.name = file.path;
        entry.size = file.size;
        const std::string_view base = base_name(file.path);
        if (e_.data_file && file.path == *e_.data_file) {
            entry.kind = "time-domain";
            if (fid) {
                core::json::Object d;
                d.push_back("sample_type", fid->float64 ? "float64" : "int32");
                d.push_back("byte_order", fid->big_endian ? "big-endian" : "little-endian");
                d.push_back("complex", fid->complex);
                d.push_back("td", fid->td);
                d.push_back("rows", fid->declared_rows);
                d.push_back("rows_in_file", fid->file_rows);
                d.push_back("row_stride_bytes", fid->row_stride);
                entry.details = core::JsonValue(std::move(d));
            }
        } else if (file.path.rfind("pdata/", 0) == 0 && is_processed_name(base)) {
            entry.kind = "processed-data";
        } else if (base.size() <= 3) {
            entry.kind = "file";
        } else if (base.rfind("acqu", 0) == 0 || base.rfind("proc", 0) == 0) {
            entry.kind = "parameters";
            const ParameterFile* f = nullptr;
            if (file.path == e_.acqus.name) f = &e_.acqus;
            for (const auto& dim : e_.acqu_dims)
                if (!f && file.path == dim.name) f = &dim;
            if (!f) f = find_processing_file(e_, file.path);
            if (f) entry.details = parameter_details(*f);
        } else {
            entry.kind = "file";
        }
        out.push_back(std::move(entry));
    }
    if (e_.files_truncated) {
        core::LsEntry note;
        note.kind = "note";
        note.name = "listing truncated";
        core::json::Object d;
        d.push_back("listed", static_cast<std::uint64_t>(e_.files.size()));
        note.details = core::JsonValue(std::move(d));
        out.push_back(std::move(note));
    }
    return out;
}

std::optional<core::Experiment> BrukerDataset::experiment_facts() const {
    core::Experiment facts;
    bool any = false;
    std::optional<std::string> id;
    for (const char* name : {"USERA1", "USERA2", "USERA3", "USERA4", "USERA5"}) {
        const ParamValue* v = find_param(e_.acqus, name);
        if (!v || !v->as_text()) continue;
        if (core::text::trim_white_space(*v->as_text()).empty() || is_placeholder(*v->as_text()))
            continue;
        id = std::string(strip_brackets(*v->as_text()));
        core::experiment::set_text(facts, "sample.id", *id,
                                   e_.acqus.name + " ##$" + std::string(name));
        any = true;
        break;
    }
    for (const auto& set : e_.processed_sets) {
        const auto title = title_of(*e_.fs, set);
        if (!title) continue;
        const std::string from = "pdata/" + std::to_string(set.procno) + "/title";
        const bool short_title = title->size() <= 64 &&
                                 core::text::white_space_words(*title).size() <= 4 &&
                                 title->find('=') == std::string::npos;
        if (!id && short_title) {
            core::experiment::set_text(facts, "sample.id", *title, from);
            any = true;
        } else if (title != id) {
            core::experiment::set_text(facts, "sample.name", *title, from);
            any = true;
        }
        break;
    }
    for (const auto& [key, value] : e_.acqus.headers) {
        if (!core::text::equals_ignore_ascii_case(key, "OWNER")) continue;
        if (!is_placeholder(value)) {
            core::experiment::set_text(facts, "acquisition.operator",
                                       core::text::trim_white_space(value),
                                       e_.acqus.name + " ##OWNER");
            any = true;
        }
        break;
    }
    if (!any) return std::nullopt;
    return facts;
}

std::optional<core::Assurance> BrukerDataset::assurance() const {
    return core::assurance::dataset_assurance(*this);
}

} // namespace tarnwhistle::nmr::bruker
