#include "core/session/recording_dir.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "core/source/lossy_utf8.hpp"
#include "core/source/mem_fs.hpp"
#include "core/source/paths.hpp"

namespace tarnwhistle::core::dataset {

namespace {

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Hidden files, ".ok" markers and ".tarnwhistle.json" sidecars.
bool always_skipped(std::string_view name) {
    return (!name.empty() && name.front() == '.') || ends_with(name, ".ok") ||
           ends_with(name, ".tarnwhistle.json");
}

// Whether the entry itself (a link not followed) is a directory; none when that cannot be told.
std::optional<bool> entry_is_dir(const Fs& fs, const DirEntry& entry) {
    if (fs.is_local()) {
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0) return std::nullopt;
        return S_ISDIR(st.st_mode);
    }
    auto metadata = entry.metadata();
    if (!metadata) return std::nullopt;
    return metadata->is_dir;
}

} // namespace

std::optional<std::vector<std::string>>
find_recording_dir(const Fs& fs, const std::string& directory, const MemberTest& is_member,
                   std::span<const std::string_view> companion_extensions) {
    auto listing = fs.read_dir(directory);
    if (!listing || listing->size() > kMaxRecordingListing) return std::nullopt;

    struct Named {
        std::string name; // the last component as bytes
        const DirEntry* entry;
    };
    std::vector<Named> entries;
    entries.reserve(listing->size());
    for (const DirEntry& entry : *listing)
        entries.push_back(Named{source::file_name(entry.path()), &entry});
    std::sort(entries.begin(), entries.end(),
              [](const Named& a, const Named& b) { return a.name < b.name; });

    std::vector<std::string> members;
    for (const Named& named : entries) {
        if (always_skipped(source::lossy_utf8(named.name))) continue;
        const std::optional<bool> is_dir = entry_is_dir(fs, *named.entry);
        if (!is_dir) return std::nullopt;
        if (*is_dir) continue;
        const std::string& path = named.entry->path();
        auto metadata = fs.metadata(path);
        if (!metadata || metadata->is_dir) continue;
        if (is_member(path)) {
            if (members.size() >= kMaxRecordingMembers) return std::nullopt;
            members.push_back(path);
        } else if (!source::has_extension(path, companion_extensions)) {
            return std::nullopt; // a foreign file: not a recording of this format
        }
    }
    if (members.empty()) return std::nullopt;
    std::sort(members.begin(), members.end(), PathComponentLess{});
    return members;
}

} // namespace tarnwhistle::core::dataset
