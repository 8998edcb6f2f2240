#pragma once
// What the info, vendor and entries operations show of an opened .raw file: the spectra run with
// its instrument, sample facts and scan statistics, the decoded header structures, and the list
// of the file's structures with their offsets.

#include <vector>

#include "core/info.hpp"
#include "core/ls_entry.hpp"
#include "thermo/layout.hpp"

namespace tarnwhistle::thermo::run_info {

core::SpectraInfo describe_spectra_run(const layout::RawFile& file);

// The model text of the instrument id: the longer of the two model texts when it names the same
// instrument, without a trailing serial number.
std::string model_text(const layout::InstrumentId& id);

// A Windows file time as "YYYY-MM-DDThh:mm:ss.mmm"; none for 0.
std::optional<std::string> filetime_text(std::uint64_t ticks);

core::JsonValue vendor_tree(const layout::RawFile& file);
std::vector<core::LsEntry> entries(const layout::RawFile& file);

} // namespace tarnwhistle::thermo::run_info
