// The structure check of an mzML or imzML document.
#include <set>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/hash/sha1.hpp"
#include "core/source/lossy_utf8.hpp"
#include "core/text/quoted.hpp"
#include "core/text/white_space.hpp"
#include "mzml/dataset.hpp"

namespace tarnwhistle::mzml {
namespace {

constexpr std::size_t kChecksumTail = 4096;
constexpr std::size_t kHashBuffer = 1 << 20;

core::Finding finding(core::Severity severity, std::string code, std::string message,
                      std::optional<std::uint64_t> offset = std::nullopt) {
    return core::Finding{severity, std::move(code), std::move(message), offset};
}

std::optional<std::uint64_t> list_count(const std::vector<xml::XmlElement>& lists,
                                        std::string_view name) {
    for (const auto& l : lists)
        if (l.name == name) {
            const auto* c = l.attribute("count");
            return c ? xml::parse_unsigned(*c) : std::nullopt;
        }
    return std::nullopt;
}

std::string hex_lower(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes)
        out += fmt::format("{:02x}", b);
    return out;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// SHA-1 of bytes [0, end) of a source, or of all of it when `end` is absent.
core::Result<std::string> digest(const core::Source& source, std::optional<std::uint64_t> end,
                                 const std::string& path) {
    core::hash::Sha1 sha;
    std::vector<std::uint8_t> buffer(kHashBuffer);
    std::uint64_t at = 0;
    while (!end || at < *end) {
        std::size_t want = buffer.size();
        if (end) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *end - at));
        auto got = source.read_at(at, std::span(buffer).first(want));
        if (!got) return core::fail(core::error::io_error(path, got.error()));
        if (*got == 0) break;
        sha.update(std::span(buffer).first(*got));
        at += *got;
    }
    return hex_lower(sha.finish());
}

} // namespace

