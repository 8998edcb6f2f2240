#include "tiff/dataset_check.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include <fmt/format.h>

#include "codecs/jpeg.hpp"
#include "core/saturating.hpp"
#include "tiff/chunk.hpp"
#include "tiff/ome_parse.hpp"
#include "tiff/sample_type.hpp"
#include "tiff/tags.hpp"

namespace tarnwhistle::tiff::check {
namespace {

using core::Severity;

constexpr std::uint32_t kCapPerCode = 20;
constexpr std::uint64_t kJpegHeadBytes = 65'536;
constexpr std::array<std::uint16_t, 17> kPassCompressions{1,     5,     6,     8,     32773, 32946,
                                                          33003, 33004, 33005, 34712, 50000, 50001,
                                                          50002, 52546, 65000, 65001, 65002};

class Findings {
public:
    explicit Findings(core::CheckReport& report) : report_(report) {}

    // At most 20 findings per code, then one that says the rest were dropped.
    void push(Severity severity, std::string code, std::string message,
              std::optional<std::uint64_t> offset = std::nullopt) {
        std::uint32_t count = ++counts_[code];
        if (count > kCapPerCode + 1) return;
        if (count == kCapPerCode + 1) {
            message = fmt::format("further '{}' findings suppressed", code);
            severity = severity == Severity::Error ? Severity::Error : Severity::Warning;
            offset.reset();
        }
        if (severity == Severity::Error) report_.ok = false;
        report_.findings.push_back({severity, std::move(code), std::move(message), offset});
    }

private:
    core::CheckReport& report_;
    std::map<std::string, std::uint32_t> counts_;
};

struct PlaneTarget {
    std::uint32_t image = 0, c = 0, z = 0, t = 0;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> page;
};

std::string prefix_of(const TiffRecord& record, std::uint64_t file) {
    return file == 0 ? std::string() : fmt::format("'{}': ", record.files[file].name);
}

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) {
    return a / b + (a % b != 0);
}

void check_jpeg_page(const TiffContainer& container, const PageLayout& page, std::uint64_t scan,
                     const std::string& prefix, std::uint64_t index, Findings& findings) {
    std::optional<std::uint64_t> chunk;
    for (std::uint64_t k = 0; k < scan; ++k)
        if (page.chunk_offsets[k] != 0 && page.chunk_byte_counts[k] != 0) {
            chunk = k;
            break;
        }
    if (!chunk) return;
    std::uint64_t offset = page.chunk_offsets[*chunk];
    std::uint64_t left = container.file_len > offset ? container.file_len - offset : 0;
    std::uint64_t length = std::min({page.chunk_byte_counts[*chunk], left, kJpegHeadBytes});
    auto outcome = [&]() -> core::Result<decode::ColourTransform> {
        TW_TRY(bytes, container::read_bytes_at(container.reader, offset, length));
        std::optional<codecs::ByteSpan> tables;
        if (page.jpeg_tables) tables = codecs::ByteSpan(*page.jpeg_tables);
        auto header =
            codecs::jpeg12::read_jpeg_header(codecs::ByteSpan(bytes.data(), bytes.size()), tables);
        if (!header) return core::fail(core::error::corrupt_error("tiff", header.error().text()));
        return decode::jpeg_colour_transform(page.planar_configuration, page.photometric,
                                             header->component_ids.size(), header->component_ids,
                                             header->jfif, header->adobe_transform);
    }();
    if (!outcome) {
        bool unsupported = outcome.error().kind() == core::ErrorKind::Unsupported;
        findings.push(unsupported ? Severity::Warning : Severity::Error,
                      unsupported ? "unsupported_samples" : "bad_chunk",
                      fmt::format("{}page {}: {}", prefix, index,
                                  core::error::display_error(outcome.error())));
        return;
    }
    if (outcome->colour_ambiguous)
        findings.push(Severity::Warning, "jpeg_colour_ambiguous",
                      fmt::format("{}page {}: photometric RGB, but the JPEG stream's Adobe segment "
                                  "declares YCbCr; decoded as RGB (as tifffile/libtiff do), "
                                  "colours may be wrong",
                                  prefix, index));
}

void check_page(const TiffRecord& record, std::uint64_t file, std::uint64_t index,
                Findings& findings) {
    const TiffContainer& container = *record.files[file].container;
    std::string prefix = prefix_of(record, file);
    auto layout = files::page_layout_of(record.files, record.adjustments(), file, index);
    if (!layout) {
        findings.push(
            Severity::Error, "bad_page",
            fmt::format("{}page {}: {}", prefix, index, core::error::display_error(layout.error())),
            container.ifds[index].offset);
        return;
    }
    const PageLayout& page = *layout;
    std::uint64_t planes = page.planar_configuration == 2 ? page.samples_per_pixel : 1;
    std::uint64_t expected = planes *
                             ceil_div(page.width, std::max<std::uint32_t>(page.chunk_width, 1)) *
                             ceil_div(page.height, std::max<std::uint32_t>(page.chunk_height, 1));
    std::uint64_t a = page.chunk_offsets.size(), b = page.chunk_byte_counts.size();
    std::uint64_t scan = std::min(a, b);
    if (scan < expected)
        findings.push(Severity::Error, "missing_chunks",
                      fmt::format("{}page {}: geometry needs {} strips/tiles but the page lists {} "
                                  "offsets and {} byte counts",
                                  prefix, index, expected, a, b));
    std::uint64_t past_end = 0, sparse = 0;
    std::optional<std::uint64_t> first_past_end;
    for (std::uint64_t k = 0; k < scan; ++k) {
        std::uint64_t offset = page.chunk_offsets[k], count = page.chunk_byte_counts[k];
        if (offset == 0 || count == 0) {
            ++sparse;
            continue;
        }
        if (offset > container.file_len || count > container.file_len - offset) {
            ++past_end;
            if (!first_past_end) first_past_end = offset;
        }
    }
    if (past_end > 0)
        findings.push(
            Severity::Error, "truncated",
            fmt::format("{}page {}: {} of {} strips/tiles extend past the end of the file "
                        "({} bytes); pixel data is missing",
                        prefix, index, past_end, a, container.file_len),
            first_past_end);
    if (sparse > 0)
        findings.push(Severity::Info, "sparse_chunks",
                      fmt::format("{}page {}: {} strips/tiles were never written (read as zeros)",
                                  prefix, index, sparse));
    if (auto type = decode::sample_type(page); !type) {
        findings.push(
            Severity::Warning, "unsupported_samples",
            fmt::format("{}page {}: {}", prefix, index, core::error::display_error(type.error())));
        return;
    }
    if (std::find(kPassCompressions.begin(), kPassCompressions.end(), page.compression) !=
        kPassCompressions.end())
        return;
    if (page.compression == 7) {
        check_jpeg_page(container, page, scan, prefix, index, findings);
        return;
    }
    findings.push(Severity::Warning, "unsupported_compression",
                  fmt::format("{}page {}: compression {} ({}) is not decoded; the structure is "
                              "valid",
                              prefix, index, page.compression,
                              decode::compression_name(page.compression)));
}

std::vector<PlaneTarget> plane_targets(const TiffRecord& record) {
    std::vector<PlaneTarget> targets;
    for (std::uint32_t i = 0; i < record.images.size(); ++i) {
        const auto& image = record.images[i];
        const auto& info = image.info;
        for (std::uint32_t t = 0; t < info.size_t; ++t)
            for (std::uint32_t z = 0; z < info.size_z; ++z)
                for (std::uint32_t c = 0; c < info.size_c; ++c) {
                    PlaneTarget target{i, c, z, t, std::nullopt};
                    std::uint64_t at =
                        c + std::uint64_t{info.size_c} * (z + std::uint64_t{info.size_z} * t);
                    if (at < image.pages.size()) {
                        const PlaneRef& ref = image.pages[at];
                        if (const auto* page = std::get_if<PageRef>(&ref))
                            target.page = {page->file, page->ifd};
                        else if (const auto* stack = std::get_if<ContiguousPlaneRef>(&ref))
                            target.page = {stack->file, 0};
                        else if (const auto* plane = std::get_if<FilePlaneRef>(&ref))
                            target.page = {plane->file, plane->plane};
                    }
                    targets.push_back(target);
                }
    }
    return targets;
}

// A member whose own OME-XML carries another UUID than the one the set refers to it by.
void check_uuids(const TiffRecord& record, const std::set<std::uint64_t>& failed,
                 Findings& findings) {
    for (std::uint64_t i = 0; i < record.files.size(); ++i) {
        const MemberFile& member = record.files[i];
        if (member.metadata_only || failed.count(i) || !member.uuid || !member.container ||
            member.container->ifds.empty())
            continue;
        const IfdEntry* description = member.container->ifds.front().entry(tags::kImageDescription);
        const std::string* text = description ? description->value.as_text() : nullptr;
        if (!text) continue;
        auto doc = ome::parse_ome_xml(*text);
        if (!doc || !doc->uuid || *doc->uuid == *member.uuid) continue;
        findings.push(Severity::Warning, "uuid_mismatch",
                      fmt::format("'{}' carries UUID {} but is referenced as {}", member.name,
                                  *doc->uuid, *member.uuid));
    }
}

} // namespace

