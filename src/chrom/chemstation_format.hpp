#pragma once
// The `chemstation` format: Agilent ChemStation data folders (.D) and single signal files.

#include "core/format.hpp"

namespace tarnwhistle::chrom {

core::FormatPtr chemstation_format();

// What the format says about itself.
core::FormatDescriptor chemstation_descriptor();

} // namespace tarnwhistle::chrom
