#include "tiff/dataset_listing.hpp"

#include <numeric>
#include <unordered_map>

#include <fmt/format.h>

#include "tiff/sample_type.hpp"
#include "tiff/tags.hpp"

namespace tarnwhistle::tiff::dataset::listing {
namespace {

using core::JsonValue;
using core::json::Object;

struct Role {
    std::uint32_t image = 0;
    std::string_view role;
};

struct PageKeyHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& k) const {
        return std::hash<std::uint64_t>()(k.first * 0x9E3779B97F4A7C15ull ^ k.second);
    }
};

using RoleMap = std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, Role, PageKeyHash>;

RoleMap page_roles(const TiffRecord& record) {
    RoleMap roles;
    for (std::uint32_t i = 0; i < record.images.size(); ++i) {
        const auto& image = record.images[i];
        for (const auto& ref : image.pages)
            if (const auto* page = std::get_if<PageRef>(&ref))
                roles.try_emplace({page->file, page->ifd}, Role{i, "plane"});
        for (const auto& level : image.levels)
            if (level.in_chain) roles.try_emplace({0, level.ifd_index}, Role{i, "pyramid-level"});
    }
    return roles;
}

JsonValue sub_ifd_count(const Ifd& ifd) {
    auto values = ifd.unsigned_values(tags::kSubIfds);
    if (!values) return nullptr;
    return JsonValue(static_cast<std::uint64_t>(values->size()));
}

core::LsEntry page_entry(const TiffRecord& record, const RoleMap& roles, std::uint64_t d) {
    const TiffContainer& main = record.main();
    const Ifd& ifd = main.ifds[d];
    core::LsEntry entry;
    std::string role = "unused";
    if (auto found = roles.find({0, d}); found != roles.end()) {
        role = found->second.role;
        entry.image = found->second.image;
    } else {
        for (const auto& [name, page] : record.associated)
            if (page == d) {
                role = name;
                break;
            }
    }
    entry.kind =
        role == "plane" || role == "unused" || role == "pyramid-level" ? "page" : "attachment";
    entry.name = fmt::format("page {}", d);
    entry.offset = ifd.offset;
    auto layout = container::page_layout(ifd, main.big_endian);
    Object details;
    details.push_back("role", role);
    if (layout) {
        entry.size =
            std::accumulate(layout->chunk_byte_counts.begin(), layout->chunk_byte_counts.end(),
                            std::uint64_t{0}, [](std::uint64_t sum, std::uint64_t n) {
                                return n > UINT64_MAX - sum ? UINT64_MAX : sum + n;
                            });
        details.push_back("width", layout->width);
        details.push_back("height", layout->height);
        details.push_back("samples_per_pixel", layout->samples_per_pixel);
        details.push_back("bits_per_sample", layout->bits_per_sample);
        details.push_back("compression", decode::compression_name(layout->compression));
        details.push_back("tiled", layout->tiled);
        details.push_back("chunks", static_cast<std::uint64_t>(layout->chunk_offsets.size()));
    } else {
        for (const char* key : {"width", "height", "samples_per_pixel", "bits_per_sample",
                                "compression", "tiled", "chunks"})
            details.push_back(key, nullptr);
    }
    details.push_back("sub_ifds", sub_ifd_count(ifd));
    entry.details = JsonValue(std::move(details));
    return entry;
}

} // namespace

std::vector<core::LsEntry> list_entries(const TiffRecord& record) {
    std::vector<core::LsEntry> entries;
    bool main_open = !record.files.empty() && record.files.front().container.has_value();
    if (main_open) {
        const TiffContainer& main = record.main();
        core::LsEntry header;
        header.kind = "metadata";
        header.name = "tiff-header";
        header.offset = 0;
        header.size = main.big_tiff ? 16 : 8;
        Object details;
        details.push_back("byte_order", main.big_endian ? "MM" : "II");
        details.push_back("big_tiff", main.big_tiff);
        details.push_back("first_ifd_offset", main.first_ifd_offset);
        details.push_back("sub_format", flavour_id(record.flavour));
        header.details = JsonValue(std::move(details));
        entries.push_back(std::move(header));
    }
    if (record.ome_xml) {
        core::LsEntry ome;
        ome.kind = "metadata";
        ome.name = "ome-xml";
        ome.offset = record.ome_xml->offset;
        ome.size = record.ome_xml->text.size();
        Object details;
        std::uint64_t file = record.ome_xml->file;
        details.push_back("file", file < record.files.size() ? JsonValue(record.files[file].name)
                                                             : JsonValue(nullptr));
        ome.details = JsonValue(std::move(details));
        entries.push_back(std::move(ome));
    }
    if (main_open) {
        RoleMap roles = page_roles(record);
        for (std::uint64_t d = 0; d < record.main().ifds.size(); ++d)
            entries.push_back(page_entry(record, roles, d));
    }
    for (std::uint32_t i = 0; i < record.images.size(); ++i) {
        const auto& levels = record.images[i].levels;
        for (std::size_t l = 0; l < levels.size(); ++l) {
            const LevelRef& level = levels[l];
            core::LsEntry entry;
            entry.kind = "pyramid-level";
            entry.name = fmt::format("image {} level {}", i, l + 1);
            entry.image = i;
            if (level.subifd_offset)
                entry.offset = level.subifd_offset;
            else if (level.in_chain && main_open && level.ifd_index < record.main().ifds.size())
                entry.offset = record.main().ifds[level.ifd_index].offset;
            Object details;
            details.push_back("width", level.width);
            details.push_back("height", level.height);
            details.push_back("page", level.in_chain ? JsonValue(level.ifd_index) : JsonValue());
            details.push_back("sub_ifd", level.subifd_offset.has_value());
            entry.details = JsonValue(std::move(details));
            entries.push_back(std::move(entry));
        }
    }
    for (std::size_t k = 1; k < record.files.size(); ++k) {
        const MemberFile& member = record.files[k];
        core::LsEntry entry;
        entry.kind = "file";
        entry.name = member.name;
        if (auto meta = record.fs->metadata(member.path)) entry.size = meta->len;
        Object details;
        details.push_back("role", member.metadata_only ? "metadata" : "pixels");
        details.push_back("exists", record.fs->exists(member.path));
        details.push_back("uuid", member.uuid ? JsonValue(*member.uuid) : JsonValue());
        details.push_back("member", static_cast<std::uint64_t>(k));
        entry.details = JsonValue(std::move(details));
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace tarnwhistle::tiff::dataset::listing
