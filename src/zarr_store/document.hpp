#pragma once
// The JSON documents of a Zarr store: writing v3 group and array documents (indented two blanks
// per level, keys in a fixed order) and reading v3 `zarr.json` and v2 `.zarray`/`.zattrs`.

#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "zarr_store/array_meta.hpp"

namespace tarnwhistle::zarr_store {

// The value as JSON text indented by two blanks per level, with a final newline.
std::string pretty_json(const core::json::Value& value);

// {"zarr_format": 3, "node_type": "group", "attributes": …}; no attributes key when empty.
core::json::Value group_document(const core::json::Object& attributes);
// The v3 array document of a description (v3 descriptions only).
core::json::Value array_document(const ArrayMeta& meta);

// An array's description from its v3 `zarr.json` text. Refuses what the store cannot decode
// (other codecs, storage transformers, irregular grids) with a message naming it.
[[nodiscard]] core::Result<ArrayMeta> parse_v3_array(std::string_view text);
// An array's description from its v2 `.zarray` text and, when present, its `.zattrs` text.
[[nodiscard]] core::Result<ArrayMeta> parse_v2_array(std::string_view zarray,
                                                     std::optional<std::string_view> zattrs);

} // namespace tarnwhistle::zarr_store
