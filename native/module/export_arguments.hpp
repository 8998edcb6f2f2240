#pragma once
// Conversion of export_ome_tiff's arguments: each failure sets the Python exception (naming the
// parameter) and answers false.

#include <span>
#include <string>

#include "module/python.hpp"
#include "ometiff/export_options.hpp"
#include "omezarr/export_options.hpp"

namespace tarnwhistle::native::py {

inline constexpr const char* kExportOmeTiffParams[] = {
    "output", "image",  "select",  "compression", "overwrite", "embed_vendor",
    "level",  "region", "pyramid", "levels",      "tile"};

// `bound` holds one slot per parameter above; `output` receives the path as given.
bool convert_export_arguments(std::span<PyObject* const> bound, std::string& output,
                              ometiff::ExportOptions& options);

inline constexpr const char* kExportOmeZarrParams[] = {
    "output", "image",  "select",  "compression", "overwrite", "embed_vendor",
    "level",  "region", "pyramid", "levels",      "chunk"};

// The same for export_ome_zarr: compression "none", "deflate" or "gzip" (deflate).
bool convert_export_zarr_arguments(std::span<PyObject* const> bound, std::string& output,
                                   omezarr::ExportOptions& options);

} // namespace tarnwhistle::native::py
