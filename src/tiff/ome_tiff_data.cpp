#include "tiff/ome_tiff_data.hpp"

#include <algorithm>
#include <filesystem>

namespace tarnwhistle::tiff::ome {
namespace {

// A TiffData entry with its file and IFD range resolved.
struct PlaneRun {
    std::uint64_t file = 0;
    std::uint64_t first_ifd = 0;
    std::uint64_t planes = 0;
    std::uint64_t start = 0; // OME plane number of the first plane
};

std::optional<std::size_t> find_file(OmeMembers& members, const OmeTiffData& entry,
                                     const TiffDataContext& context) {
    if (!entry.uuid && !entry.file_name) {
        if (context.from_file && context.file_index < members.size() &&
            !members[context.file_index].metadata_only)
            return static_cast<std::size_t>(context.file_index);
        return std::nullopt;
    }
    if (entry.uuid)
        if (const auto found = members.find_uuid(*entry.uuid)) return found;
    if (!entry.file_name) return std::nullopt;
    return members.find_or_add_name(*entry.file_name, entry.uuid);
}

// Finds the next plane number at or after `p` that no later entry has written yet, compressing
// the path. `next` holds one slot per plane plus one past the end.
std::uint32_t next_free(std::vector<std::uint32_t>& next, std::uint32_t p) {
    while (next[p] != p) {
        next[p] = next[next[p]];
        p = next[p];
    }
    return p;
}

} // namespace

OmeMembers::OmeMembers(std::vector<OmeMember> members) : members_(std::move(members)) {
    for (std::size_t i = 0; i < members_.size(); ++i) {
        if (members_[i].metadata_only) continue;
        index_uuid(i);
        by_name_.emplace(members_[i].file_name, i);
    }
}

void OmeMembers::index_uuid(std::size_t i) {
    if (!members_[i].uuid) return;
    // The first in file order wins, also when a member adopts a UUID after a later one had it.
    const auto [slot, added] = by_uuid_.emplace(*members_[i].uuid, i);
    if (!added) slot->second = std::min(slot->second, i);
}

std::optional<std::size_t> OmeMembers::find_uuid(std::string_view uuid) const {
    const auto found = by_uuid_.find(std::string(uuid));
    if (found == by_uuid_.end()) return std::nullopt;
    return found->second;
}

std::size_t OmeMembers::find_or_add_name(std::string_view file_name,
                                         const std::optional<std::string>& uuid) {
    std::string key = reference_key(file_name);
    if (const auto found = by_name_.find(key); found != by_name_.end()) {
        OmeMember& member = members_[found->second];
        if (!member.uuid && uuid) {
            member.uuid = uuid;
            index_uuid(found->second);
        }
        return found->second;
    }
    const std::size_t i = members_.size();
    members_.push_back({uuid, key, std::string(file_name), false});
    by_name_.emplace(std::move(key), i);
    index_uuid(i);
    return i;
}

std::string reference_key(std::string_view file_name) {
    const std::filesystem::path path{std::string(file_name)};
    const std::string last = path.filename().string();
    if (last.empty() || last == "." || last == "..") return std::string(file_name);
    return last;
}

core::Result<OmePlaneMap> map_tiff_data(const OmePixels& pixels, OmeMembers& members,
                                        const TiffDataContext& context) {
    const OmePlaneGeometry geometry = OmePlaneGeometry::of(pixels);
    const std::uint64_t n = geometry.plane_count();
    TW_CHECK(check_plane_count(n));

    // Files are resolved in document order: matching by name appends members and hands out
    // UUIDs, so each entry sees what the entries before it did.
    std::vector<PlaneRun> runs;
    runs.reserve(pixels.tiff_data.size());
    for (const OmeTiffData& entry : pixels.tiff_data) {
        const auto file = find_file(members, entry, context);
        if (!file) continue;
        PlaneRun run;
        run.file = *file;
        run.first_ifd = entry.ifd.value_or(0);
        if (entry.plane_count) {
            run.planes = *entry.plane_count;
        } else if (entry.ifd) {
            run.planes = 1;
        } else {
            const auto count = context.ifd_count ? context.ifd_count(*file) : std::nullopt;
            run.planes = count.value_or(n);
        }
        run.start = geometry.plane_number(entry.first_c, entry.first_z, entry.first_t);
        runs.push_back(run);
    }

    // Later entries win. Painting runs from the last back and skipping planes already written
    // touches every plane once, however much the runs overlap.
    OmePlaneMap map(n);
    std::vector<std::uint32_t> next(n + 1);
    for (std::uint32_t p = 0; p <= n; ++p)
        next[p] = p;
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        if (run->start >= n || run->planes == 0) continue;
        const std::uint64_t stop = run->start + std::min(run->planes, n - run->start);
        for (auto p = next_free(next, static_cast<std::uint32_t>(run->start)); p < stop;
             p = next_free(next, p)) {
            map[p] = OmePage{run->file, run->first_ifd + (p - run->start)};
            next[p] = p + 1;
        }
    }
    return map;
}

std::optional<OmePage> first_mapped_page(const OmePlaneMap& map) {
    for (const auto& entry : map)
        if (entry) return entry;
    return std::nullopt;
}

} // namespace tarnwhistle::tiff::ome
