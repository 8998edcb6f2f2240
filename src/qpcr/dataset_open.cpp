// Opening a qPCR file: the size check, the reader of the format id, the cycle-count rule of RDML,
// and the data set with its derived indexes (shared between the data sets of one unchanged file).

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "core/session/detect.hpp"
#include "core/source/capped_read.hpp"
#include "core/source/local_fs.hpp"
#include "core/source/paths.hpp"
#include "core/xml/text.hpp"
#include "core/zip/archive.hpp"
#include "core/zip/names.hpp"
#include "qpcr/content_cache.hpp"
#include "qpcr/dataset.hpp"
#include "qpcr/ixo.hpp"
#include "qpcr/program_steps.hpp"
#include "qpcr/rdml.hpp"
#include "qpcr/rdml_helpers.hpp"
#include "qpcr/results_export.hpp"
#include "qpcr/results_sheet.hpp"
#include "qpcr/rex.hpp"

namespace tarnwhistle::qpcr::dataset {

namespace {

constexpr std::uint64_t kMaxFileBytes = 2'147'483'648; // 2 GiB
constexpr std::size_t kRootTestBytes = 4096;

core::Error io(const core::OpenRequest& request, core::IoError error) {
    return core::error::io_error(request.path, std::move(error));
}

core::Result<core::Bytes> read_whole(const core::OpenRequest& request, std::uint64_t length) {
    auto source = request.fs->open(request.path);
    if (!source) return core::fail(io(request, std::move(source).error()));
    auto buffer = core::Bytes::zeroed(static_cast<std::size_t>(length));
    if (!buffer) {
        return core::fail(core::error::other_error(
            fmt::format("out of memory reading {} bytes of {}", length, request.path)));
    }
    auto ok = (*source)->read_exact_at(0, buffer->span());
    if (!ok) return core::fail(io(request, std::move(ok).error()));
    return std::move(*buffer);
}

// The readers of these formats come with their own issues; until then the files are detected and
// refused by name, never read half-way.
core::Error not_built(std::string_view format) {
    std::string_view what = "reading this qPCR format";
    if (format == "applied-biosystems-eds")
        what = "reading Applied Biosystems .eds experiment documents";
    if (format == "rotor-gene-rex") what = "reading Rotor-Gene run files";
    if (format == "roche-lightcycler-ixo") what = "reading LightCycler 480 experiments";
    return core::error::unsupported_error(
        std::string(what),
        "This version recognises the file but does not read it yet; export RDML from the "
        "instrument software and read the .rdml file.",
        format);
}

// The text a root test looks at: the first 4096 bytes, or the whole text when that cut would
// fall inside a character.
std::string_view root_test_head(std::string_view text) {
    if (text.size() <= kRootTestBytes) return text;
    const auto head = text.substr(0, kRootTestBytes);
    if (core::xml::complete_utf8_prefix(head) != head.size()) return text;
    return head;
}

struct Parsed {
    QpcrDocument document;
    std::vector<MemberRecord> members;
};

core::Result<Parsed> read_rdml_archive(const core::OpenRequest& request) {
    TW_TRY(archive, core::zip::ZipArchive::open(*request.fs, request.path, "rdml"));
    Parsed parsed;
    std::vector<std::string> names;
    for (const auto& member : archive.members()) {
        parsed.members.push_back(
            {member.name, member.uncompressed_size, member.compressed_size, member.encrypted});
        names.push_back(member.name);
    }
    std::optional<std::string> chosen;
    for (const auto& candidate : rdml::member_candidates(names)) {
        TW_TRY(text, archive.read_text(candidate));
        if (!text) continue;
        if (rdml::is_rdml_xml(root_test_head(*text))) {
            chosen = std::move(*text);
            break;
        }
    }
    if (!chosen) return core::fail(rdml::no_rdml_document_error());
    TW_TRY(document, rdml::read_rdml(*chosen));
    chosen.reset();
    if (archive.find("app_data.xml") && archive.find("calculated_data.xml")) {
        // The LightCycler 96 analysis beside the RDML member decides which stored Cq values are
        // calls; without it every stored number is reported as the file's Cq, and the user is told.
        document.notes.push_back(
            "the LightCycler 96 analysis (app_data.xml, calculated_data.xml) is not read yet: Cq "
            "values are the numbers the RDML document stores, whatever the software's call");
    }
    parsed.document = std::move(document);
    return parsed;
}

core::Result<Parsed> read_by_format(const core::OpenRequest& request, std::string_view format,
                                    std::uint64_t length) {
    if (format == "qpcr-results-export") {
        TW_TRY(bytes, read_whole(request, length));
        TW_TRY(document, results::read_results_export(request.path, bytes.span()));
        return Parsed{std::move(document), {}};
    }
    if (format == "rotor-gene-rex") {
        TW_TRY(bytes, read_whole(request, length));
        const auto text = core::zip::decode_text(bytes.span());
        bytes = core::Bytes{};
        TW_TRY(document, read_rex(text));
        return Parsed{std::move(document), {}};
    }
    if (format == "roche-lightcycler-ixo") {
        TW_TRY(bytes, read_whole(request, length));
        TW_TRY(document, ixo::read_ixo(bytes.span()));
        return Parsed{std::move(document), {}};
    }
    if (format != "rdml") return core::fail(not_built(format));
    auto source = request.fs->open(request.path);
    if (!source) return core::fail(io(request, std::move(source).error()));
    std::array<std::uint8_t, 8> head{};
    auto got = (*source)->read_at(0, head);
    if (!got) return core::fail(io(request, std::move(got).error()));
    source->reset();
    if (core::source::is_zip_magic(head)) {
        TW_TRY(parsed, read_rdml_archive(request));
        mark_cq_at_cycle_count(parsed.document);
        return parsed;
    }
    TW_TRY(bytes, read_whole(request, length));
    auto text = core::zip::decode_text(bytes.span());
    bytes = core::Bytes{};
    TW_TRY(document, rdml::read_rdml(text));
    mark_cq_at_cycle_count(document);
    return Parsed{std::move(document), {}};
}

std::optional<std::uint32_t> run_cycle_count(const Run& run, const QpcrDocument& document) {
    if (!run.program || *run.program >= document.programs.size()) return std::nullopt;
    return program_cycle_count(document.programs[*run.program]);
}

} // namespace

void mark_cq_at_cycle_count(QpcrDocument& document) {
    std::uint64_t changed = 0;
    for (auto& run : document.runs) {
        const auto cycles = run_cycle_count(run, document);
        for (auto& reaction : run.reactions) {
            for (auto& entry : reaction.data) {
                std::optional<double> last;
                if (entry.amplification) {
                    for (const double c : entry.amplification->cycles) {
                        if (std::isfinite(c) && (!last || c > *last)) last = c;
                    }
                }
                if (!last && cycles) last = static_cast<double>(*cycles);
                if (!last || !entry.cq || *last < 1.0 || *entry.cq < *last) continue;
                entry.cq_stored = entry.cq;
                entry.cq.reset();
                entry.undetermined = true;
                entry.notes.push_back("cq_at_cycle_count");
                ++changed;
            }
        }
    }
    if (changed > 0) {
        document.notes.push_back(fmt::format(
            "{} reactions store a cq at or beyond the run's cycle count, which is how the "
            "exporting software writes \"no Cq\": reported as undetermined, the stored number kept "
            "as cq_stored",
            changed));
    }
}

core::Result<std::unique_ptr<QpcrDataset>> open_dataset(const core::OpenRequest& request,
                                                        std::string_view format) {
    auto metadata = request.fs->metadata(request.path);
    if (!metadata) return core::fail(io(request, std::move(metadata).error()));
    const std::uint64_t length = metadata->len;
    if (length > kMaxFileBytes) {
        return core::fail(core::error::unsupported_error(
            fmt::format("a {} MiB file", length / 1'048'576),
            "qPCR files are at most tens of megabytes; this is probably not one.", format));
    }
    const auto before = file_identity(request, format);
    if (before) {
        if (auto content = shared_content(*before)) {
            return std::make_unique<QpcrDataset>(request, format, length, std::move(content));
        }
    }
    TW_TRY(parsed, read_by_format(request, format, length));
    auto content = build_content(std::move(parsed.document), std::move(parsed.members));
    if (before && file_identity(request, format) == before) share_content(*before, content);
    return std::make_unique<QpcrDataset>(request, format, length, std::move(content));
}

core::Result<std::unique_ptr<QpcrDataset>> load_document(const core::FormatRegistry& registry,
                                                         const std::string& path) {
    TW_TRY(detected, core::session::detect_path(registry.formats(), path));
    const std::string_view id = detected.match.format;
    const core::OpenRequest request{path, core::LocalFs::shared()};
    if (id == "qpcr-results-export") return open_dataset(request, "qpcr-results-export");
    if (id == "rdml" || id == "rotor-gene-rex" || id == "roche-lightcycler-ixo" ||
        id == "applied-biosystems-eds") {
        TW_TRY(source, core::source::open_input(request));
        std::array<std::uint8_t, kRootTestBytes> head{};
        auto got = source->read_at(0, head);
        if (!got) return core::fail(io(request, std::move(got).error()));
        const auto bytes = std::span<const std::uint8_t>(head).first(*got);
        std::string_view chosen = "rdml";
        if (core::source::is_zip_magic(bytes)) {
            TW_TRY(archive, core::zip::ZipArchive::open(*request.fs, path, "rdml"));
            bool eds = false;
            bool workbook = false;
            for (const auto& member : archive.members()) {
                const auto name = core::zip::normalize_name(member.name);
                eds = eds || name == "setup/plate_setup.json" ||
                      name == "primary/analysis_result.json" ||
                      name == "primary/multicomponent_data.json" ||
                      name == "apldbio/sds/multicomponent_data.txt" ||
                      name == "apldbio/sds/experiment.xml" || name == "apldbio/sds/plate_setup.xml";
                workbook = workbook || name == "xl/workbook.xml";
            }
            if (eds) {
                chosen = "applied-biosystems-eds";
            } else if (workbook) {
                chosen = "qpcr-results-export";
            }
        } else if (bytes.size() >= 8 &&
                   std::equal(
                       bytes.begin(), bytes.begin() + 8,
                       std::array<std::uint8_t, 8>{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}
                           .begin())) {
            chosen = "qpcr-results-export";
        } else {
            const auto text = core::zip::decode_text(bytes);
            if (text.find("<RexHeader>") != std::string::npos) {
                chosen = "rotor-gene-rex";
            } else if (text.find("signature=\"IXOS\"") != std::string::npos) {
                chosen = "roche-lightcycler-ixo";
            } else {
                auto loaded = results::load_rows(bytes);
                if (loaded && results::export_vendor(*loaded)) chosen = "qpcr-results-export";
            }
        }
        return open_dataset(request, chosen);
    }
    TW_TRY(opened, detected.format->open_path(path));
    opened.reset();
    return core::fail(core::error::unsupported_error(
        fmt::format("qPCR analysis of a {} file", id),
        "qPCR analysis reads real-time PCR files: RDML (.rdml, LightCycler 96 .lc96p), Applied "
        "Biosystems (.eds), Rotor-Gene (.rex), LightCycler 480 (.ixo), and the results exports of "
        "Applied Biosystems and Bio-Rad CFX software. Use `info` to see what this file holds.",
        "qpcr"));
}

} // namespace tarnwhistle::qpcr::dataset
