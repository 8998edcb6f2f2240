// The OME-TIFF export entry and its strip layout.
#include "ometiff/export.hpp"

#include <algorithm>
#include <atomic>
#include <set>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/json/writer.hpp"
#include "core/output/buffered_file.hpp"
#include "core/output/placement.hpp"
#include "core/region/plane_limit.hpp"
#include "core/region/selection.hpp"
#include "core/source/lossy_utf8.hpp"
#include "ometiff/format_id.hpp"
#include "ometiff/omexml.hpp"
#include "ometiff/readback.hpp"
#include "ometiff/strip_page.hpp"
#include "ometiff/tiled_export.hpp"

namespace tarnwhistle::ometiff {
namespace {

constexpr std::uint64_t kMaxPlanesPerImage = 16'777'216;
constexpr std::uint64_t kFourGiB = 4'294'967'296ull;
constexpr std::uint64_t kMaxVendorJson = 8'388'608;
constexpr std::string_view kCreator = "tarnwhistle 0.3.0";

std::atomic<BeforeVerifyHook> before_verify{nullptr};

std::uint64_t plane_bytes(const core::ImageInfo& image) {
    return static_cast<std::uint64_t>(image.size_x) * image.size_y *
           std::max<std::uint32_t>(image.samples_per_pixel, 1) *
           core::pixel_type_size(image.pixel_type);
}

std::vector<std::uint32_t> axis_values(std::uint32_t size, const core::region::PlaneSelection& sel,
                                       core::region::PlaneSelection::Axis axis) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < size; ++i) {
        if (sel.holds(axis, i)) {
            out.push_back(i);
        }
    }
    return out;
}

struct Selection {
    std::vector<ExportedImage> records{};
    std::vector<std::uint32_t> skipped{};
};

core::Result<Selection> choose_planes(const core::Dataset& dataset, const core::FileInfo& info,
                                      const ExportOptions& options) {
    using Axis = core::region::PlaneSelection::Axis;
    TW_TRY(selection, core::region::parse_selection(options.select));
    Selection out;
    out.skipped = select_images(dataset, info.images, options.image.has_value());
    const std::set<std::uint32_t> refused(out.skipped.begin(), out.skipped.end());
    std::uint64_t running = 0;
    for (const auto& image : info.images) {
        if (options.image && *options.image != image.index) continue;
        if (refused.count(image.index)) continue;
        if (!options.image) {
            const auto label = image.extra.find("label");
            if (label != image.extra.end() && label->second.as_bool() && *label->second.as_bool()) {
                continue;
            }
        }
        const std::uint64_t n =
            static_cast<std::uint64_t>(image.size_c) * image.size_z * image.size_t;
        if (n > kMaxPlanesPerImage) {
            return tl::unexpected(core::error::unsupported_error(
                fmt::format("an image declaring {} x {} x {} = {} planes", image.size_c,
                            image.size_z, image.size_t, n),
                fmt::format("More than {} planes per image is not exported; the header is "
                            "probably corrupt (run `tarnwhistle check`).",
                            kMaxPlanesPerImage),
                "ome-tiff"));
        }
        const auto cs = axis_values(image.size_c, selection, Axis::C);
        const auto zs = axis_values(image.size_z, selection, Axis::Z);
        const auto ts = axis_values(image.size_t, selection, Axis::T);
        if (cs.empty() || zs.empty() || ts.empty()) continue;
        ExportedImage record;
        record.planes.reserve(cs.size() * zs.size() * ts.size());
        for (const auto t : ts) {
            for (const auto z : zs) {
                for (const auto c : cs) {
                    record.planes.push_back({c, z, t});
                }
            }
        }
        record.channels = cs;
        if (auto meta = dataset.plane_metadata(image.index, false, core::kNoLimit)) {
            record.plane_metadata = std::move(meta->records);
        }
        record.image = &image;
        if (running > UINT32_MAX) {
            return tl::unexpected(core::error::usage_error(
                "the selection holds more pages than one OME-TIFF can index"));
        }
        record.first_ifd = static_cast<std::uint32_t>(running);
        record.size_c = static_cast<std::uint32_t>(cs.size());
        record.size_z = static_cast<std::uint32_t>(zs.size());
        record.size_t = static_cast<std::uint32_t>(ts.size());
        running += record.planes.size();
        out.records.push_back(std::move(record));
    }
    if (out.records.empty()) {
        return tl::unexpected(core::error::usage_error("selection matches no planes"));
    }
    return out;
}