core::Result<core::CheckReport> MzmlDataset::check_document(bool full) const {
    core::CheckReport report;
    report.path = doc_.name;
    report.format = doc_.storage.companion_fs ? "imzml" : "mzml";
    report.checks_performed.push_back(
        "parsed the header (cvList, fileDescription, softwareList, instrument configurations)");
    if (!doc_.complete)
        report.push(finding(core::Severity::Error, "truncated",
                            "the file ends before </mzML> (interrupted write or copy)"));
    if (doc_.index_problem)
        report.push(finding(core::Severity::Error, "index_mismatch", *doc_.index_problem));
    if (doc_.offset_index) {
        if (full) {
            report.checks_performed.push_back(
                "validated every indexList offset against the element it names");
            auto source = doc_.fs->open(doc_.name);
            if (!source) return core::fail(core::error::io_error(doc_.name, source.error()));
            std::size_t indexed_spectra = 0;
            for (std::string_view element : {"spectrum", "chromatogram"}) {
                const IndexGroup* group = nullptr;
                for (const auto& g : doc_.offset_index->groups)
                    if (g.name == element) {
                        group = &g;
                        break;
                    }
                if (!group) continue;
                if (element == "spectrum") indexed_spectra = group->entries.size();
                TW_TRY(bad, scan::verify_index(*source, group->entries, element, "id", false));
                if (!bad.empty())
                    report.push(finding(
                        core::Severity::Error, "index_mismatch",
                        fmt::format("{} of {} {} index entries do not point at <{} id=\"…\"> "
                                    "(first: {})",
                                    bad.size(), group->entries.size(), element, element,
                                    core::text::quoted(bad.front().id)),
                        bad.front().offset));
            }
            scan::LocateRequest request{"mzML",
                                        "run",
                                        {"cvList", "fileDescription", "referenceableParamGroupList",
                                         "sampleList", "softwareList", "scanSettingsList",
                                         "instrumentConfigurationList", "dataProcessingList",
                                         "acquisitionSettingsList", "instrumentList"},
                                        {"spectrumList", "chromatogramList"},
                                        {"spectrum", "chromatogram"},
                                        false};
            TW_TRY(outcome, scan::locate_elements(*source, request));
            const auto found = outcome.groups[0].entries.size();
            if (found != indexed_spectra)
                report.push(finding(core::Severity::Error, "index_mismatch",
                                    fmt::format("the index lists {} spectra, the file holds {}",
                                                indexed_spectra, found)));
            report.checks_performed.push_back("scanned the whole file for <spectrum> elements");
            const std::uint64_t start = doc_.size > kChecksumTail ? doc_.size - kChecksumTail : 0;
            auto tail = (*source)->read_bytes(start, doc_.size - start);
            if (!tail) return core::fail(core::error::io_error(doc_.name, tail.error()));
            const std::string text = core::source::lossy_utf8(
                std::string_view(reinterpret_cast<const char*>(tail->data()), tail->size()));
            constexpr std::string_view kTag = "<fileChecksum>";
            const auto at = text.rfind(kTag);
            if (at != std::string::npos) {
                const auto from = at + kTag.size();
                const auto to = text.find('<', from);
                const auto value = lower(core::text::trim_white_space(std::string_view(text).substr(
                    from, to == std::string::npos ? std::string::npos : to - from)));
                if (!value.empty()) {
                    const bool hex =
                        value.size() == 40 &&
                        value.find_first_not_of("0123456789abcdef") == std::string::npos &&
                        value.find_first_not_of('0') != std::string::npos;
                    if (hex) {
                        // The digest covers the document up to the end of the tag; `text` is
                        // the tail from `start` and holds only ASCII before the tag's end when
                        // its offsets match the bytes, so the offset is taken from the bytes.
                        const std::string_view raw(reinterpret_cast<const char*>(tail->data()),
                                                   tail->size());
                        const auto raw_at = raw.rfind(kTag);
                        const std::uint64_t end = start + raw_at + kTag.size();
                        TW_TRY(computed, digest(**source, end, doc_.name));
                        report.checks_performed.push_back("verified the SHA-1 fileChecksum");
                        if (computed != value)
                            report.push(finding(core::Severity::Error, "checksum_mismatch",
                                                fmt::format("fileChecksum says {}, the content "
                                                            "hashes to {}",
                                                            value, computed)));
                    } else {
                        report.push(finding(
                            core::Severity::Warning, "checksum_placeholder",
                            fmt::format("fileChecksum holds {}, not a SHA-1 digest (a placeholder "
                                        "the writer left); the file's integrity cannot be "
                                        "verified from it",
                                        core::text::quoted(value.substr(0, 48)))));
                    }
                }
            }
        } else {
            report.checks_performed.push_back(
                "found the indexList (offsets not verified: headers-only check)");
        }
    } else if (doc_.scan_reason && !doc_.index_problem) {
        report.push(finding(core::Severity::Info, "no_index", *doc_.scan_reason));
    }
    if (doc_.storage.companion_fs) {
        ParamList content;
        if (const auto* description = doc_.header("fileDescription"))
            if (const auto* c = description->child("fileContent"))
                content = collect_params(c->children, doc_.param_groups);
        const auto& path = doc_.storage.companion_name;
        auto companion = doc_.storage.companion_fs->open(path);
        if (!companion) return core::fail(core::error::io_error(path, companion.error()));
        if (const auto* uuid = find_param(content, "IMS:1000080")) {
            report.checks_performed.push_back("compared the .ibd UUID with the imzML header");
            std::array<std::uint8_t, 16> head{};
            auto read = (*companion)->read_exact_at(0, head);
            const std::string found = read ? hex_lower(head) : std::string();
            std::string recorded;
            for (char c : uuid->value)
                if (std::isxdigit(static_cast<unsigned char>(c)))
                    recorded.push_back(
                        static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            if (recorded != found)
                report.push(
                    finding(core::Severity::Error, "uuid_mismatch",
                            fmt::format("the imzML names .ibd UUID {}, the .ibd starts with {}",
                                        recorded, found)));
        }
        if (full)
            if (const auto* sha = find_param(content, "IMS:1000091")) {
                report.checks_performed.push_back(
                    "verified the .ibd SHA-1 recorded in the imzML header");
                TW_TRY(computed, digest(**companion, std::nullopt, path));
                const auto recorded = lower(core::text::trim_white_space(sha->value));
                if (computed != recorded)
                    report.push(finding(
                        core::Severity::Error, "checksum_mismatch",
                        fmt::format("ibd SHA-1 is {}, the .ibd hashes to {}", recorded, computed)));
            }
    }
    if (auto declared = list_count(doc_.lists, "spectrumList")) {
        report.checks_performed.push_back("compared the spectrum count with <spectrumList count>");
        if (*declared != doc_.spectra.size())
            report.push(finding(core::Severity::Error, "count_mismatch",
                                fmt::format("<spectrumList count=\"{}\"> but {} spectra were found",
                                            *declared, doc_.spectra.size())));
    }
    if (auto declared = list_count(doc_.lists, "chromatogramList");
        declared && *declared != doc_.chromatograms.size())
        report.push(
            finding(core::Severity::Error, "count_mismatch",
                    fmt::format("<chromatogramList count=\"{}\"> but {} chromatograms were found",
                                *declared, doc_.chromatograms.size())));
    if (!full) return report;

    report.checks_performed.push_back("decoded every binary array (base64, compression, value "
                                      "count vs defaultArrayLength, encodedLength)");
    std::optional<core::Finding> first_failure;
    std::uint64_t failed = 0;
    std::uint64_t encoded_mismatches = 0;
    std::set<std::string> unsupported;
    for (std::size_t i = 0; i < doc_.spectra.size(); ++i) {
        const auto& entry = doc_.spectra[i];
        const auto fail_with = [&](core::Finding f) {
            ++failed;
            if (!first_failure) first_failure = std::move(f);
        };
        auto element = open_spectrum(doc_, nullptr, i, false);
        if (!element) {
            fail_with(finding(core::Severity::Error, "bad_spectrum",
                              core::error::display_error(element.error()), entry.offset));
            continue;
        }
        const auto header = read_spectrum_header(*element, doc_.param_groups, i);
        std::vector<DataArray> arrays;
        bool ok = true;
        bool stopped = false;
        if (const auto* list = element->child("binaryDataArrayList"))
            for (const auto& a : list->children) {
                if (a.name != "binaryDataArray" || is_placeholder_array(a)) continue;
                auto array =
                    read_binary_array(a, doc_.param_groups, header.array_length, doc_.storage);
                if (!array) {
                    if (array.error().kind == binary::BinaryErrorKind::UnsupportedEncoding) {
                        unsupported.insert(array.error().detail);
                        stopped = true;
                    } else {
                        fail_with(finding(core::Severity::Error, "bad_array",
                                          fmt::format("spectrum {} ({}): {}", i, entry.id,
                                                      array.error().display()),
                                          entry.offset));
                        ok = false;
                    }
                    break;
                }
                arrays.push_back(std::move(*array));
            }
        if (!ok || stopped) continue;
        for (const auto& a : arrays)
            if (!a.encoded_length_matches) ++encoded_mismatches;
        const DataArray* mz = nullptr;
        const DataArray* intensity = nullptr;
        for (const auto& a : arrays) {
            if (a.name == "mz" && !mz) mz = &a;
            if (a.name == "intensity" && !intensity) intensity = &a;
        }
        if (mz && intensity && !mz->values.empty() && !intensity->values.empty() &&
            mz->values.size() != intensity->values.size())
            fail_with(finding(core::Severity::Error, "bad_array",
                              fmt::format("spectrum {} ({}): m/z array has {} values, intensity "
                                          "array {}",
                                          i, entry.id, mz->values.size(), intensity->values.size()),
                              entry.offset));
    }
    if (first_failure) report.push(*first_failure);
    if (failed > 1)
        report.push(finding(core::Severity::Error, "bad_array",
                            fmt::format("{} spectra failed to decode in total", failed)));
    if (encoded_mismatches > 0)
        report.push(finding(core::Severity::Warning, "encoded_length_mismatch",
                            fmt::format("{} arrays have a base64 length different from their "
                                        "encodedLength attribute",
                                        encoded_mismatches)));
    for (const auto& u : unsupported)
        report.push(finding(core::Severity::Warning, "unsupported_encoding",
                            fmt::format("arrays encoded with {} were not decoded", u)));
    const auto& cat = catalogue();
    for (std::size_t i = 0; i < doc_.chromatograms.size(); ++i) {
        core::Result<std::vector<std::vector<double>>> read =
            cat ? read_chromatogram(doc_, *cat, i)
                : core::Result<std::vector<std::vector<double>>>(core::fail(
                      core::error::corrupt_error("mzml", core::error::display_error(cat.error()))));
        if (!read)
            report.push(finding(core::Severity::Error, "bad_chromatogram",
                                fmt::format("chromatogram {} ({}): {}", i, doc_.chromatograms[i].id,
                                            core::error::display_error(read.error())),
                                doc_.chromatograms[i].offset));
    }
    return report;
}

} // namespace tarnwhistle::mzml
