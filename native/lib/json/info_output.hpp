#pragma once
// JSON form of the info output of an opened file, of its format descriptor and of a data set's
// evidence map.

#include "core/dataset.hpp"
#include "core/format_descriptor.hpp"
#include "core/info_output.hpp"
#include "lib/json/fields.hpp"

namespace tarnwhistle::native::json {

// The info output as one object.
void write_info_output(Writer& w, const core::InfoOutput& info);
// One format descriptor; every member is always written.
void write_format_descriptor(Writer& w, const core::FormatDescriptor& d);
// The evidence map: dotted field path → evidence word, paths in ascending byte order; {} when
// empty.
void write_provenance_map(Writer& w, const core::ProvenanceMap& map);

} // namespace tarnwhistle::native::json
