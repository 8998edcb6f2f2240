#pragma once
// The OME image model: one OME image and the mapping of its planes become the image record of a
// TIFF data set (info record and one page reference per (c, z, t) plane). The file-set side
// (opening members, reading the first page's layout and its SubIFD levels) stays with the caller,
// which hands in what it found. The road of one image:
//   skips_image → skipped;
//   map_tiff_data over one OmeMembers kept for the whole document (then mirror new members and
//   adopted UUIDs into the file list);
//   first_mapped_page → none: skipped; else open that member, read the page's layout and its
//   sample type (whose error ends the open) and its SubIFD levels, each failure but the sample
//   type's leaving the value absent;
//   build_ome_image with one OmeDocumentIndex for the whole document → the info record, the page
//   references and the note on unmapped planes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/info.hpp"
#include "core/pixel_type.hpp"
#include "core/result.hpp"
#include "tiff/ome_document.hpp"
#include "tiff/ome_index.hpp"
#include "tiff/ome_tiff_data.hpp"

namespace tarnwhistle::tiff::ome {

// What the first mapped page's IFD says of its samples.
struct OmePageLayout {
    core::PixelType pixel_type = core::PixelType::Uint8; // the page's sample type
    std::uint32_t samples_per_pixel = 1;
    bool planar = false; // PlanarConfiguration 2
};

struct OmeImageInput {
    std::uint32_t index = 0;         // images the data set holds before this one
    std::uint64_t planes_before = 0; // planes of those images together
    std::span<const OmeMember> members{};
    std::optional<OmePageLayout> first_page{}; // none when the first page cannot be read
    std::uint32_t subifd_levels = 0;           // reduced levels found under the first page
    // Lookups over the document, built once for all its images; built per call when null.
    const OmeDocumentIndex* document_index = nullptr;
};

struct OmeImageBuild {
    core::ImageInfo info{}; // completed by `core::info::finish_image`
    // Index c + size_c × (z + size_z × t); none where no TiffData maps the plane.
    std::vector<std::optional<OmePlaneRef>> pages{};
    std::optional<std::string> note{}; // about unmapped planes
};

// Whether the image has no pixel data in the file set by its own description (MetadataOnly, or
// no TiffData).
bool skips_image(const OmeImage& image);

// The pixel type an OME Type names: the eight integer and float types; none for the others.
std::optional<core::PixelType> ome_pixel_type(std::string_view type);

// The image record. Fails with the plane-count errors (per image and over the data set), the
// channel-count error, or, without a first-page layout, the pixel-type error.
[[nodiscard]] core::Result<OmeImageBuild> build_ome_image(const OmeDocument& doc,
                                                          const OmeImage& image,
                                                          const OmePlaneMap& map,
                                                          const OmeImageInput& input);

} // namespace tarnwhistle::tiff::ome
