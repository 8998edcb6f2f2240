#pragma once
// The package parts of Office Open XML workbooks (xlsx and xlsb): relationships and the main
// workbook part they point to.

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/zip/archive.hpp"

namespace tarnwhistle::core::workbook {

struct Relationship {
    std::string id;
    std::string type;   // the type URI
    std::string target; // member name, resolved against the source part's folder
};

// The relationships of `part` ("" for the package's own), from its .rels member; an empty list
// when there is none.
[[nodiscard]] Result<std::vector<Relationship>> read_relationships(const zip::ZipArchive& archive,
                                                                   std::string_view part);

// The workbook part named by the package's officeDocument relationship, else `fallback`.
[[nodiscard]] Result<std::string> main_part(const zip::ZipArchive& archive,
                                            std::string_view fallback);

// The first relationship whose type ends with "/" + `kind` ("sharedStrings", "styles").
const Relationship* find_by_type(const std::vector<Relationship>& rels, std::string_view kind);
const Relationship* find_by_id(const std::vector<Relationship>& rels, std::string_view id);

// A relationship target against the folder of `part`: "/x" is absolute, ".." climbs.
std::string resolve_target(std::string_view part, std::string_view target);

} // namespace tarnwhistle::core::workbook