core::CheckReport check_dataset(TiffRecord& record) {
    core::CheckReport report;
    report.path = record.path;
    report.format = "tiff";
    report.checks_performed = {
        "TIFF/BigTIFF header: byte order, version 42/43, first IFD offset",
        "IFD chain: every directory lies inside the file, no loops, chain terminates",
        "every out-of-line field value lies inside the file",
        "every page: dimensions, sample layout, and strip/tile count match its geometry",
        "every strip/tile (offset + byte count) lies inside the file",
        "every (c, z, t) plane of every image maps to an existing page",
        "every JPEG page: the photometric tag and the first tile's JFIF/Adobe markers form a "
        "colour coding the decoder handles"};
    if (record.flavour == TiffFlavour::OmeTiff || record.flavour == TiffFlavour::OmeCompanion)
        report.checks_performed.emplace_back(
            "OME TiffData: referenced files exist and are TIFFs, IFD indices exist, UUIDs agree");
    Findings findings(report);

    auto targets = plane_targets(record);
    std::set<std::uint64_t> files;
    for (const auto& target : targets)
        if (target.page && target.page->first < record.files.size())
            files.insert(target.page->first);
    if (!record.files.empty() && !record.files.front().metadata_only) files.insert(0);

    std::set<std::uint64_t> failed;
    for (std::uint64_t file : files) {
        auto opened = files::open_member_file(record.files[file], *record.fs);
        if (opened) continue;
        failed.insert(file);
        std::string text = core::error::display_error(opened.error());
        bool missing = opened.error().kind() == core::ErrorKind::Corrupt &&
                       text.find("missing") != std::string::npos;
        findings.push(Severity::Error, missing ? "missing_file" : "unreadable_file",
                      fmt::format("'{}': {}", record.files[file].name, text));
    }
    for (std::uint64_t file : files) {
        if (failed.count(file) || !record.files[file].container) continue;
        const TiffContainer& container = *record.files[file].container;
        for (const auto& issue : container.issues)
            findings.push(Severity::Error, std::string(issue.check),
                          prefix_of(record, file) + issue.message, issue.offset);
        for (std::uint64_t d = 0; d < container.ifds.size(); ++d)
            check_page(record, file, d, findings);
    }
    std::map<std::uint32_t, std::uint64_t> unmapped;
    for (const auto& target : targets) {
        if (!target.page) {
            ++unmapped[target.image];
            continue;
        }
        auto [file, ifd] = *target.page;
        if (file >= record.files.size() || failed.count(file)) continue;
        const auto& member = record.files[file];
        std::uint64_t n = member.container ? member.container->ifds.size() : 0;
        if (ifd >= n)
            findings.push(Severity::Error, "bad_tiffdata",
                          fmt::format("image {} plane c={} z={} t={} refers to IFD {} of '{}', "
                                      "which has {} IFDs",
                                      target.image, target.c, target.z, target.t, ifd, member.name,
                                      n));
    }
    for (auto [image, count] : unmapped)
        findings.push(Severity::Error, "missing_planes",
                      fmt::format("image {}: {} plane(s) are not mapped to any IFD", image, count));
    if (record.flavour == TiffFlavour::OmeTiff || record.flavour == TiffFlavour::OmeCompanion)
        check_uuids(record, failed, findings);
    for (const auto& note : record.notes)
        if (note.find("acquisition stopped early") != std::string::npos)
            findings.push(Severity::Warning, "short_acquisition", note);
    return report;
}

} // namespace tarnwhistle::tiff::check
