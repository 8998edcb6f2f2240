#pragma once
// The Arrow export of one table, one trace or one spectra run of an opened file: the choice of
// what is exported, the batch sources that read it through the data set in pieces, the schema
// metadata that carries the file's description, and the per-scan batch of a spectra run.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "arrow/columnar.hpp"
#include "arrow/meta.hpp"
#include "core/dataset.hpp"
#include "core/info_output.hpp"
#include "core/json/value.hpp"
#include "core/result.hpp"

namespace tarnwhistle::arrow::source {

// What the caller asked for; `index` is the table, trace or run index of that kind.
struct ExportRequest {
    enum class Kind : std::uint8_t { Default, Table, Trace, Spectra };
    enum class Rows : std::uint8_t { None, FirstOnly, FirstAndLast };
    Kind kind = Kind::Default;
    std::uint32_t index = 0;
    Rows rows = Rows::None;
    std::uint64_t first_row = 0;
    std::uint64_t last_row = 0;
    std::optional<std::uint32_t> sweep{};
    bool centroid = false;
};

// The file's description as every schema carries it. The binding fills it: the info output with
// its path reduced to the file name, its JSON text, and the experiment's JSON text.
struct ExportFacts {
    core::InfoOutput info{};
    core::ProvenanceMap provenance{};
    std::string info_text{};
    std::optional<std::string> experiment_text{};
    std::string file_name{};
    std::string version{};
};

// The name a path's file goes by in exported metadata: its last ordinary component, else the
// whole path. No directory names reach the metadata.
std::string export_file_name(std::string_view path);

// The schema-level metadata of one exported schema.
col::Metadata schema_metadata(const ExportFacts& facts, const meta::ProvenanceSelector& selected,
                              std::string_view kind, const core::json::Object& object);

// The error of a batch the columnar model refused.
core::Error batch_error(std::string_view detail);

class TableSource {
public:
    TableSource(const ExportFacts& facts, const core::TableInfo& table, std::uint64_t first,
                std::uint64_t end);
    col::SchemaPtr schema() const { return schema_; }
    [[nodiscard]] core::Result<std::optional<col::RecordBatch>> next_batch(const core::Dataset& d);
    std::uint64_t total_rows() const { return end_ - first_; }

    // How one column is exported: a fixed-width kind, or a dictionary of categories.
    struct ColumnKind {
        col::TypeId type = col::TypeId::Float64;
        col::ArrayPtr dictionary{}; // the categories as texts, for dictionary columns
        std::size_t categories = 0;
    };

private:
    std::vector<ColumnKind> kinds_;
    std::vector<std::string> names_;
    col::SchemaPtr schema_;
    std::uint64_t first_ = 0;
    std::uint64_t next_ = 0;
    std::uint64_t end_ = 0;
    std::uint32_t table_ = 0;
    std::uint64_t batch_rows_ = 0;
};

// One column's values as an array of its kind, or the error naming the value it cannot hold.
[[nodiscard]] core::Result<col::ArrayPtr> convert_table_column(std::vector<double> values,
                                                               const TableSource::ColumnKind& kind,
                                                               std::string_view name);

struct SweepRun {
    std::uint64_t first = 0;
    std::uint32_t sweep = 0;
    std::uint64_t end = 0;
};

class TraceSource {
public:
    [[nodiscard]] static core::Result<TraceSource> create(const ExportFacts& facts,
                                                          const core::TraceInfo& trace,
                                                          std::optional<std::uint32_t> sweep,
                                                          std::uint64_t first_row,
                                                          std::optional<std::uint64_t> last_row);
    col::SchemaPtr schema() const { return schema_; }
    [[nodiscard]] core::Result<std::optional<col::RecordBatch>> next_batch(const core::Dataset& d);
    std::uint64_t total_rows() const { return total_; }
    const std::vector<SweepRun>& runs() const { return runs_; }

    enum class Abscissa : std::uint8_t { Step, Rate, Sample };

private:
    TraceSource() = default;
    Abscissa abscissa_ = Abscissa::Sample;
    double first_ = 0, step_ = 0; // step kind
    double start_ = 0, rate_ = 0; // rate kind
    std::vector<SweepRun> runs_;
    col::SchemaPtr schema_;
    std::size_t channels_ = 0;
    std::size_t run_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t total_ = 0;
    std::uint32_t trace_ = 0;
    std::uint64_t batch_rows_ = 0;
};

// The per-scan columns a spectra source collects, one entry per spectrum read.
struct ScanTableColumns {
    std::vector<std::uint64_t> index, scan;
    std::vector<std::optional<std::string>> native_id;
    std::vector<std::uint32_t> ms_level;
    std::vector<std::optional<double>> rt_s;
    std::vector<std::optional<std::string>> polarity;
    std::vector<bool> centroided;
    std::vector<std::optional<double>> precursor_mz;
    std::vector<std::optional<std::int32_t>> precursor_charge;
    std::vector<std::optional<double>> precursor_intensity, isolation_lower_mz, isolation_upper_mz;
    std::vector<std::optional<std::string>> activation;
    std::vector<std::optional<double>> collision_energy, inverse_reduced_mobility,
        scan_window_lower_mz, scan_window_upper_mz, total_ion_current, base_peak_mz,
        base_peak_intensity;
    std::vector<std::optional<std::string>> scan_filter;
    std::vector<std::uint64_t> point_count;
};

class SpectraSource {
public:
    SpectraSource(const ExportFacts& facts, const core::SpectraInfo& run, bool centroid);
    col::SchemaPtr schema() const { return points_schema_; }
    col::SchemaPtr scans_schema() const { return scans_schema_; }
    [[nodiscard]] core::Result<std::optional<col::RecordBatch>> next_batch(const core::Dataset& d);
    std::uint64_t total_rows() const { return points_emitted_; }
    const ScanTableColumns& scan_columns() const { return scans_; }

private:
    ScanTableColumns scans_;
    col::SchemaPtr points_schema_;
    col::SchemaPtr scans_schema_;
    std::uint64_t next_ = 0;
    std::uint64_t scan_count_ = 0;
    std::uint64_t points_emitted_ = 0;
    std::uint32_t run_ = 0;
    bool centroid_ = false;
};

using BatchSource = std::variant<TableSource, TraceSource, SpectraSource>;

// The info, provenance and choice of what to export, and its source. Reads nothing but the
// file's description.
[[nodiscard]] core::Result<BatchSource> select_export(const ExportFacts& facts,
                                                      const ExportRequest& request);

col::SchemaPtr schema_of(const BatchSource& source);
std::uint64_t total_rows(const BatchSource& source);
[[nodiscard]] core::Result<std::optional<col::RecordBatch>> next_batch(BatchSource& source,
                                                                       const core::Dataset& d);

// The one batch of a spectra run with a row per scan, under the per-scan schema.
[[nodiscard]] core::Result<col::RecordBatch> build_record_batch(const SpectraSource& source);
// The same from a schema and columns (the schema must match the columns).
[[nodiscard]] core::Result<col::RecordBatch> build_record_batch(col::SchemaPtr scans_schema,
                                                                const ScanTableColumns& columns);

} // namespace tarnwhistle::arrow::source
