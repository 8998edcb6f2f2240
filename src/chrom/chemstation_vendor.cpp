// The vendor tree and entries of a ChemStation data set: the folder as it is stored.
#include <unordered_map>

#include <fmt/format.h>

#include "chrom/chemstation_dataset.hpp"
#include "chrom/chemstation_text.hpp"
#include "core/source/content_names.hpp"
#include "core/source/paths.hpp"

namespace tarnwhistle::chrom {

namespace {

// Signal files by relative name, so that matching the listed files stays linear.
class SignalsByName {
public:
    explicit SignalsByName(const ChemStationDatasetContent& ds) {
        for (const auto& file : ds.signal_files)
            by_name_.emplace(file.name, &file);
    }
    const ChemStationSignalFile* find(const std::string& name) const {
        const auto it = by_name_.find(name);
        return it == by_name_.end() ? nullptr : it->second;
    }

private:
    std::unordered_map<std::string, const ChemStationSignalFile*> by_name_;
};

std::uint64_t body_count(const SignalBody& body) {
    if (const auto* d = std::get_if<DecodedBody>(&body)) return d->values.size();
    if (const auto* r = std::get_if<ChemStationRecordIndex>(&body)) return r->records.size();
    return 0;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

} // namespace

core::Result<core::JsonValue> ChemStationDataset::vendor() const {
    const SignalsByName signals(content_);
    core::json::Object signal_files, other_files, text_files;
    for (const auto& file : content_.signal_files) {
        core::JsonValue tree = chemstation_header::vendor_tree(file.header);
        if (auto* object = tree.as_object()) object->push_back("size", file.size);
        signal_files.push_back(file.name, std::move(tree));
    }
    for (const auto& listed : content_.listed_files) {
        if (signals.find(listed.name)) continue;
        core::json::Object entry;
        entry.push_back("size", listed.size);
        entry.push_back("version", listed.version ? core::JsonValue(*listed.version)
                                                  : core::JsonValue(nullptr));
        other_files.push_back(listed.name, std::move(entry));
    }
    if (content_.folder) {
        for (const auto& listed : content_.listed_files) {
            if (signals.find(listed.name) || listed.size > 65'536) continue;
            if (!core::source::has_extension(
                    listed.name, {"txt", "xml", "ini", "log", "mac", "bak", "mth", "csv"}))
                continue;
            // Read as a name under the folder: a link leading out of it, or anything but a
            // regular file, is left out.
            auto bytes = core::source::read_content_file(*content_.fs, content_.name, listed.name,
                                                         core::source::NameForm::Relative, 65'536,
                                                         "chemstation", "text file");
            if (!bytes) continue;
            if (auto text = chemstation_report::decode_text(bytes->span(), 16'384))
                text_files.push_back(listed.name, std::move(*text));
        }
    }
    core::json::Object tree;
    tree.push_back("signal_files", std::move(signal_files));
    tree.push_back("other_files", std::move(other_files));
    tree.push_back("text_files", std::move(text_files));
    return core::JsonValue(std::move(tree));
}

core::Result<std::vector<core::LsEntry>> ChemStationDataset::entries() const {
    const SignalsByName signals(content_);
    std::vector<core::LsEntry> out;
    for (const auto& listed : content_.listed_files) {
        const ChemStationSignalFile* file = signals.find(listed.name);
        std::string kind;
        if (file && file->header.kind == SignalKind::Signal)
            kind = "signal";
        else if (file && file->header.kind == SignalKind::Spectra)
            kind = "spectra";
        else if (file && file->header.kind == SignalKind::MassSpectra)
            kind = "mass-spectra";
        else {
            const std::string lower = ascii_lower(listed.name);
            kind = lower.ends_with(".reg")                  ? "register"
                   : lower.find(".m/") != std::string::npos ? "method"
                                                            : "file";
        }
        core::json::Object details;
        if (file) {
            const ChemStationHeader& h = file->header;
            details.push_back("version", h.version);
            details.push_back("encoding", std::string(encoding_name(h.encoding)));
            details.push_back("header_len", h.header_len);
            details.push_back(h.kind == SignalKind::Signal ? "samples" : "scans",
                              body_count(file->body));
            if (h.signal) details.push_back("signal", *h.signal);
            if (h.units) details.push_back("unit", *h.units);
        } else {
            details.push_back("version", listed.version ? core::JsonValue(*listed.version)
                                                        : core::JsonValue(nullptr));
        }
        out.push_back(core::LsEntry{kind, listed.name, std::nullopt, listed.size, std::nullopt,
                                    core::JsonValue(std::move(details))});
        if (file && !std::holds_alternative<NotDecoded>(file->body)) {
            const std::uint64_t len = file->header.header_len;
            out.push_back(core::LsEntry{"segment", listed.name + ":header", 0,
                                        std::min(file->size, len), std::nullopt,
                                        core::JsonValue(core::json::Object{})});
            out.push_back(core::LsEntry{"segment", listed.name + ":body", len,
                                        len > file->size ? 0 : file->size - len, std::nullopt,
                                        core::JsonValue(core::json::Object{})});
        }
    }
    return out;
}

} // namespace tarnwhistle::chrom
