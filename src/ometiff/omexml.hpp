#pragma once
// The OME-XML (2016-06) document of a data set or of an export of it, built in memory.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "core/info.hpp"
#include "ometiff/exported_image.hpp"

namespace tarnwhistle::ometiff::omexml {

// The document as pure ASCII text, or the text of the one failure (assembled bytes that are not
// UTF-8). `with_tiff_data`: each image's planes become TiffData elements, else one MetadataOnly.
[[nodiscard]] tl::expected<std::string, std::string>
write_ome_xml(const core::FileInfo& file, const std::vector<ExportedImage>& images,
              std::string_view creator, const std::optional<std::string>& vendor_json,
              bool with_tiff_data);

// "xxxxxxxx-xxxx-4xxx-[89ab]xxx-xxxxxxxxxxxx" from the input's path and size.
std::string document_uuid(std::string_view path, std::uint64_t size_bytes);

inline constexpr std::string_view kSourceNamespace = "tarnwhistle.org/source";
inline constexpr std::string_view kVendorNamespace = "tarnwhistle.org/vendor-metadata-json";

} // namespace tarnwhistle::ometiff::omexml
