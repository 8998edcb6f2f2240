#pragma once
// The info records as JSON value trees with exactly the keys, order, omissions and value forms of
// their JSON text: writing a tree compactly gives the info output's text for the same records.
// Each writer adds one member to the object its caller is building; none of them can fail.

#include <optional>
#include <vector>

#include "core/extra_map.hpp"
#include "core/info.hpp"

namespace tarnwhistle::core::info {

// "format": every descriptor field, always.
void format_json(json::Object& out, const FormatDescriptor& format);
// "images": one object per image; [] for none.
void images_json(json::Object& out, const std::vector<ImageInfo>& images);
// "tables", "spectra", "traces": one object per record (the caller decides about empty lists).
void tables_json(json::Object& out, const std::vector<TableInfo>& tables);
void spectra_json(json::Object& out, const std::vector<SpectraInfo>& spectra);
void traces_json(json::Object& out, const std::vector<TraceInfo>& traces);
// "instrument": the five optional texts; {} when all are absent. Nothing for an absent record.
void instrument_json(json::Object& out, const std::optional<InstrumentInfo>& instrument);

// The file summary as one object: path, size_bytes, format, format_version (when present),
// images, tables, spectra, traces (each when not empty), plane_count, notes (when not empty).
JsonValue file_info_tree(const FileInfo& info);

} // namespace tarnwhistle::core::info
