#pragma once
// A ZVI file as the open builds it: the compound file, the plane items with their raw-image
// headers and index tags, the images formed from them, the notes, and the thumbnail.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/cfb/compound_file.hpp"
#include "core/info.hpp"
#include "core/result.hpp"
#include "core/source/fs.hpp"
#include "zvi/tags.hpp"

namespace tarnwhistle::zvi::document {

inline constexpr std::string_view kFormat = "zvi";

using ImageKey = std::array<std::int64_t, 3>;

struct ZviItem {
    tags::TagSet tags{};
    std::uint64_t data_offset = 0; // first sample inside the Contents stream
    std::uint64_t stream_size = 0;
    std::int64_t z_tag = 0, c_tag = 0, t_tag = 0;
    ImageKey image_key{};
    std::uint32_t number = 0;
    std::uint32_t width = 0, height = 0, bytes_per_pixel = 0, pixel_format = 0, valid_bits = 0;
};

enum class SampleLayout : std::uint8_t { Grey, ColourBgr, Unsupported };

struct ZviImage {
    core::ImageInfo info{};
    std::uint32_t samples = 1;
    core::PixelType pixel_type = core::PixelType::Uint8;
    SampleLayout layout = SampleLayout::Unsupported;
    std::uint32_t bytes_per_pixel = 0; // of the image's first item
    ImageKey key{};
    std::map<std::array<std::uint32_t, 3>, std::uint32_t> planes{}; // (c, z, t) → item number
};

struct ZviThumbnail {
    core::cfb::CfbEntry entry{};
    std::uint64_t offset = 26;
    std::uint64_t length = 0;
};

struct ZviDocument {
    std::string name{};
    core::cfb::CompoundFile cfb;
    std::vector<ZviItem> items{};
    std::unordered_map<std::uint32_t, std::size_t> item_index{}; // number → first item with it
    std::vector<ZviImage> images{};
    tags::TagSet image_tags{};
    std::vector<std::string> notes{};
    std::optional<tags::TagSet> root_tags{};
    std::optional<ZviThumbnail> thumbnail{};
    core::FsPtr fs{};
};

[[nodiscard]] core::Result<ZviDocument> open_document(const core::OpenRequest& request);

// n of every stream `Image/Item(n)/Contents`, in directory order.
std::vector<std::uint32_t> item_numbers(const std::vector<core::cfb::CfbEntry>& entries);

// The item numbered n, or the corrupt-file error "Item(n) is not indexed".
[[nodiscard]] core::Result<const ZviItem*> find_item(const ZviDocument& doc, std::uint32_t number);

// The sample block of one item through an open source of the file.
[[nodiscard]] core::Result<core::Bytes>
read_item_samples(const ZviDocument& doc, const core::Source& source, const ZviItem& item);

} // namespace tarnwhistle::zvi::document
