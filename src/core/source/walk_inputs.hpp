#pragma once
// The inputs a path stands for when handed to the batch tools: a file is one input, a directory
// the formats recognise as one data set is one input, and any other directory is expanded into
// its visible entries, depth first in path order.

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/registry.hpp"
#include "core/result.hpp"

namespace tarnwhistle::core::source {

// Limits of one request's walks: directory trees deeper or larger than this are not expanded
// further, and the place where the limit was met becomes an error entry.
inline constexpr std::size_t kMaxWalkDepth = 64;
inline constexpr std::size_t kMaxWalkEntries = 100'000;

using WalkPredicate = std::function<bool(const FormatRegistry&, const std::string&)>;

struct WalkOptions {
    WalkPredicate predicate{}; // replaces the built-in choice of what a data set is
    bool recursive = false;
};

struct WalkEntry {
    std::string path{}; // as walked: the root, or a directory's path joined with an entry name
    std::string name{}; // relative to the root; the root's own last component for the root
    Result<void> status{};
};

// Shared by the walks of every input path of one request.
struct WalkState {
    std::unordered_set<std::string> expanded_dirs{}; // canonical paths
    std::vector<WalkEntry> entries{};
    bool expanded = false; // a directory was expanded
    bool limit_reached = false;
};

// Appends the entries `path` stands for. Callers pass each input path as both path and root with
// is_root set, all inputs of one request sharing one state. Below the root, symbolic links are
// followed only when they stay inside the root's tree; a directory reached twice (through a link
// or as a second input) is expanded once.
void walk_inputs(const FormatRegistry& registry, const std::string& path, const std::string& root,
                 const WalkOptions& options, bool is_root, WalkState& state);

// Detection answers a definite or likely match.
bool is_recognized(const FormatRegistry& registry, const std::string& path);

// Like is_recognized, but a likely match holding a data set of its own (a definite one, one of
// another format, or a nested collection of its own format) is a collection, not a root.
bool is_dataset_root(const FormatRegistry& registry, const std::string& path);

} // namespace tarnwhistle::core::source
