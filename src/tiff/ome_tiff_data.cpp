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

std::optional<std::size_t> member_by_uuid(const std::vector<OmeMember>& members,
                                          std::string_view uuid) {
    for (std::size_t i = 0; i < members.size(); ++i)
        if (!members[i].metadata_only && members[i].uuid == uuid) return i;
    return std::nullopt;
}

std::size_t member_by_name(std::vector<OmeMember>& members, const OmeTiffData& entry) {
    const std::string key = reference_key(*entry.file_name);
    for (std::size_t i = 0; i < members.size(); ++i) {
        OmeMember& member = members[i];
        if (member.metadata_only || member.file_name != key) continue;
        if (!member.uuid) member.uuid = entry.uuid;
        return i;
    }
    members.push_back({entry.uuid, key, *entry.file_name, false});
    return members.size() - 1;
}

std::optional<std::size_t> find_file(std::vector<OmeMember>& members, const OmeTiffData& entry,
                                     const TiffDataContext& context) {
    if (!entry.uuid && !entry.file_name) {
        if (context.from_file && context.file_index < members.size() &&
            !members[context.file_index].metadata_only)
            return static_cast<std::size_t>(context.file_index);
        return std::nullopt;
    }
    if (entry.uuid)
        if (const auto found = member_by_uuid(members, *entry.uuid)) return found;
    if (!entry.file_name) return std::nullopt;
    return member_by_name(members, entry);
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

std::string reference_key(std::string_view file_name) {
    const std::filesystem::path path{std::string(file_name)};
    const std::string last = path.filename().string();
    if (last.empty() || last == "." || last == "..") return std::string(file_name);
    return last;
}

core::Result<OmePlaneMap> map_tiff_data(const OmePixels& pixels, std::vector<OmeMember>& members,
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
