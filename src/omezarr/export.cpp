#include "omezarr/export.hpp"

#include <atomic>
#include <sys/stat.h>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/output/staged_directory.hpp"
#include "core/plate/plate_summary.hpp"
#include "core/source/lossy_utf8.hpp"
#include "omezarr/level_arrays.hpp"
#include "omezarr/plan.hpp"
#include "omezarr/plane_writer.hpp"
#include "omezarr/pyramid_writer.hpp"
#include "omezarr/readback.hpp"

namespace tarnwhistle::omezarr::lib {
namespace {

namespace fs = std::filesystem;

std::atomic<BeforeVerifyHook> before_verify{nullptr};

core::Result<void> check_options(const ExportOptions& options) {
    if (options.chunk == 0) {
        return tl::unexpected(core::error::usage_error("chunk size must be at least 1"));
    }
    if (options.levels && *options.levels == 0) {
        return tl::unexpected(
            core::error::usage_error("levels must be at least 1 (1 = full resolution only)"));
    }
    if (options.compression == Compression::Lzw) {
        return zarr_array_builder({1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, core::PixelType::Uint8,
                                  options.compression)
            .map([](auto&&) {});
    }
    return {};
}

fs::path canonical_or_given(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::canonical(p, ec);
    return ec ? p : c;
}

bool leads(const fs::path& folder, const fs::path& inner) {
    auto f = folder.begin();
    auto i = inner.begin();
    for (; f != folder.end(); ++f, ++i)
        if (i == inner.end() || *i != *f) return false;
    return true;
}

bool holds_zarr_json(const fs::path& dir) {
    struct stat st {};
    return ::lstat((dir / "zarr.json").c_str(), &st) == 0;
}

// What may stand at the output to be replaced: a regular file, or a directory with zarr.json.
core::Result<void> replaceable(const fs::path& output, const std::string& shown) {
    struct stat st {};
    if (::stat(output.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !holds_zarr_json(output)) {
        return tl::unexpected(core::error::usage_error(fmt::format(
            "{} is a directory that is not a Zarr v3 store (no zarr.json); refusing to replace it",
            shown)));
    }
    return {};
}

core::Result<void> check_output(const std::string& input, const fs::path& output,
                                const std::string& shown, bool overwrite) {
    struct stat st {};
    if (::stat(output.c_str(), &st) != 0) return {};
    const fs::path in = canonical_or_given(input);
    const fs::path out = canonical_or_given(output);
    if (in == out || leads(out, in)) {
        return tl::unexpected(core::error::usage_error(
            fmt::format("{} contains the input file; raw files are never modified", shown)));
    }
    if (!overwrite) {
        return tl::unexpected(core::error::usage_error(
            fmt::format("{} exists; pass --overwrite to replace it", shown)));
    }
    return replaceable(output, shown);
}

} // namespace

std::uint64_t directory_size(const fs::path& path) {
    std::uint64_t total = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
    if (ec) return 0;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            total += static_cast<std::uint64_t>(st.st_size);
        }
    }
    return total;
}

void set_before_verify_hook(BeforeVerifyHook hook) {
    before_verify.store(hook);
}

core::Result<ExportReport> export_ome_zarr(core::Dataset& dataset, const std::string& input,
                                           const std::string& output, const ExportOptions& options,
                                           const ExportHooks& hooks) {
    TW_CHECK(check_options(options));
    const fs::path out_path(output);
    const std::string shown = core::source::lossy_utf8(output);
    TW_CHECK(check_output(input, out_path, shown, options.overwrite));
    TW_TRY(info, dataset.info());
    if (info.images.empty()) {
        return tl::unexpected(ometiff::no_images_error(info.notes, "ome-zarr export"));
    }
    std::optional<core::PlateSummary> plate = dataset.plate_layout();
    if (!plate) plate = core::plate::build_plate_summary(info.images);
    TW_TRY(plan, build_plan(info, plate, dataset, options));
    // Every refusal comes before the first byte is written: sample types are checked here.
    bool pyramid = false;
    for (const auto& e : plan.images) {
        TW_CHECK(zarr_array_builder({1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, e.image->pixel_type,
                                    options.compression)
                     .map([](auto&&) {}));
        pyramid = pyramid || needs_pyramid_writer(*e.image, options);
    }
    // Levels, regions and mean-pyramid sizes are refused before the temporary store exists.
    if (pyramid) TW_CHECK(tiled::plan_levels(plan, options).map([](auto&&) {}));

    core::output::OutputRules rules{{input}, options.overwrite};
    for (const auto& member : dataset.member_files())
        rules.inputs.emplace_back(member);
    TW_TRY(staged, core::output::StagedDirectory::create(out_path, shown, rules));
    const bool keep = core::output::keep_partial_requested();
    core::Result<PlaneOutcome> written = PlaneOutcome{};
    std::vector<ometiff::ExportResolution> resolutions;
    if (pyramid) {
        auto blocks = tiled::write_pyramid(dataset, info, plan, staged.temp_path(), options, hooks,
                                           plate, before_verify.load());
        if (blocks) {
            written->planes_written = blocks->planes_written;
            written->ome_xml_bytes = blocks->ome_xml_bytes;
            resolutions = std::move(blocks->resolutions);
        } else {
            written = tl::unexpected(std::move(blocks).error());
        }
    } else {
        written = write_planes(dataset, info, plan, staged.temp_path(), options, hooks, plate);
        if (written) {
            if (const auto hook = before_verify.load()) hook(staged.temp_path());
            written = verify_planes(staged.temp_path(), plan, std::move(*written));
        }
    }
    if (!written) {
        staged.discard(keep);
        return tl::unexpected(std::move(written).error());
    }
    ExportReport report;
    report.bytes_written = directory_size(staged.temp_path());
    TW_CHECK(staged.commit([&](const fs::path& p) { return replaceable(p, shown); }));
    report.input = input;
    report.output = shown;
    report.images_written = static_cast<std::uint32_t>(plan.images.size());
    report.planes_written = written->planes_written;
    report.verified = true;
    report.codec = options.compression;
    report.ome_xml_bytes = written->ome_xml_bytes;
    if (plan.plate) report.layout = "plate";
    report.images_skipped = plan.skipped;
    report.resolutions = std::move(resolutions);
    return report;
}

} // namespace tarnwhistle::omezarr::lib