bool wants_tiled(const std::vector<ExportedImage>& records, const ExportOptions& options) {
    if (options.region || options.level != 0) return true;
    if (options.pyramid == PyramidMode::Source || options.pyramid == PyramidMode::Mean) return true;
    for (const auto& r : records) {
        const bool huge = plane_bytes(*r.image) > kFourGiB;
        if (huge) return true;
        if (options.pyramid == PyramidMode::Auto &&
            core::info::resolution_levels(*r.image).size() > 1) {
            return true;
        }
    }
    return false;
}

struct StripResult {
    std::uint64_t pages = 0;
    std::vector<std::string> digests{};
};

core::Result<StripResult> export_strips(core::output::StagedOutput& staged,
                                        const std::vector<ExportedImage>& records,
                                        std::string_view format_id, core::Dataset& dataset,
                                        const ExportOptions& options, const std::string& ome_xml) {
    const std::string temp = staged.temp_path_text();
    core::output::BufferedFile file(staged.fd(), temp, 8192);
    TW_CHECK(file.write(bigtiff_header()));
    StripWriter writer;
    writer.file = &file;
    writer.temp_path = temp;
    writer.ome_xml = ome_xml;
    writer.compression = options.compression;
    std::uint64_t page_index = 0;
    for (const auto& record : records) {
        for (const auto& p : record.planes) {
            TW_TRY(plane, dataset.read_plane_level(record.image->index, {p.c, p.z, p.t}, 0));
            TW_TRY(page, prepare_strip_page(p, std::move(plane), format_id, options.compression));
            TW_CHECK(write_strip_page(page_index++, page, writer));
        }
    }
    TW_CHECK(file.flush());
    TW_CHECK(staged.finish_writing());
    return StripResult{writer.pages, std::move(writer.digests)};
}

core::Result<ExportReport> strip_layout(core::Dataset& dataset, const core::FileInfo& info,
                                        const Selection& selection, const ExportTarget& target,
                                        const core::output::OutputRules& rules,
                                        const ExportOptions& options) {
    std::uint64_t largest = 0;
    for (const auto& r : selection.records) {
        TW_TRY(bytes,
               core::region::checked_plane_bytes("ome-tiff", r.image->size_x, r.image->size_y,
                                                 static_cast<std::uint64_t>(std::max<std::uint32_t>(
                                                     r.image->samples_per_pixel, 1)) *
                                                     core::pixel_type_size(r.image->pixel_type)));
        largest = std::max(largest, bytes);
    }
    const auto renumbered = renumber_planes(selection.records);
    const auto vendor = options.embed_vendor ? vendor_json_text(dataset) : std::nullopt;
    auto xml = omexml::write_ome_xml(info, renumbered, kCreator, vendor, true);
    if (!xml) {
        return tl::unexpected(core::error::other_error(xml.error()));
    }
    TW_TRY(staged, core::output::StagedOutput::create(target.output, target.output_text, rules));
    auto written = export_strips(staged, selection.records, lasting_format_id(info.format.id),
                                 dataset, options, *xml);
    if (!written) {
        staged.discard(false);
        return tl::unexpected(std::move(written).error());
    }
    if (const auto hook = before_verify.load()) {
        hook(staged.temp_path());
    }
    auto read =
        collect_planes_parallel(staged.temp_path().native(), written->digests.size(), largest);
    if (!read) {
        staged.discard(core::output::keep_partial_requested());
        return tl::unexpected(std::move(read).error());
    }
    if (*read != written->digests) {
        const auto& w = written->digests;
        const std::uint64_t n =
            count_differing_digests(w, *read) +
            (w.size() > read->size() ? w.size() - read->size() : read->size() - w.size());
        staged.discard(false);
        return tl::unexpected(core::error::other_error(
            fmt::format("read-back verification failed: {} of {} planes differ after writing; "
                        "output discarded",
                        n, w.size())));
    }
    ExportReport report;
    report.bytes_written = staged.temp_size();
    TW_CHECK(staged.commit());
    report.input = target.input_path;
    report.output = target.output_text;
    report.images_written = static_cast<std::uint32_t>(selection.records.size());
    report.planes_written = written->pages;
    report.verified = true;
    report.codec = options.compression;
    report.ome_xml_bytes = xml->size();
    report.images_skipped = selection.skipped;
    return report;
}

} // namespace

core::Result<Compression> parse_compression(std::string_view text) {
    if (text == "none") return Compression::None;
    if (text == "deflate") return Compression::Deflate;
    if (text == "lzw") return Compression::Lzw;
    return tl::unexpected(core::error::usage_error(
        fmt::format("unknown compression '{}' (expected none, deflate or lzw)", text)));
}

