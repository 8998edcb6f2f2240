#include "omezarr/groups.hpp"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/plate/plate_summary.hpp"
#include "core/source/lossy_utf8.hpp"
#include "ometiff/export.hpp"
#include "ometiff/omexml.hpp"
#include "omezarr/level_arrays.hpp"

namespace tarnwhistle::omezarr::ngff {
namespace {

using core::json::Array;
using core::json::Object;
using core::json::Value;

constexpr std::string_view kCreator = "tarnwhistle 0.3.0";

Value ome_object(std::string_view key, Value value) {
    Object ome;
    ome.push_back("version", "0.5");
    ome.push_back(std::string(key), std::move(value));
    Object out;
    out.push_back("ome", std::move(ome));
    return out;
}

ometiff::ExportedImage describe(const core::Dataset& dataset, const lib::ExportImage& e) {
    ometiff::ExportedImage out;
    out.image = e.image;
    out.channels = e.c_indices;
    out.size_c = static_cast<std::uint32_t>(e.c_indices.size());
    out.size_z = static_cast<std::uint32_t>(e.z_indices.size());
    out.size_t = static_cast<std::uint32_t>(e.t_indices.size());
    for (std::uint32_t t = 0; t < out.size_t; ++t)
        for (std::uint32_t z = 0; z < out.size_z; ++z)
            for (std::uint32_t c = 0; c < out.size_c; ++c) {
                out.planes.push_back({c, z, t});
                out.source_planes.push_back({e.c_indices[c], e.z_indices[z], e.t_indices[t]});
            }
    if (auto meta = dataset.plane_metadata(e.image->index, false, core::kNoLimit)) {
        out.plane_metadata = std::move(meta->records);
    }
    return out;
}

core::Result<void> write_text_file(const std::filesystem::path& path, std::string_view text) {
    const std::string shown = core::source::lossy_utf8(path.native());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return tl::unexpected(core::error::io_error(shown, core::IoError::from_os(errno)));
    const std::size_t n = std::fwrite(text.data(), 1, text.size(), f);
    const int write_err = n == text.size() ? 0 : (errno != 0 ? errno : EIO);
    const int close_rc = std::fclose(f);
    if (write_err != 0 || close_rc != 0) {
        return tl::unexpected(
            core::error::io_error(shown, core::IoError::from_os(write_err ? write_err : errno)));
    }
    return {};
}

} // namespace

core::Result<void> write_group(const zarr_store::Store& store, std::string_view node,
                               Value attributes) {
    const Object* attrs = attributes.as_object();
    if (attrs == nullptr) {
        return tl::unexpected(core::error::other_error("group attributes must be an object"));
    }
    if (auto ok = zarr_store::check_node_path(node); !ok) {
        return tl::unexpected(lib::zarr_error("group", ok.error()));
    }
    if (auto ok = store.write_group(node, *attrs); !ok) {
        return tl::unexpected(lib::zarr_error("group metadata", ok.error()));
    }
    return {};
}

core::Result<std::uint64_t> write_ome_group(const core::Dataset& dataset,
                                            const core::FileInfo& info,
                                            const std::vector<lib::ExportImage>& plan,
                                            const std::filesystem::path& output,
                                            const zarr_store::Store& store, bool embed_vendor,
                                            const std::optional<core::PlateSummary>& plate) {
    if (!plan.empty() && plan.front().well_position) {
        TW_CHECK(write_plate(store, plan, plate));
        return 0;
    }
    if (plan.size() <= 1) {
        TW_CHECK(write_group(store, "/OME", Object{}));
    } else {
        Object root_ome;
        root_ome.push_back("version", "0.5");
        root_ome.push_back("bioformats2raw.layout", 3);
        Object root;
        root.push_back("ome", std::move(root_ome));
        TW_CHECK(write_group(store, "/", std::move(root)));
        Array series;
        for (const auto& e : plan) {
            std::string_view p = e.path;
            while (!p.empty() && p.front() == '/')
                p.remove_prefix(1);
            series.emplace_back(std::string(p));
        }
        TW_CHECK(write_group(store, "/OME", ome_object("series", std::move(series))));
    }
    std::vector<ometiff::ExportedImage> images;
    images.reserve(plan.size());
    for (const auto& e : plan)
        images.push_back(describe(dataset, e));
    const auto vendor = embed_vendor ? ometiff::vendor_json_text(dataset) : std::nullopt;
    auto xml = ometiff::omexml::write_ome_xml(info, images, kCreator, vendor, false);
    if (!xml) return tl::unexpected(core::error::other_error(xml.error()));
    TW_CHECK(write_text_file(output / "OME" / "METADATA.ome.xml", *xml));
    return xml->size();
}

core::Result<void> write_plate(const zarr_store::Store& store,
                               const std::vector<lib::ExportImage>& plan,
                               const std::optional<core::PlateSummary>& plate) {
    struct Well {
        std::string row;
        std::string column;
        std::vector<std::string> fields;
    };
    std::map<std::pair<std::uint32_t, std::uint32_t>, Well> wells;
    for (const auto& e : plan) {
        if (!e.well_position) continue;
        const auto& [row, column] = *e.well_position;
        const auto rc = core::plate::parse_well_name(row + column);
        if (!rc) {
            return tl::unexpected(
                core::error::other_error(fmt::format("plate export: bad well {}{}", row, column)));
        }
        const auto slash = e.path.rfind('/');
        auto& well = wells[*rc];
        if (well.row.empty()) {
            well.row = row;
            well.column = column;
        }
        well.fields.push_back(e.path.substr(slash == std::string::npos ? 0 : slash + 1));
    }
    std::uint64_t rows = plate ? plate->rows : 0;
    std::uint64_t columns = plate ? plate->columns : 0;
    std::uint64_t field_count = 0;
    for (const auto& [key, well] : wells) {
        rows = std::max<std::uint64_t>(rows, std::uint64_t{key.first} + 1);
        columns = std::max<std::uint64_t>(columns, std::uint64_t{key.second} + 1);
        field_count = std::max<std::uint64_t>(field_count, well.fields.size());
    }
    Object doc;
    if (plate && plate->id) doc.push_back("name", *plate->id);
    Array row_list;
    for (std::uint64_t r = 0; r < rows; ++r) {
        Object o;
        o.push_back("name", core::plate::row_letters(static_cast<std::uint32_t>(r)));
        row_list.emplace_back(std::move(o));
    }
    doc.push_back("rows", std::move(row_list));
    Array column_list;
    for (std::uint64_t c = 1; c <= columns; ++c) {
        Object o;
        o.push_back("name", fmt::format("{}", c));
        column_list.emplace_back(std::move(o));
    }
    doc.push_back("columns", std::move(column_list));
    Array well_list;
    for (const auto& [key, well] : wells) {
        Object o;
        o.push_back("path", fmt::format("{}/{}", well.row, well.column));
        o.push_back("rowIndex", key.first);
        o.push_back("columnIndex", key.second);
        well_list.emplace_back(std::move(o));
    }
    doc.push_back("wells", std::move(well_list));
    doc.push_back("field_count", field_count);
    doc.push_back("version", "0.5");
    TW_CHECK(write_group(store, "/", ome_object("plate", std::move(doc))));
    std::set<std::string> row_names;
    for (const auto& [key, well] : wells)
        row_names.insert(well.row);
    for (const auto& row : row_names)
        TW_CHECK(write_group(store, "/" + row, Object{}));
    for (const auto& [key, well] : wells) {
        Array images;
        for (const auto& f : well.fields) {
            Object o;
            o.push_back("path", f);
            images.emplace_back(std::move(o));
        }
        Object wdoc;
        wdoc.push_back("images", std::move(images));
        TW_CHECK(write_group(store, fmt::format("/{}/{}", well.row, well.column),
                             ome_object("well", std::move(wdoc))));
    }
    return {};
}

} // namespace tarnwhistle::omezarr::ngff
