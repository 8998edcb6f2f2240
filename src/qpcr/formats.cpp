// The six qPCR format objects and their detection. Detection looks only at the head bytes and the
// name; every match is "definite" or "likely", never an extension-only guess.

#include "qpcr/formats.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/source/local_fs.hpp"
#include "core/source/paths.hpp"
#include "core/text/white_space.hpp"
#include "core/zip/archive.hpp"
#include "core/zip/names.hpp"
#include "qpcr/dataset.hpp"
#include "qpcr/rdml_helpers.hpp"
#include "qpcr/results_sheet.hpp"

namespace tarnwhistle::qpcr::dataset {

namespace {

using core::DetectConfidence;
using core::FormatMatch;
using core::source::has_extension;
using Head = std::span<const std::uint8_t>;

constexpr std::size_t kTextView = 4096;

bool starts_with(Head head, std::initializer_list<std::uint8_t> signature) {
    return head.size() >= signature.size() &&
           std::equal(signature.begin(), signature.end(), head.begin());
}

bool is_zip_head(Head head) {
    return core::source::is_zip_magic(head);
}

std::string text_view(Head head) {
    return core::zip::decode_text(head.first(std::min(head.size(), kTextView)));
}

FormatMatch match(std::string_view id, DetectConfidence confidence,
                  std::optional<std::string> note = std::nullopt) {
    return FormatMatch{id, confidence, std::move(note)};
}

class QpcrFormat final : public core::Format {
public:
    using Sniff = std::optional<FormatMatch> (*)(Head, std::string_view);

    QpcrFormat(std::string_view id, Sniff sniff) : id_(id), sniff_(sniff) {}

    core::FormatDescriptor info() const override { return descriptor(id_); }

    std::optional<FormatMatch> sniff(Head head, std::string_view name) const override {
        return sniff_(head, name);
    }

    std::optional<FormatMatch> detect(Head head, const core::OpenRequest& request) const override {
        if (id_ == "qpcr-results-export") return detect_results_workbook(head, request);
        return sniff_(head, request.path);
    }

    core::Result<core::DatasetPtr> open(const core::OpenRequest& request) const override {
        if (id_ == "bio-rad-pcrd") return core::fail(refuse_pcrd(request));
        TW_TRY(dataset, open_dataset(request, id_));
        return core::DatasetPtr(std::move(dataset));
    }

    const core::FormatSpec* spec() const override { return format_spec(id_); }

private:
    std::string_view id_;
    Sniff sniff_;
};

} // namespace

std::optional<std::string> first_member_name(Head head) {
    auto name = core::source::zip_first_member(head);
    if (!name) return std::nullopt;
    return core::zip::normalize_name(*name);
}

std::optional<FormatMatch> detect_rdml(Head head, std::string_view name) {
    if (is_zip_head(head)) {
        if (first_member_name(head) == "rdml_data.xml")
            return match("rdml", DetectConfidence::Definite);
        if (has_extension(name, {"rdml", "rdm", "lc96p"})) {
            return match("rdml", DetectConfidence::Likely,
                         "zip archive with an .rdml (or LightCycler 96 .lc96p) extension");
        }
        return std::nullopt;
    }
    if (rdml::is_rdml_xml(text_view(head))) {
        return match("rdml", DetectConfidence::Definite, "uncompressed RDML XML");
    }
    return std::nullopt;
}

std::optional<FormatMatch> detect_eds(Head head, std::string_view name) {
    if (!is_zip_head(head)) return std::nullopt;
    const auto first = first_member_name(head);
    if (first) {
        constexpr std::string_view kPrefixes[] = {"apldbio/", "manifest.mf",   "summary.json",
                                                  "checksum", "setup/",        "primary/",
                                                  "run/",     "calibrations/", "extensions/"};
        const bool known = std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
                                       [&](std::string_view p) { return first->starts_with(p); });
        if (known && has_extension(name, {"eds", "edt"})) {
            return match("applied-biosystems-eds", DetectConfidence::Definite);
        }
        if (first->starts_with("apldbio/sds/")) {
            return match("applied-biosystems-eds", DetectConfidence::Likely,
                         "apldbio/sds/ zip without an .eds extension");
        }
    }
    if (has_extension(name, {"eds"})) {
        return match("applied-biosystems-eds", DetectConfidence::Likely,
                     "zip archive with an .eds extension");
    }
    return std::nullopt;
}

std::optional<FormatMatch> detect_pcrd(Head head, std::string_view name) {
    if (!is_zip_head(head)) return std::nullopt;
    if (first_member_name(head) == "datafile.pcrd") {
        std::optional<std::size_t> flag_at;
        if (starts_with(head, {0x50, 0x4B, 0x03, 0x04})) {
            flag_at = 6;
        } else if (starts_with(head, {0x50, 0x4B, 0x07, 0x08, 0x50, 0x4B, 0x03, 0x04})) {
            flag_at = 10;
        }
        const bool encrypted = flag_at && *flag_at < head.size() && (head[*flag_at] & 1) != 0;
        return match("bio-rad-pcrd", DetectConfidence::Definite,
                     encrypted ? "encrypted Bio-Rad CFX data file (not readable; export RDML from "
                                 "CFX Maestro)"
                               : "Bio-Rad CFX data file");
    }
    if (has_extension(name, {"pcrd"})) {
        return match("bio-rad-pcrd", DetectConfidence::Likely,
                     "zip archive with a .pcrd extension");
    }
    return std::nullopt;
}

