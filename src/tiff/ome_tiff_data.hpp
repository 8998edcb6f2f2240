#pragma once
// Mapping of an OME image's TiffData entries onto the member files of a TIFF file set: which file
// and IFD hold each OME plane. The file set is seen through `OmeMember` records that mirror its
// member files; the caller applies what the mapping changes (new members, adopted UUIDs) to its
// own list.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "tiff/ome_document.hpp"
#include "tiff/ome_planes.hpp"

namespace tarnwhistle::tiff::ome {

// What the mapping knows of one member file.
struct OmeMember {
    std::optional<std::string> uuid{};
    std::string file_name{}; // the last component of the member's path, matched byte for byte
    std::string name{};      // the member's display name
    bool metadata_only = false;
};

// The file and IFD that hold one OME plane.
struct OmePage {
    std::uint64_t file = 0;
    std::uint64_t ifd = 0;
    bool operator==(const OmePage&) const = default;
};

// The member files as TiffData entries find them: by UUID or by file name, the first in file
// order that is not metadata-only. Kept for all the images of a document, so that matching costs
// no scan of the list however many files the document names.
class OmeMembers {
public:
    explicit OmeMembers(std::vector<OmeMember> members);

    std::size_t size() const { return members_.size(); }
    const OmeMember& operator[](std::size_t i) const { return members_[i]; }
    std::span<const OmeMember> list() const { return members_; }

    std::optional<std::size_t> find_uuid(std::string_view uuid) const;
    // The member whose file name is the reference key of `file_name`; it takes `uuid` when it has
    // none. Without one, a member is appended (`name` the FileName as written).
    std::size_t find_or_add_name(std::string_view file_name,
                                 const std::optional<std::string>& uuid);

private:
    void index_uuid(std::size_t i);

    std::vector<OmeMember> members_;
    std::unordered_map<std::string, std::size_t> by_uuid_;
    std::unordered_map<std::string, std::size_t> by_name_;
};

// Where one (c, z, t) plane of an image lies: a page, or one sample of a planar page.
struct OmePlaneRef {
    std::uint64_t file = 0;
    std::uint64_t ifd = 0;
    std::optional<std::uint32_t> sample{};
    bool operator==(const OmePlaneRef&) const = default;
};

// One entry per OME plane number; absent where no TiffData maps the plane.
using OmePlaneMap = std::vector<std::optional<OmePage>>;

// The key under which a TiffData FileName is matched against member file names: its last
// component when that is a plain name, else the whole text.
std::string reference_key(std::string_view file_name);

struct TiffDataContext {
    bool from_file = false;       // the OME-XML came from the member at `file_index`
    std::uint64_t file_index = 0; // meaningful only with `from_file`
    // The number of IFDs of a member file, opening it when needed; none when it cannot be opened.
    std::function<std::optional<std::uint64_t>(std::size_t)> ifd_count{};
};

// Maps the image's TiffData entries in document order (a later entry overwrites planes an earlier
// one mapped). Members a FileName names and `members` lacks are appended to `members` (UUID the
// entry's, `file_name` the reference key, `name` the FileName as written); a member matched by
// name without a UUID takes the entry's. Fails only with the plane-count error.
[[nodiscard]] core::Result<OmePlaneMap> map_tiff_data(const OmePixels& pixels, OmeMembers& members,
                                                      const TiffDataContext& context);

// The set entry with the lowest OME plane number.
std::optional<OmePage> first_mapped_page(const OmePlaneMap& map);

} // namespace tarnwhistle::tiff::ome
