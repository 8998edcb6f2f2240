#pragma once
// Whether a directory is one multi-file recording of a format, and which of its files are the
// members: hidden files and the marker and sidecar files tools leave beside recordings are set
// aside, the reader's member test judges every other file, companions named by extension belong
// without being members, and any other file makes the directory foreign.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/source/fs.hpp"

namespace tarnwhistle::core::dataset {

inline constexpr std::size_t kMaxRecordingMembers = 4'096;
// Listings longer than this are refused before any entry is judged.
inline constexpr std::size_t kMaxRecordingListing = 100'000;

using MemberTest = std::function<bool(const std::string& path)>;

// The member paths (as listed, sorted component by component), or none when the directory cannot
// be listed, holds a foreign file, has no member or more than 4,096 of them. Subdirectories are
// never entered.
std::optional<std::vector<std::string>>
find_recording_dir(const Fs& fs, const std::string& directory, const MemberTest& is_member,
                   std::span<const std::string_view> companion_extensions);

} // namespace tarnwhistle::core::dataset