std::optional<FormatMatch> detect_rex(Head head, std::string_view name) {
    const auto text = text_view(head);
    if (text.find("<RexHeader>") != std::string::npos) {
        return match("rotor-gene-rex", DetectConfidence::Definite);
    }
    if (text.find("<Experiment>") != std::string::npos && text.find("REX ") != std::string::npos) {
        return match("rotor-gene-rex", DetectConfidence::Definite);
    }
    if (has_extension(name, {"rex"}) && core::text::trim_white_space(text).starts_with('<')) {
        return match("rotor-gene-rex", DetectConfidence::Likely, "XML file with a .rex extension");
    }
    return std::nullopt;
}

std::optional<FormatMatch> detect_ixo(Head head, std::string_view name) {
    const auto text = text_view(head);
    if (text.find("<objectstream") != std::string::npos &&
        text.find("signature=\"IXOS\"") != std::string::npos) {
        return match("roche-lightcycler-ixo", DetectConfidence::Definite);
    }
    if (has_extension(name, {"ixo"}) && core::text::trim_white_space(text).starts_with('<')) {
        return match("roche-lightcycler-ixo", DetectConfidence::Likely,
                     "XML file with an .ixo extension");
    }
    return std::nullopt;
}

namespace {

constexpr std::uint64_t kMaxDetectWorkbookBytes = 16'777'216;
// The header finders look at no more rows than this, so detection stops reading a sheet there.
constexpr std::uint64_t kDetectRows = 400;

bool is_workbook_head(Head head) {
    return starts_with(head, {0x50, 0x4B, 0x03, 0x04}) ||
           starts_with(head, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1});
}

bool has_export_extension(std::string_view name) {
    return has_extension(name, {"xls", "xlsx", "csv", "txt", "tsv"});
}

std::optional<FormatMatch> results_export_match(const results::LoadedExport& loaded,
                                                std::string_view suffix) {
    const auto vendor = results::export_vendor(loaded);
    if (!vendor) return std::nullopt;
    const std::string_view who =
        *vendor == results::ExportVendor::AppliedBiosystems ? "Applied Biosystems" : "Bio-Rad CFX";
    return match("qpcr-results-export", DetectConfidence::Definite,
                 fmt::format("{} results export{}", who, suffix));
}

} // namespace

std::optional<FormatMatch> detect_results_export(Head head, std::string_view name) {
    if (is_workbook_head(head) || !has_export_extension(name)) return std::nullopt;
    auto loaded = results::load_rows(head);
    if (!loaded || loaded->sheets.empty()) return std::nullopt;
    return results_export_match(*loaded, "");
}

std::optional<FormatMatch> detect_results_workbook(Head head, const core::OpenRequest& request) {
    if (!has_export_extension(request.path)) return std::nullopt;
    if (!is_workbook_head(head)) return detect_results_export(head, request.path);
    auto metadata = request.fs->metadata(request.path);
    if (!metadata || metadata->len > kMaxDetectWorkbookBytes) return std::nullopt;
    auto source = request.fs->open(request.path);
    if (!source) return std::nullopt;
    auto bytes = core::Bytes::zeroed(static_cast<std::size_t>(metadata->len));
    if (!bytes || !(*source)->read_exact_at(0, bytes->span())) return std::nullopt;
    // Only the first rows of each sheet can hold a header, so only those are loaded: a plate
    // workbook costs a partial read here, not a second full parse.
    auto loaded = results::load_rows(bytes->span(), kDetectRows);
    if (!loaded || loaded->sheets.empty()) return std::nullopt;
    return results_export_match(*loaded, " (workbook)");
}

core::Error refuse_pcrd(const core::OpenRequest& request) {
    auto archive = core::zip::ZipArchive::open(*request.fs, request.path, "bio-rad-pcrd");
    if (!archive) return std::move(archive).error();
    const auto encrypted = static_cast<std::size_t>(
        std::count_if(archive->members().begin(), archive->members().end(),
                      [](const core::zip::ZipMember& m) { return m.encrypted; }));
    constexpr std::string_view kHint =
        "Bio-Rad .pcrd files are encrypted with a key only the vendor software has. Open the file "
        "in CFX Maestro (or CFX Manager) and use File > Export > RDML File (or Export > All Data "
        "Sheets), then read the .rdml with tarnwhistle.";
    if (encrypted == 0) {
        return core::error::unsupported_error("reading Bio-Rad CFX data files", kHint,
                                              "bio-rad-pcrd");
    }
    return core::error::unsupported_error(
        fmt::format("reading an encrypted Bio-Rad CFX data file ({} encrypted zip member(s))",
                    encrypted),
        kHint, "bio-rad-pcrd");
}

std::vector<core::FormatPtr> qpcr_formats() {
    return {
        std::make_shared<QpcrFormat>("rdml", &detect_rdml),
        std::make_shared<QpcrFormat>("applied-biosystems-eds", &detect_eds),
        std::make_shared<QpcrFormat>("bio-rad-pcrd", &detect_pcrd),
        std::make_shared<QpcrFormat>("rotor-gene-rex", &detect_rex),
        std::make_shared<QpcrFormat>("roche-lightcycler-ixo", &detect_ixo),
        std::make_shared<QpcrFormat>("qpcr-results-export", &detect_results_export),
    };
}

} // namespace tarnwhistle::qpcr::dataset
