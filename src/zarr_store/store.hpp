#pragma once
// A Zarr store over a directory of the local file system: group documents, arrays created from a
// description or opened from their documents (v3 `zarr.json`, else v2 `.zarray` + `.zattrs`),
// and array subsets stored and retrieved chunk by chunk on the work pool.
//
// Node paths are absolute store paths ("/", "/0", "/A/1/0"). Every component must be a plain
// name: "", ".", ".." and anything holding a NUL are refused, so no node lies outside the store.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bytes.hpp"
#include "core/json/value.hpp"
#include "core/result.hpp"
#include "zarr_store/array_meta.hpp"

namespace tarnwhistle::zarr_store {

class Store {
public:
    // A store over an existing directory whose path is valid UTF-8.
    [[nodiscard]] static core::Result<std::shared_ptr<Store>> open(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }
    // The directory of a node, or the refusal of a bad node path.
    [[nodiscard]] core::Result<std::filesystem::path> node_dir(std::string_view node) const;

    // Writes `zarr.json` of a v3 group (creating its directory).
    [[nodiscard]] core::Result<void> write_group(std::string_view node,
                                                 const core::json::Object& attributes) const;

    // Whole-file helpers below the root; `relative` is already checked.
    [[nodiscard]] core::Result<void> write_file(const std::filesystem::path& path,
                                                std::span<const std::uint8_t> bytes) const;
    // The file's bytes; `found` false (and no error) when it does not exist. Refuses anything
    // that is not a regular file, and files above `limit` bytes.
    [[nodiscard]] core::Result<std::vector<std::uint8_t>>
    read_file(const std::filesystem::path& path, std::uint64_t limit, bool& found) const;

private:
    explicit Store(std::filesystem::path root) : root_(std::move(root)) {}
    std::filesystem::path root_;
};

// Checks a node path without touching the disk.
[[nodiscard]] core::Result<void> check_node_path(std::string_view node);

// Half-open range along one dimension.
struct Range {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

class Array {
public:
    // Describes a new array at `node` (the path is checked); nothing is written yet.
    [[nodiscard]] static core::Result<Array> create(std::shared_ptr<const Store> store,
                                                    std::string node, ArrayMeta meta);
    // Opens an existing array from its documents.
    [[nodiscard]] static core::Result<Array> open(std::shared_ptr<const Store> store,
                                                  std::string node);

    // Writes the array's v3 `zarr.json`.
    [[nodiscard]] core::Result<void> store_metadata() const;

    // Stores `data` (row-major elements, little-endian) as the box that starts at `start` and has
    // `extent`. Chunks the box covers whole are encoded from the data alone; partly covered
    // chunks are merged with their stored content (or the fill value); the parts of edge chunks
    // beyond the array hold the fill value. Chunks are encoded and written in parallel; every
    // touched chunk is written, even when it holds only the fill value.
    [[nodiscard]] core::Result<void> store_subset(std::span<const std::uint64_t> start,
                                                  std::span<const std::uint64_t> extent,
                                                  std::span<const std::uint8_t> data) const;

    // The elements of a box (row-major, little-endian); missing chunks read as the fill value.
    [[nodiscard]] core::Result<core::Bytes> retrieve_subset(std::span<const Range> ranges) const;

    const ArrayMeta& meta() const { return meta_; }
    const std::string& node() const { return node_; }

private:
    Array() = default;
    [[nodiscard]] core::Result<core::Bytes> load_chunk(std::span<const std::uint64_t> coords,
                                                       bool& found) const;

    std::shared_ptr<const Store> store_{};
    std::string node_{};
    std::filesystem::path dir_{};
    ArrayMeta meta_{};
};

} // namespace tarnwhistle::zarr_store
