#include "tiff/dataset_growth.hpp"
#include "tiff/tags.hpp"

#include <algorithm>

#include "core/checked_math.hpp"

namespace tarnwhistle::tiff::dataset {
namespace {

constexpr std::array<std::string_view, 5> kOmeSuffixes{".ome.tif", ".ome.tiff", ".ome.tf2",
                                                       ".ome.tf8", ".ome.btf"};

bool has_ome_name(const std::string& path) {
    std::string name = files::file_name(path);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return std::any_of(kOmeSuffixes.begin(), kOmeSuffixes.end(),
                       [&name](std::string_view suffix) { return name.ends_with(suffix); });
}

// Unicode white space as UTF-8: ASCII, NEL, NBSP, U+1680, U+2000–U+200A, U+2028/9, U+202F,
// U+205F and U+3000.
bool is_blank(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0) {
            ++i;
        } else if (text.substr(i, 2) == "\xC2\x85" || text.substr(i, 2) == "\xC2\xA0") {
            i += 2;
        } else if (c == 0xE2 && i + 2 < text.size()) {
            unsigned char b = static_cast<unsigned char>(text[i + 1]);
            unsigned char d = static_cast<unsigned char>(text[i + 2]);
            bool space = (b == 0x80 && (d <= 0x8A || d == 0xA8 || d == 0xA9 || d == 0xAF)) ||
                         (b == 0x81 && d == 0x9F);
            if (!space) return false;
            i += 3;
        } else if (text.substr(i, 3) == "\xE1\x9A\x80" || text.substr(i, 3) == "\xE3\x80\x80") {
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<GrowthFacts> growth_facts(const TiffRecord& record) {
    if (record.files.size() != 1 || !record.files.front().container) return std::nullopt;
    const TiffContainer& main = record.main();
    if (!main.issues.empty() || main.ifds.empty()) return std::nullopt;
    bool ome_missing = false;
    if (has_ome_name(record.path) && record.flavour == TiffFlavour::Plain) {
        const IfdEntry* description = main.ifds.front().entry(tags::kImageDescription);
        const std::string* text = description ? description->value.as_text() : nullptr;
        ome_missing = !text || is_blank(*text);
    }
    bool last_page_cut = false, unmapped = false;
    std::uint64_t expected = 0, running_end = 0;
    std::vector<std::uint64_t> sizes;
    struct Complete {
        std::uint64_t ifd;
        std::array<std::uint32_t, 4> plane;
    };
    std::vector<Complete> complete;
    for (std::uint32_t i = 0; i < record.images.size(); ++i) {
        const auto& image = record.images[i];
        std::uint64_t size_c = std::max<std::uint32_t>(image.info.size_c, 1);
        std::uint64_t size_z = std::max<std::uint32_t>(image.info.size_z, 1);
        for (std::uint64_t k = 0; k < image.pages.size(); ++k) {
            ++expected;
            const PlaneRef& ref = image.pages[k];
            if (std::holds_alternative<UnmappedRef>(ref)) unmapped = true;
            const auto* page = std::get_if<PageRef>(&ref);
            if (!page || page->file != 0) continue;
            auto layout = files::page_layout_of(record.files, record.adjustments(), 0, page->ifd);
            if (!layout) continue;
            std::uint64_t chunks =
                std::min(layout->chunk_offsets.size(), layout->chunk_byte_counts.size());
            std::uint64_t data_end = 0, bytes = 0;
            for (std::uint64_t j = 0; j < chunks; ++j)
                data_end = std::max(data_end, core::saturating_add(layout->chunk_offsets[j],
                                                                   layout->chunk_byte_counts[j]));
            for (std::uint64_t count : layout->chunk_byte_counts)
                bytes = core::saturating_add(bytes, count);
            if (data_end > main.file_len) {
                if (page->ifd + 1 != main.ifds.size()) return std::nullopt;
                last_page_cut = true;
                continue;
            }
            sizes.push_back(bytes);
            complete.push_back({page->ifd,
                                {i, static_cast<std::uint32_t>(k % size_c),
                                 static_cast<std::uint32_t>((k / size_c) % size_z),
                                 static_cast<std::uint32_t>(k / (size_c * size_z))}});
            const Ifd& ifd = main.ifds[page->ifd];
            std::uint64_t ifd_end = std::min(
                core::saturating_add(ifd.offset, 16 + 20 * std::uint64_t{ifd.entries.size()}),
                main.file_len);
            running_end = std::max({running_end, data_end, ifd_end});
        }
    }
    bool pages_missing = unmapped && record.flavour == TiffFlavour::OmeTiff;
    if (!ome_missing && !pages_missing && !last_page_cut) return std::nullopt;
    GrowthFacts facts;
    if (ome_missing) {
        facts.missing.emplace_back("OME-XML");
        facts.evidence.emplace_back("an .ome.tif file whose first page has no OME-XML yet "
                                    "(written when the acquisition ends)");
    }
    if (pages_missing) {
        facts.missing.emplace_back("pages");
        facts.evidence.emplace_back("the OME-XML declares planes the IFD chain does not reach yet");
        facts.expected_planes = expected;
    }
    if (last_page_cut)
        facts.evidence.emplace_back("the last page's pixel data is still being written");
    std::stable_sort(complete.begin(), complete.end(),
                     [](const Complete& a, const Complete& b) { return a.ifd < b.ifd; });
    for (const auto& plane : complete)
        facts.complete_planes.push_back(plane.plane);
    if (!sizes.empty()) {
        std::sort(sizes.begin(), sizes.end());
        facts.median_plane_bytes = sizes[sizes.size() / 2];
    }
    facts.tail_bytes = main.file_len > running_end ? main.file_len - running_end : 0;
    return facts;
}

core::AcquisitionState acquisition_state_of(const GrowthFacts& facts, double modified_ago_s) {
    core::AcquisitionState state;
    state.state = modified_ago_s <= kGrowthWindowSeconds ? core::AcquisitionStateKind::InProgress
                                                         : core::AcquisitionStateKind::Interrupted;
    state.complete_planes = facts.complete_planes.size();
    state.expected_planes = facts.expected_planes;
    state.modified_ago_s = modified_ago_s;
    state.window_s = kGrowthWindowSeconds;
    state.missing = facts.missing;
    state.tail_bytes = facts.tail_bytes;
    state.evidence = facts.evidence;
    return state;
}

} // namespace tarnwhistle::tiff::dataset