core::Result<PyramidMode> parse_pyramid_mode(std::string_view text) {
    if (text == "auto") return PyramidMode::Auto;
    if (text == "none") return PyramidMode::None;
    if (text == "source") return PyramidMode::Source;
    if (text == "mean") return PyramidMode::Mean;
    return tl::unexpected(core::error::usage_error(
        fmt::format("unknown pyramid mode '{}' (expected auto, none, source or mean)", text)));
}

std::string_view pyramid_mode_name(PyramidMode mode) {
    switch (mode) {
    case PyramidMode::Auto:
        return "auto";
    case PyramidMode::None:
        return "none";
    case PyramidMode::Source:
        return "source";
    case PyramidMode::Mean:
        return "mean";
    }
    return "auto";
}

std::vector<std::uint32_t> select_images(const core::Dataset& dataset,
                                         const std::vector<core::ImageInfo>& images,
                                         bool image_given) {
    std::vector<std::uint32_t> refused;
    if (image_given) return refused;
    for (const auto& image : images) {
        if (dataset.image_refusal(image.index)) refused.push_back(image.index);
    }
    if (refused.size() == images.size()) refused.clear();
    return refused;
}

core::Error no_images_error(const std::vector<std::string>& notes, std::string_view format_id) {
    std::string what = "a file with no images";
    if (!notes.empty()) what += fmt::format(" ({})", notes.front());
    return core::error::unsupported_error(
        std::move(what),
        "The file holds metadata but no image planes, so there is nothing to export. "
        "`tarnwhistle info FILE` shows what it does hold.",
        format_id);
}

std::vector<ExportedImage> renumber_planes(const std::vector<ExportedImage>& images) {
    std::vector<ExportedImage> out = images;
    for (auto& record : out) {
        std::vector<std::uint32_t> zs;
        std::vector<std::uint32_t> ts;
        for (const auto& p : record.planes) {
            zs.push_back(p.z);
            ts.push_back(p.t);
        }
        std::sort(zs.begin(), zs.end());
        zs.erase(std::unique(zs.begin(), zs.end()), zs.end());
        std::sort(ts.begin(), ts.end());
        ts.erase(std::unique(ts.begin(), ts.end()), ts.end());
        const auto position = [](const std::vector<std::uint32_t>& list, std::uint32_t v) {
            const auto it = std::lower_bound(list.begin(), list.end(), v);
            return static_cast<std::uint32_t>(it - list.begin());
        };
        std::vector<PlaneCzt> renumbered;
        renumbered.reserve(record.planes.size());
        for (const auto& p : record.planes) {
            const auto c_it = std::find(record.channels.begin(), record.channels.end(), p.c);
            const std::uint32_t c =
                c_it == record.channels.end()
                    ? 0
                    : static_cast<std::uint32_t>(c_it - record.channels.begin());
            renumbered.push_back({c, position(zs, p.z), position(ts, p.t)});
        }
        record.source_planes.insert(record.source_planes.end(), record.planes.begin(),
                                    record.planes.end());
        record.planes = std::move(renumbered);
    }
    return out;
}

void set_before_verify_hook(BeforeVerifyHook hook) {
    before_verify.store(hook);
}

std::optional<std::string> vendor_json_text(const core::Dataset& dataset) {
    auto vendor = dataset.vendor();
    if (!vendor || vendor->is_null()) return std::nullopt;
    std::string text = core::json::to_text(*vendor);
    if (text.size() >= kMaxVendorJson) return std::nullopt;
    return text;
}

core::Result<ExportReport> export_ome_tiff(core::Dataset& dataset, const ExportTarget& target,
                                           const ExportOptions& options) {
    core::output::OutputRules rules{{target.input_path}, options.overwrite};
    for (const auto& member : dataset.member_files()) {
        rules.inputs.emplace_back(member);
    }
    TW_CHECK(core::output::check_output(target.output, target.output_text, rules));
    TW_TRY(info, dataset.info());
    if (info.images.empty()) {
        return tl::unexpected(no_images_error(info.notes, "ome-tiff"));
    }
    TW_TRY(selection, choose_planes(dataset, info, options));
    if (wants_tiled(selection.records, options)) {
        TW_TRY(report, export_tiled(dataset, info, selection.records, target, rules, options));
        report.images_skipped = selection.skipped;
        return report;
    }
    return strip_layout(dataset, info, selection, target, rules, options);
}

} // namespace tarnwhistle::ometiff
