#pragma once

// The OME-TIFF export: options, output rules, image and plane choice, the choice between the
// strip and the tiled layout, and the strip layout itself (write, read back, put in place).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dataset.hpp"
#include "core/info/resolution_level.hpp"
#include "core/plane.hpp"
#include "core/result.hpp"
#include "ometiff/export_options.hpp"
#include "ometiff/exported_image.hpp"
#include "ometiff/tiff_writer.hpp"

namespace tarnwhistle::ometiff {

struct ExportResolution {
    std::uint32_t image = 0;
    std::uint32_t source_level = 0;
    std::optional<core::Region> region{};
    PyramidMode pyramid = PyramidMode::None;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes{};
    std::vector<double> factors{};
};

struct ExportReport {
    std::string input{};
    std::string output{};
    std::string format = "ome-tiff";
    std::uint32_t images_written = 0;
    std::uint64_t planes_written = 0;
    std::uint64_t bytes_written = 0;
    bool verified = false;
    Compression codec = Compression::Deflate;
    std::uint64_t ome_xml_bytes = 0;
    std::vector<ExportResolution> resolutions{};
    std::vector<std::uint32_t> images_skipped{};
};

// Where the export reads from and writes to.
struct ExportTarget {
    std::string input_path{};       // the input as the caller opened it (reported as is)
    std::filesystem::path output{}; // the output path
    std::string output_text{};      // the output as the caller wrote it (invalid UTF-8 replaced)
};

[[nodiscard]] core::Result<ExportReport>
export_ome_tiff(core::Dataset& dataset, const ExportTarget& target, const ExportOptions& options);

// Images the data set refuses to deliver, in order; empty when an image was named or when every
// image is refused.
std::vector<std::uint32_t> select_images(const core::Dataset& dataset,
                                         const std::vector<core::ImageInfo>& images,
                                         bool image_given);
core::Error no_images_error(const std::vector<std::string>& notes, std::string_view format_id);

// Planes of each record in output coordinates, the former source planes appended.
std::vector<ExportedImage> renumber_planes(const std::vector<ExportedImage>& images);

// Tests change the written file through this hook before it is read back, to prove that the
// read-back catches what it must; unset in the product.
using BeforeVerifyHook = void (*)(const std::filesystem::path& temporary);
void set_before_verify_hook(BeforeVerifyHook hook);

// The vendor tree as compact JSON, or none (failure, null, or 8 MiB and more).
std::optional<std::string> vendor_json_text(const core::Dataset& dataset);

} // namespace tarnwhistle::ometiff
