#pragma once
// The data set of every opened plate-reader file: one long table per plate
// (well | row | col | read | wavelength_nm | time_s | value), its check report, variant
// features and assurance, all answered from the parsed export.

#include <array>
#include <cstdint>
#include <string>

#include "core/assurance_builder.hpp"
#include "core/dataset.hpp"
#include "core/format.hpp"
#include "plate/model.hpp"
#include "plate/open.hpp"

namespace tarnwhistle::plate::dataset {

// The seven column names, in order.
inline constexpr std::array<std::string_view, 7> kColumns{"well",          "row",    "col",  "read",
                                                          "wavelength_nm", "time_s", "value"};

core::TableInfo table_info(const PlateExport& export_, const ExportPlate& plate,
                           std::uint32_t index);
// The descriptor object of a read at its 0-based position.
core::JsonValue read_json(const PlateRead& read, std::size_t position);
// The seven values of one table row.
std::array<double, 7> row_values(const ExportPlate& plate, const PlateValue& value);
// {"kind": "text", "encoding", "delimiter"} or {"kind": "xlsx"} …
core::JsonValue container_json(const sheet::SheetOrigin& origin);
core::CheckReport check_export(const std::string& path, const PlateExport& export_);
core::VariantFeatures export_features(const PlateExport& export_);
// The plate format's summariser: variant features from the tables' extra objects.
core::VariantFeatures summarise(const core::FileInfo& info);
core::FormatDescriptor descriptor();

class PlateDataset final : public core::Dataset {
public:
    PlateDataset(PlateFile file, core::AssuranceBuilder assurance)
        : file_(std::move(file)), assurance_(std::move(assurance)) {}

    [[nodiscard]] core::Result<core::FileInfo> info() const override;
    [[nodiscard]] core::Result<core::JsonValue> vendor() const override;
    core::ProvenanceMap provenance() const override;
    [[nodiscard]] core::Result<std::vector<core::LsEntry>> entries() const override;
    [[nodiscard]] core::Result<core::Plane> read_plane(std::uint32_t image,
                                                       core::PlaneIndex plane) const override;
    [[nodiscard]] core::Result<core::CheckReport> check() const override;
    [[nodiscard]] core::Result<core::CheckReport> check_structure() const override;
    [[nodiscard]] core::Result<core::TableSlice>
    read_table(std::uint32_t table, std::uint64_t first_row, std::uint64_t max_rows) const override;
    core::VariantFeatures variant_features() const override;
    std::optional<core::Assurance> assurance() const override;

    const PlateExport& export_() const { return file_.export_; }

private:
    PlateFile file_;
    core::AssuranceBuilder assurance_;
};

} // namespace tarnwhistle::plate::dataset
