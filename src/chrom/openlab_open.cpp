#include "chrom/openlab_open.hpp"

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/source/lossy_utf8.hpp"
#include "core/source/paths.hpp"
#include "core/zip/archive.hpp"

namespace tarnwhistle::chrom::openlab_dataset {

namespace {

constexpr std::string_view kFormat = "openlab-cds";

std::string file_name(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last == "." || last == ".." || last == "/") return {};
    return core::source::lossy_utf8(last);
}

core::Error missing_member(std::string_view path, std::string_view member, std::string_view what) {
    return core::error::corrupt_error(
        kFormat,
        fmt::format("{}: no {} member (not an OpenLab CDS {})", file_name(path), member, what));
}

core::Result<void> read_container(const core::Fs& fs, const std::string& path,
                                  OpenLabDataset& out) {
    TW_TRY(archive, core::zip::ZipArchive::open(fs, path, kFormat));
    OpenLabInjection& inj = out.injection;
    inj.container_path = path;
    inj.container_length = archive.file_length();
    for (const core::zip::ZipMember& m : archive.members())
        inj.members.push_back({m.name, m.uncompressed_size, m.compressed_size, m.method});
    if (auto types = archive.read_text("[Content_Types].xml"); types && *types)
        inj.content_types = std::move(**types);
    TW_TRY(manifest_text, archive.read_text("injection.acmd"));
    if (!manifest_text)
        return core::fail(missing_member(path, "injection.acmd", "injection container"));
    auto manifest = parse_manifest(*manifest_text);
    if (!manifest)
        return core::fail(
            core::error::corrupt_error(kFormat, "injection.acmd: " + manifest.error()));
    inj.manifest_text = std::move(*manifest_text);
    TW_TRY(parts, build_parts(*manifest, archive));
    inj.manifest = std::move(*manifest);
    inj.parts = std::move(parts.parts);
    inj.spectra = std::move(parts.spectra);
    for (std::string& note : parts.notes)
        out.notes.push_back(std::move(note));
    return {};
}

core::Result<void> read_results(const core::Fs& fs, const std::string& path, OpenLabDataset& out) {
    TW_TRY(archive, core::zip::ZipArchive::open(fs, path, kFormat));
    out.result_length = archive.file_length();
    TW_TRY(text, archive.read_text("Base/InjectionACAML"));
    if (!text) return core::fail(missing_member(path, "Base/InjectionACAML", "result package"));
    auto doc = parse_acaml(*text);
    if (!doc)
        return core::fail(
            core::error::corrupt_error(kFormat, "Base/InjectionACAML: " + doc.error()));
    out.acaml = std::move(*doc);
    out.acaml_text = std::move(*text);
    out.result_path = path;
    return {};
}

} // namespace

core::Result<OpenLabDataset> open_package(const core::OpenRequest& request, SequenceCache* cache) {
    const core::Fs& fs = *request.fs;
    auto meta = fs.metadata(request.path);
    if (!meta) return core::fail(core::error::io_error(request.path, std::move(meta).error()));
    if (meta->is_dir) return core::fail(result_set_refusal(fs, request.path));
    const bool opened_results = core::source::has_extension(request.path, {"rx"});
    std::optional<std::string> container, results;
    if (opened_results) {
        results = request.path;
        container = find_sibling(fs, request.path, "dx");
    } else {
        container = request.path;
        results = find_sibling(fs, request.path, "rx");
    }
    OpenLabDataset out;
    out.path = request.path;
    out.fs = request.fs;
    if (container) {
        TW_CHECK(read_container(fs, *container, out));
        if (opened_results)
            out.notes.push_back(fmt::format("opened together with its injection container {}",
                                            file_name(*container)));
    }
    if (results) {
        if (auto read = read_results(fs, *results, out); !read) {
            if (!container || opened_results) return core::fail(std::move(read).error());
            // The injection itself opened: its unreadable results are reported, not fatal.
            out.result_error = core::error::display_error(read.error());
        }
    }
    const auto found =
        find_sequence(fs, request.path, container ? file_name(*container) : "",
                      out.acaml ? out.acaml->injection_id : std::nullopt, out.notes, cache);
    std::optional<std::vector<AcamlSignal>> sequence_signals;
    if (found) {
        out.sequence_path = found->path;
        out.sequence = found->document;
        sequence_signals = found->document.measurements[found->measurement].signals;
    }
    if (out.acaml) {
        auto [rows, code] = associate(*out.acaml, out.injection.parts, sequence_signals);
        out.peak_rows = std::move(rows);
        out.association = code;
    }
    return out;
}

} // namespace tarnwhistle::chrom::openlab_dataset
