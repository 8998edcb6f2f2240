#pragma once
// The FCS data set: one table per data set of the $NEXTDATA chain, the vendor tree, the segment
// listing and the check with the CRC field; and the event reader that gating calls directly.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "core/dataset.hpp"
#include "core/format.hpp"
#include "fcs/file.hpp"
#include "fcs/layout.hpp"

namespace tarnwhistle::fcs::dataset {

// Free-format ASCII DATA has no row index, so a data set tokenises it once and keeps its columns
// for later windows. Shared by the reads of one data set object.
class FreeFormatCache {
public:
    std::shared_ptr<const layout::Columns> find(std::uint32_t table) const;
    void insert(std::uint32_t table, std::shared_ptr<const layout::Columns> columns);

private:
    mutable std::mutex mutex_;
    std::map<std::uint32_t, std::shared_ptr<const layout::Columns>> columns_;
};

// A checked read of rows: which data set, which rows, and where their bytes lie.
struct RowsPlan {
    std::uint32_t table = 0;
    std::uint64_t first_row = 0;
    std::uint64_t rows = 0; // 0: nothing to read
    const file::FcsDataSet* data_set = nullptr;
    bool free_format = false;
    std::uint64_t offset = 0, length = 0; // fixed layouts: the rows' bytes
    layout::FixedLayout fixed{};
};

// Checks a read of rows [first_row, first_row + max_rows) of data set `table` without reading.
[[nodiscard]] core::Result<RowsPlan> plan_rows(const file::FcsFile& file, std::uint32_t table,
                                               std::uint64_t first_row, std::uint64_t max_rows);

// Reads the planned rows from `input` and decodes column k into out[k][0..rows). Fixed layouts
// read only the rows asked, in blocks decoded in parallel on the work pool.
[[nodiscard]] core::Result<void> decode_rows(const RowsPlan& plan, const file::FcsFile& file,
                                             const core::Source& input, const std::string& name,
                                             std::span<double* const> out,
                                             FreeFormatCache* cache = nullptr);

// The event decoder over a parsed file and its bytes (`name` names the input in errors): rows
// [first_row, first_row + max_rows) of data set `table` as raw values, one column per parameter.
[[nodiscard]] core::Result<core::TableSlice>
read_table(const file::FcsFile& file, const core::Source& input, const std::string& name,
           std::uint32_t table, std::uint64_t first_row, std::uint64_t max_rows,
           FreeFormatCache* cache = nullptr);

// The same rows as one column-major block of doubles.
[[nodiscard]] core::Result<core::TableBlock>
read_table_block(const file::FcsFile& file, const core::Source& input, const std::string& name,
                 std::uint32_t table, std::uint64_t first_row, std::uint64_t max_rows,
                 FreeFormatCache* cache = nullptr);

// The two CRC-16 forms writers store: CCITT from 0x1D0F, and the bit-reflected form from 0.
struct Crc16Pair {
    std::uint16_t from_1d0f = 0x1D0F;
    std::uint16_t reflected = 0;
    void update(std::span<const std::uint8_t> bytes);
};

class FcsFileDataset final : public core::Dataset {
public:
    explicit FcsFileDataset(file::ParsedFile parsed);

    const file::FcsFile& file() const { return parsed_.file; }

    core::Result<core::FileInfo> info() const override;
    core::Result<core::JsonValue> vendor() const override;
    core::ProvenanceMap provenance() const override;
    core::Result<std::vector<core::LsEntry>> entries() const override;
    core::Result<core::Plane> read_plane(std::uint32_t image,
                                         core::PlaneIndex plane) const override;
    core::Result<core::CheckReport> check() const override;
    core::Result<core::CheckReport> check_structure() const override;
    core::Result<core::TableSlice> read_table(std::uint32_t table, std::uint64_t first_row,
                                              std::uint64_t max_rows) const override;
    std::optional<core::Result<core::TableBlock>>
    read_table_block(std::uint32_t table, std::uint64_t first_row,
                     std::uint64_t max_rows) const override;
    core::Result<core::Plane> read_plane_level(std::uint32_t image, core::PlaneIndex plane,
                                               std::uint32_t level) const override;
    std::optional<core::Assurance> assurance() const override;

private:
    core::Result<core::SourcePtr> input() const;

    file::ParsedFile parsed_;
    mutable std::mutex input_mutex_;
    mutable core::SourcePtr input_;
    mutable FreeFormatCache free_format_;
};

core::FormatDescriptor format_info();
core::FormatPtr fcs_format();

} // namespace tarnwhistle::fcs::dataset
