#include "mzml/format.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/source/capped_read.hpp"
#include "core/source/gzip_source.hpp"
#include "core/source/local_fs.hpp"
#include "core/source/lossy_utf8.hpp"
#include "core/source/mem_fs.hpp"
#include "mzml/container_dataset.hpp"
#include "mzml/corpus_rows.hpp"
#include "mzml/dataset.hpp"
#include "mzml/summary.hpp"

namespace tarnwhistle::mzml {
namespace {

using core::DetectConfidence;
using core::FormatMatch;

constexpr std::size_t kSniffBytes = 8192;
constexpr std::uint64_t kGzipSniffCap = 16384;

// Length of the Unicode white space character at the start of `s`, 0 when there is none.
std::size_t white_space_at(std::string_view s) {
    if (s.empty()) return 0;
    const auto c = static_cast<unsigned char>(s[0]);
    if (c == 0x20 || (c >= 0x09 && c <= 0x0D)) return 1;
    if (s.starts_with("\xC2\x85") || s.starts_with("\xC2\xA0")) return 2;
    if (s.starts_with("\xE1\x9A\x80") || s.starts_with("\xE2\x80\xA8") ||
        s.starts_with("\xE2\x80\xA9") || s.starts_with("\xE2\x80\xAF") ||
        s.starts_with("\xE2\x81\x9F") || s.starts_with("\xE3\x80\x80"))
        return 3;
    if (s.size() >= 3 && s.starts_with("\xE2\x80") && static_cast<unsigned char>(s[2]) >= 0x80 &&
        static_cast<unsigned char>(s[2]) <= 0x8A)
        return 3;
    return 0;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string last_component(std::string_view name) {
    const auto slash = name.find_last_of("/\\");
    return core::source::lossy_utf8(slash == std::string_view::npos ? name
                                                                    : name.substr(slash + 1));
}

std::string extension_of(std::string_view name) {
    const auto last = last_component(name);
    const auto dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return lower_ascii(std::string_view(last).substr(dot + 1));
}

std::optional<FormatMatch> gzip_root_element_is(std::span<const std::uint8_t> inflated,
                                                std::string_view name,
                                                const std::vector<std::string_view>& names,
                                                std::string_view ext, std::string_view format) {
    if (root_element_is(inflated, names))
        return FormatMatch{format, DetectConfidence::Definite, std::string("gzip-compressed")};
    const auto lower = lower_ascii(last_component(name));
    const auto suffix = fmt::format(".{}.gz", ext);
    if (lower.size() > suffix.size() - 0 && lower.ends_with(suffix))
        return FormatMatch{
            format, DetectConfidence::ExtensionOnly,
            fmt::format("gzip-compressed .{}.gz, but the decompressed start is not the expected "
                        "root element",
                        ext)};
    return std::nullopt;
}

class MzmlFormat final : public core::Format {
public:
    core::FormatDescriptor info() const override { return mzml_descriptor(); }
    std::optional<FormatMatch> sniff(std::span<const std::uint8_t> head,
                                     std::string_view name) const override {
        return mzml::detect(head, name);
    }
    std::optional<FormatMatch> detect(std::span<const std::uint8_t> head,
                                      const core::OpenRequest& request) const override {
        return mzml::detect(head, request.path);
    }
    core::Result<core::DatasetPtr> open(const core::OpenRequest& request) const override {
        return mzml::open(request);
    }
    const core::FormatSpec* spec() const override {
        static const core::FormatSpec spec{"mzml", mzml_corpus_rows(), &summarise_mzml_family, 0,
                                           core::ReaderConfidence::High};
        return &spec;
    }
};

bool source_is_gzip(const core::OpenRequest& request) {
    auto source = core::source::open_input(request);
    if (!source) return false;
    std::uint8_t magic[3] = {};
    auto read = (*source)->read_exact_at(0, magic);
    return read && magic[0] == 0x1F && magic[1] == 0x8B && magic[2] == 0x08;
}

core::Result<core::DatasetPtr> open_gzip_document(const core::OpenRequest& request) {
    auto input = request.fs->open(request.path);
    if (!input) return core::fail(core::error::io_error(request.path, input.error()));
    std::string inner = last_component(request.path);
    if (inner.empty()) inner = "data";
    if (lower_ascii(inner).ends_with(".gz") && inner.size() > 3) inner.resize(inner.size() - 3);
    TW_TRY(gz, core::gzip::open_gzip(*input, inner, "mzml"));
    const auto summary = gz->summary();
    const auto inner_name = core::source::normalize_path(inner);
    auto fs = std::make_shared<core::MemFs>(
        std::map<std::string, core::SourcePtr>{{inner_name, core::SourcePtr(gz)}});
    TW_TRY(doc, index_document(fs, inner_name));
    ContainerFacts facts;
    facts.name = request.path;
    facts.size = summary.compressed_len;
    facts.facts_key = "compression";
    facts.notes.push_back(fmt::format(
        "gzip-compressed: {} bytes decompress to {}; the file was decompressed once at open (byte "
        "offsets in this output refer to the decompressed document)",
        summary.compressed_len, summary.decompressed_len));
    if (summary.problem) facts.notes.push_back(fmt::format("gzip: {}", *summary.problem));
    facts.checks.push_back(fmt::format(
        "decompressed the gzip container ({} member(s)) and verified each member's CRC-32 and "
        "length",
        summary.members));
    if (summary.problem) {
        core::Finding finding;
        finding.message = *summary.problem;
        if (summary.problem->find("not gzip data") != std::string::npos) {
            finding.severity = core::Severity::Warning;
            finding.code = "gzip_trailing_data";
        } else if (summary.problem->find("truncated") != std::string::npos) {
            finding.severity = core::Severity::Error;
            finding.code = "gzip_truncated";
        } else {
            finding.severity = core::Severity::Error;
            finding.code = "gzip_corrupt";
        }
        facts.findings.push_back(std::move(finding));
    }
    core::json::Object o;
    o.push_back("container", "gzip");
    o.push_back("members", static_cast<std::uint64_t>(summary.members));
    o.push_back("compressed_bytes", summary.compressed_len);
    o.push_back("decompressed_bytes", summary.decompressed_len);
    o.push_back("restart_points", static_cast<std::uint64_t>(gz->checkpoint_list().size()));
    if (summary.header.name) o.push_back("original_name", *summary.header.name);
    if (summary.problem) o.push_back("problem", *summary.problem);
    facts.facts = core::JsonValue(std::move(o));
    return core::DatasetPtr(std::make_unique<ContainerDataset>(
        std::move(facts), std::make_unique<MzmlDataset>(std::move(doc))));
}

} // namespace

core::FormatDescriptor mzml_descriptor() {
    core::FormatDescriptor d;
    d.id = "mzml";
    d.name = "mzML (HUPO-PSI)";
    d.vendor = "HUPO-PSI open standard (converted from any vendor)";
    d.extensions = {"mzml", "mzml.gz"};
    d.family = "mass-spectrometry";
    d.can_read = true;
    d.can_write = true;
    d.confidence = core::ReaderConfidence::High;
    d.known_gaps = {
        "Arrays other than m/z, intensity and chromatogram time/intensity (ion mobility, charge, "
        "noise, ...) are listed but not returned",
        "Byte-shuffled and dictionary zstd, and the truncation+prediction encodings "
        "(MS:1003089/1003090) are recognised but not decoded (exit 6)",
        "gzip-compressed files (.mzML.gz) are decompressed once at every open (restart points are "
        "kept in memory, not saved): `info` costs about two decompressions of the file; mzMLb is "
        "its own format id (mzmlb)",
        "Only the first scan of a spectrum and the last precursor are normalized; the rest stay in "
        "the element tree"};
    return d;
}

core::FormatDescriptor imzml_descriptor() {
    core::FormatDescriptor d;
    d.id = "imzml";
    d.name = "imzML (mass spectrometry imaging)";
    d.vendor = "imzML open standard (converted from any vendor)";
    d.extensions = {"imzml", "ibd"};
    d.family = "mass-spectrometry";
    d.can_read = true;
    d.can_write = false;
    d.confidence = core::ReaderConfidence::High;
    d.known_gaps = {
        "Pixels are exposed as spectra with `extra.position`; no ion images are rendered",
        "The .ibd MD5 (IMS:1000090) is not verified; its SHA-1 (IMS:1000091) and UUID "
        "are"};
    return d;
}

bool root_element_is(std::span<const std::uint8_t> head,
                     const std::vector<std::string_view>& names) {
    const auto bytes = head.first(std::min(head.size(), kSniffBytes));
    const std::string text = core::source::lossy_utf8(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    std::string_view rest = text;
    while (rest.starts_with("\xEF\xBB\xBF"))
        rest.remove_prefix(3);
    while (true) {
        while (auto n = white_space_at(rest))
            rest.remove_prefix(n);
        if (rest.empty()) return false;
        if (rest.starts_with("<?")) {
            const auto end = rest.find("?>", 2);
            if (end == std::string_view::npos) return false;
            rest.remove_prefix(end + 2);
        } else if (rest.starts_with("<!--")) {
            const auto end = rest.find("-->", 4);
            if (end == std::string_view::npos) return false;
            rest.remove_prefix(end + 3);
        } else {
            break;
        }
    }
    if (!rest.starts_with('<')) return false;
    rest.remove_prefix(1);
    std::size_t end = 0;
    while (end < rest.size() && rest[end] != '/' && rest[end] != '>' &&
           white_space_at(rest.substr(end)) == 0)
        ++end;
    auto element = rest.substr(0, end);
    if (const auto colon = element.rfind(':'); colon != std::string_view::npos)
        element.remove_prefix(colon + 1);
    return std::find(names.begin(), names.end(), element) != names.end();
}

std::optional<FormatMatch> detect(std::span<const std::uint8_t> head, std::string_view name) {
    const auto ext = extension_of(name);
    if (ext == "imzml") return std::nullopt;
    const std::vector<std::string_view> roots{"mzML", "indexedmzML"};
    if (head.size() >= 3 && head[0] == 0x1F && head[1] == 0x8B && head[2] == 0x08) {
        if (auto inflated = core::source::gzip_decompress_all(head, kGzipSniffCap))
            return gzip_root_element_is(inflated->span(), name, roots, "mzml", "mzml");
    }
    if (root_element_is(head, roots)) return FormatMatch{"mzml", DetectConfidence::Definite, {}};
    if (ext == "mzml" && !head.empty())
        return FormatMatch{"mzml", DetectConfidence::ExtensionOnly,
                           std::string("mzML extension but the root element is not "
                                       "<mzML>/<indexedmzML>")};
    return std::nullopt;
}

core::Result<core::DatasetPtr> open(const core::OpenRequest& request) {
    if (source_is_gzip(request)) return open_gzip_document(request);
    TW_TRY(doc, index_document(request.fs, request.path));
    return core::DatasetPtr(std::make_unique<MzmlDataset>(std::move(doc)));
}

core::FormatPtr mzml_format() {
    return std::make_shared<MzmlFormat>();
}

} // namespace tarnwhistle::mzml
