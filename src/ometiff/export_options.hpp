#pragma once
// The options of the OME-TIFF export and the parsing of their texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/plane.hpp"
#include "core/result.hpp"
#include "ometiff/tiff_writer.hpp"

namespace tarnwhistle::ometiff {

enum class PyramidMode : std::uint8_t { Auto, None, Source, Mean };

[[nodiscard]] core::Result<Compression> parse_compression(std::string_view text);
[[nodiscard]] core::Result<PyramidMode> parse_pyramid_mode(std::string_view text);
std::string_view pyramid_mode_name(PyramidMode mode);

// The largest tile edge the tiled layout accepts.
inline constexpr std::uint32_t kMaxTile = 65'536;

struct ExportOptions {
    std::vector<std::string> select{};
    std::optional<std::uint32_t> image{};
    std::optional<std::uint32_t> levels{};
    std::optional<core::Region> region{};
    std::uint32_t level = 0;
    std::uint32_t tile = 512;
    bool overwrite = false;
    bool embed_vendor = false;
    Compression compression = Compression::Deflate;
    PyramidMode pyramid = PyramidMode::Auto;
};

} // namespace tarnwhistle::ometiff
