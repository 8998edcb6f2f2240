#pragma once
// Small questions every reader asks of names and head bytes: the file name of a path, the
// extension test behind the sniffs, companion existence, a companion lookup that tolerates a
// different letter case, the visible entries of a local directory and two ZIP head tests. None
// of them fails: unreadable or short input gives none or false.

#include <dirent.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/source/fs.hpp"

namespace tarnwhistle::core::source {

// The last component when it is a plain name; "" for an empty path, "/", or a path ending in "..".
// a/b/ gives b, a/b/. gives b.
std::string file_name(std::string_view path);

// Whether the last component's extension (after its last dot; a leading dot alone does not count)
// equals one of the listed extensions, ignoring ASCII case. a.tar.gz has the extension gz.
bool has_extension(std::string_view path, std::span<const std::string_view> extensions);
inline bool has_extension(std::string_view path,
                          std::initializer_list<std::string_view> extensions) {
    return has_extension(path,
                         std::span<const std::string_view>(extensions.begin(), extensions.size()));
}

bool is_file(const Fs& fs, const std::string& name);
bool is_dir(const Fs& fs, const std::string& name);

// The path of the entry of `dir` ("" meaning ".") named `wanted`: an exact match first, else the
// first match ignoring ASCII case, in listing order.
std::optional<std::string> find_entry_ignore_case(const Fs& fs, std::string_view dir,
                                                  std::string_view wanted);

// The entries of a local directory that are inputs: names starting with "." and sidecar files
// ending in ".tarnwhistle.json" are skipped, as are entries that cannot be read.
class VisibleEntries {
public:
    [[nodiscard]] static IoResult<VisibleEntries> open(const std::string& dir);
    // The next visible entry's path (the directory joined with the entry's name), or none at the
    // end of the listing.
    std::optional<std::string> next();

private:
    struct DirCloser {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    VisibleEntries(std::string dir, DIR* handle) : dir_(std::move(dir)), handle_(handle) {}
    std::string dir_;
    std::unique_ptr<DIR, DirCloser> handle_;
};
[[nodiscard]] inline IoResult<VisibleEntries> visible_entries(const std::string& dir) {
    return VisibleEntries::open(dir);
}

// The name of a ZIP archive's first member, read from its local header in the head bytes.
std::optional<std::string> zip_first_member(std::span<const std::uint8_t> head);
// Head bytes of a ZIP archive: a local header, an empty archive's end record, or a spanned one.
bool is_zip_magic(std::span<const std::uint8_t> head);

} // namespace tarnwhistle::core::source
