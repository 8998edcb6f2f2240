#pragma once
// The one road from a plate-reader file to its parsed export: size gate, vendor documents,
// workbooks and text exports, then every plate's geometry and value order settled.

#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "core/source/fs.hpp"
#include "plate/model.hpp"

namespace tarnwhistle::plate {

inline constexpr std::uint64_t MAX_EXPORT_BYTES = 268'435'456; // 256 MiB

struct PlateFile {
    std::string name{};
    PlateExport export_{};
    std::uint64_t size = 0; // 0 when the file system cannot tell after parsing
};

[[nodiscard]] core::Result<PlateFile> read_export(const core::OpenRequest& request);

core::Error unrecognised_softmax_document();

} // namespace tarnwhistle::plate

namespace tarnwhistle::plate::vendors::softmax_pda {
// "##BLOCKS=" within the first 64 bytes behind a binary preamble that holds a NUL byte.
bool starts_with_blocks(std::span<const std::uint8_t> bytes);
} // namespace tarnwhistle::plate::vendors::softmax_pda
