#pragma once
// The OME-Zarr export entry: option and output checks, the plan, the writer, the read-back, and
// the placement of the verified store at the output.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/dataset.hpp"
#include "core/result.hpp"
#include "ometiff/export.hpp"
#include "omezarr/export_options.hpp"

namespace tarnwhistle::omezarr::lib {

struct ExportReport {
    std::string input{};
    std::string output{};
    std::string format = "ome-zarr";
    std::uint32_t images_written = 0;
    std::uint64_t planes_written = 0;
    std::uint64_t bytes_written = 0;
    bool verified = false;
    Compression codec = Compression::Deflate;
    std::uint64_t ome_xml_bytes = 0;
    std::vector<ometiff::ExportResolution> resolutions{};
    std::optional<std::string> layout{};
    std::vector<std::uint32_t> images_skipped{};
};

[[nodiscard]] core::Result<ExportReport>
export_ome_zarr(core::Dataset& dataset, const std::string& input, const std::string& output,
                const ExportOptions& options, const ExportHooks& hooks = {});

// Bytes of the regular files below a directory; links are neither followed nor counted, and what
// cannot be read counts 0.
std::uint64_t directory_size(const std::filesystem::path& path);

// Tests change the written store through this hook before it is read back, to prove that the
// read-back catches what it must; unset in the product.
using BeforeVerifyHook = void (*)(const std::filesystem::path& temporary);
void set_before_verify_hook(BeforeVerifyHook hook);

} // namespace tarnwhistle::omezarr::lib
