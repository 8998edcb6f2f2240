#pragma once
// The `czi` format: Zeiss CZI files are recognised from their signature, so that they are never
// mistaken for another format, and opening one is refused as not supported by this build.

#include "core/format.hpp"

namespace tarnwhistle::czi {

core::FormatPtr czi_format();

} // namespace tarnwhistle::czi
