#pragma once
// The TIFF-family data set record: the files, the images with their plane maps and reduced
// levels, and what the open learned on the way (flavour, notes, OME-XML, vendor tree).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/assurance_kinds.hpp"
#include "core/extra_map.hpp"
#include "core/info.hpp"
#include "core/result.hpp"
#include "core/source/fs.hpp"
#include "tiff/decode.hpp"
#include "tiff/files.hpp"

namespace tarnwhistle::tiff {

enum class TiffFlavour : std::uint8_t {
    OmeTiff,
    OmeCompanion,
    ZeissLsm,
    AperioSvs,
    HamamatsuNdpi,
    PerkinelmerQptiff,
    Imagej,
    MicroManager,
    LeicaScn,
    VentanaBif,
    PhilipsTiff,
    MetamorphStk,
    Metaseries,
    MetamorphNd,
    NisElements,
    ThermoEer,
    Plain,
};

// "ome-tiff" … "plain".
std::string_view flavour_id(TiffFlavour flavour);

// One plane of an image: a page (or one sample of it), a plane of a contiguous stack, a plane
// number of a file resolved on each read, or nothing.
struct PageRef {
    std::uint64_t file = 0;
    std::uint64_t ifd = 0;
    bool single_sample = false;
    std::uint32_t sample = 0;
};
struct ContiguousPlaneRef {
    std::uint64_t file = 0;
    std::uint64_t plane = 0;
};
struct FilePlaneRef {
    std::uint64_t file = 0;
    std::uint32_t plane = 0;
};
struct UnmappedRef {};
using PlaneRef = std::variant<PageRef, ContiguousPlaneRef, FilePlaneRef, UnmappedRef>;

// A reduced-resolution level: a page of the main chain or a directory reached through SubIFDs.
struct LevelRef {
    bool in_chain = false;
    std::uint64_t ifd_index = 0;
    std::optional<std::uint64_t> subifd_offset{};
    std::vector<std::uint64_t> level_pages{};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct TiffImage {
    core::ImageInfo info{};
    std::vector<PlaneRef> pages{};  // index c + size_c × (z + size_z × t)
    std::vector<LevelRef> levels{}; // level 1 first
};

struct OmeXmlSource {
    std::string text;
    std::uint64_t file = 0;
    std::optional<std::uint64_t> offset{};
};

struct TiffRecord {
    std::string path;
    core::FsPtr fs;
    TiffFileSet files;
    std::map<std::uint64_t, std::vector<std::uint64_t>> byte_count_overrides;
    std::map<std::pair<std::uint64_t, std::uint64_t>, PageLayout> sub_ifd_layouts;
    decode::ChunkCache chunk_cache;
    std::uint64_t size_bytes = 0;
    TiffFlavour flavour = TiffFlavour::Plain;
    std::vector<TiffImage> images;
    std::vector<std::pair<std::string, std::uint64_t>> associated;
    std::vector<std::string> notes;
    std::optional<OmeXmlSource> ome_xml;
    std::optional<std::string> ome_schema;
    bool ome_schema_known = false;
    core::JsonValue vendor;
    std::map<std::string, core::EvidenceKind, std::less<>> provenance;

    // The main file's container; the open guarantees it.
    const TiffContainer& main() const { return *files.front().container; }
    files::LayoutAdjustments adjustments() const {
        return {&byte_count_overrides, flavour_id(flavour)};
    }
};

namespace dataset {

// The first IFD of the main file as the flavour builders receive it.
struct FirstIfd {
    std::vector<IfdEntry> entries;
    std::uint64_t offset = 0;
    std::uint64_t next_offset = 0;
    const IfdEntry* entry(std::uint16_t tag) const;
};

// Opens and walks the main file, then fills the record through the flavour builder.
[[nodiscard]] core::Result<void> open_tiff_dataset(TiffRecord& record);

// Recognises the flavour and fills images, plane maps, levels, notes and the OME fields.
[[nodiscard]] core::Result<void> build_dataset(TiffRecord& record, const FirstIfd& first);

// The chunk size of a directory: tiles when it has TileWidth, else width × rows per strip.
std::pair<std::uint32_t, std::uint32_t> chunk_size(const Ifd& ifd);

// The text value of a tag, trimmed of white space and NULs; none when absent or empty.
std::optional<std::string> tag_text(const Ifd& ifd, std::uint16_t tag);

// The vendor object: the first IFD's tags by number, the byte order and the flavour.
void build_vendor_tree(TiffRecord& record, const Ifd* first);

} // namespace dataset
} // namespace tarnwhistle::tiff
