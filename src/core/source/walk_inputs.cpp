#include "core/source/walk_inputs.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "core/session/detect.hpp"
#include "core/source/local_fs.hpp"
#include "core/source/mem_fs.hpp"
#include "core/source/paths.hpp"

namespace tarnwhistle::core::source {

namespace {

std::optional<std::string> canonical(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

bool inside(const std::string& canonical_path, const std::string& canonical_root) {
    if (canonical_root == "/") return true;
    return canonical_path == canonical_root ||
           (canonical_path.size() > canonical_root.size() &&
            canonical_path.compare(0, canonical_root.size(), canonical_root) == 0 &&
            canonical_path[canonical_root.size()] == '/');
}

bool is_symlink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string relative_name(const std::string& path, const std::string& root, bool is_root) {
    if (is_root) return file_name(path);
    std::string_view rest(path);
    if (rest.size() >= root.size() && rest.compare(0, root.size(), root) == 0) {
        rest.remove_prefix(root.size());
    }
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    return std::string(rest);
}

std::optional<FormatMatch> detected(const FormatRegistry& registry, const std::string& path) {
    auto found = session::detect_path(registry.formats(), path);
    if (!found) return std::nullopt;
    return std::move(found->match);
}

struct Walker {
    const FormatRegistry& registry;
    const std::string& root;
    const WalkOptions& options;
    WalkState& state;
    std::optional<std::string> canonical_root{};

    void append(const std::string& path, bool is_root, Result<void> status) {
        state.entries.push_back(
            WalkEntry{path, relative_name(path, root, is_root), std::move(status)});
    }

    // The limit error, recorded once where the walk stopped growing.
    void stop_at(const std::string& path, std::string what) {
        state.limit_reached = true;
        append(path, false,
               fail(error::unsupported_error(
                   std::move(what),
                   "Walk a smaller folder, or name its subfolders as separate inputs.", "core")));
    }

    void walk(const std::string& path, bool is_root, std::size_t depth) {
        if (state.limit_reached) return;
        if (state.entries.size() >= kMaxWalkEntries) {
            return stop_at(
                path, fmt::format("a directory tree of more than {} entries", kMaxWalkEntries));
        }
        if (!is_root && is_symlink(path)) {
            // Links are followed only while they stay inside the tree being walked.
            if (!canonical_root) canonical_root = canonical(root).value_or(root);
            const auto target = canonical(path);
            if (target && !inside(*target, *canonical_root)) {
                return append(
                    path, false,
                    fail(error::io_error(
                        path, IoError::with_message(
                                  IoErrorKind::InvalidInput,
                                  "symbolic link out of the walked folder; not followed"))));
            }
        }
        auto metadata = LocalFs::shared()->metadata(path);
        if (!metadata)
            return append(path, is_root, fail(error::io_error(path, std::move(metadata).error())));
        if (!metadata->is_dir) return append(path, is_root, {});

        const bool one_input = options.predicate   ? options.predicate(registry, path)
                               : options.recursive ? is_dataset_root(registry, path)
                                                   : is_recognized(registry, path);
        if (one_input) return append(path, is_root, {});
        if (!options.recursive && !is_root) return;
        if (depth >= kMaxWalkDepth) {
            return stop_at(path,
                           fmt::format("a directory tree deeper than {} levels", kMaxWalkDepth));
        }

        const std::string key = canonical(path).value_or(path);
        if (!state.expanded_dirs.insert(key).second) return;
        state.expanded = true;

        auto listing = visible_entries(path);
        if (!listing)
            return append(path, is_root, fail(error::io_error(path, std::move(listing).error())));
        std::vector<std::string> children;
        while (auto child = listing->next()) {
            children.push_back(std::move(*child));
            if (children.size() > kMaxWalkEntries) {
                return stop_at(path,
                               fmt::format("a directory of more than {} entries", kMaxWalkEntries));
            }
        }
        std::sort(children.begin(), children.end(), PathComponentLess{});
        for (const std::string& child : children)
            walk(child, false, depth + 1);
    }
};

} // namespace

void walk_inputs(const FormatRegistry& registry, const std::string& path, const std::string& root,
                 const WalkOptions& options, bool is_root, WalkState& state) {
    Walker{registry, root, options, state}.walk(path, is_root, 0);
}

bool is_recognized(const FormatRegistry& registry, const std::string& path) {
    const auto match = detected(registry, path);
    return match && match->confidence != DetectConfidence::ExtensionOnly;
}

namespace {

bool is_dataset_root_at(const FormatRegistry& registry, const std::string& path,
                        std::size_t depth) {
    const auto match = detected(registry, path);
    if (!match || match->confidence == DetectConfidence::ExtensionOnly) return false;
    if (match->confidence == DetectConfidence::Definite) return true;
    auto listing = LocalFs::shared()->read_dir(path);
    if (!listing) return true;
    for (const DirEntry& entry : *listing) {
        const std::string name = file_name(entry.path());
        if (name.empty() || name.front() == '.') continue;
        struct stat st {};
        // lstat: links are passed over, so no link can lead this search in circles.
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        const auto inner = detected(registry, entry.path());
        if (!inner || inner->confidence == DetectConfidence::ExtensionOnly) continue;
        if (inner->confidence == DetectConfidence::Definite) return false;
        if (inner->format != match->format) return false;
        if (depth + 1 >= kMaxWalkDepth) continue;
        if (!is_dataset_root_at(registry, entry.path(), depth + 1)) return false;
    }
    return true;
}

} // namespace

bool is_dataset_root(const FormatRegistry& registry, const std::string& path) {
    return is_dataset_root_at(registry, path, 0);
}

} // namespace tarnwhistle::core::source
