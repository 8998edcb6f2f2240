#pragma once
// Conversion of export_ome_tiff's arguments: each failure sets the Python exception (naming the
// parameter) and answers false.

#include <span>
#include <string>

#include "module/python.hpp"
#include "ometiff/export_options.hpp"

namespace tarnwhistle::native::py {

inline constexpr const char* kExportOmeTiffParams[] = {
    "output", "image",  "select",  "compression", "overwrite", "embed_vendor",
    "level",  "region", "pyramid", "levels",      "tile"};

// `bound` holds one slot per parameter above; `output` receives the path as given.
bool convert_export_arguments(std::span<PyObject* const> bound, std::string& output,
                              ometiff::ExportOptions& options);

} // namespace tarnwhistle::native::py
