#pragma once
// What a TIFF data set says of itself: the format's descriptor, the FileInfo, the summariser of
// the format's spec and the variant features of the pages.

#include <optional>
#include <string>

#include "core/format.hpp"
#include "core/info.hpp"
#include "core/variant_features.hpp"
#include "tiff/dataset.hpp"

namespace tarnwhistle::tiff {
namespace lib {

core::FormatDescriptor format_info();
core::VariantFeatures summarise(const core::FileInfo& info);
const core::FormatSpec& format_spec();

} // namespace lib

namespace dataset {

core::FileInfo file_info(const TiffRecord& record);
std::optional<std::string> ome_schema(const TiffRecord& record);
core::VariantFeatures variant_features(const TiffRecord& record);

} // namespace dataset
} // namespace tarnwhistle::tiff
