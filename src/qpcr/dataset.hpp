#pragma once
// The qPCR data set: one parsed QpcrDocument with the indexes its tables and traces follow, shown
// as up to four numeric tables (results, amplification, melt, genotypes), curves as traces, the
// vendor tree, provenance, entries, a check report, experiment facts and assurance.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/dataset.hpp"
#include "core/format.hpp"
#include "core/registry.hpp"
#include "qpcr/document.hpp"

namespace tarnwhistle::qpcr::dataset {

inline constexpr std::uint32_t kNoEntry = UINT32_MAX;

// One member of the zip archive the file was read from.
struct MemberRecord {
    std::string name{};
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;
    bool encrypted = false;
};

// One row of the results table: a data entry of a reaction, or a reaction without entries.
struct ResultRow {
    std::uint32_t run = 0;
    std::uint32_t reaction = 0;
    std::uint32_t entry = kNoEntry;
};

// The points of one data entry's curve, rows offset … offset + points − 1 of its table.
struct Segment {
    std::uint32_t run = 0;
    std::uint32_t reaction = 0;
    std::uint32_t entry = 0;
    std::uint64_t points = 0;
    std::uint64_t offset = 0;
};

enum class TraceKind : std::uint8_t {
    Amplification = 0,
    AmplificationCorrected = 1,
    Melt = 2,
    MeltDerivative = 3,
    Multicomponent = 4,
};

struct TraceGroup {
    std::string name{};
    std::string dye{};
    std::uint32_t run = 0;
    TraceKind kind = TraceKind::Amplification;
    // (reaction position in the run, entry or multicomponent series position)
    std::vector<std::pair<std::uint32_t, std::uint32_t>> channels{};
    std::uint64_t sample_count = 1;
};

// Category names of a code column, with the position of each text's first occurrence.
class CategoryList {
public:
    // Appends the text unless an equal one is listed.
    void add(std::string_view text);
    // Appends the text even when it is listed (declared names keep their repeats).
    void append(std::string_view text);
    // The first position of the text, as a table value; NaN for none or an unlisted text.
    double code(const std::optional<std::string>& text) const;
    double code(std::string_view text) const;
    const std::vector<std::string>& names() const { return names_; }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    std::vector<std::string> names_;
    std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> first_;
};

struct Categories {
    CategoryList wells, samples, targets, dyes, tasks, statuses, runs;
};

// The genotype table, computed once: its seven category lists and its rows column by column.
struct GenotypeTable {
    CategoryList wells, samples, markers, tasks, calls, genotypes, methods;
    std::vector<std::vector<double>> columns{};
    core::json::Object markers_extra{};
};

// Everything derived from one file, immutable once built and shared by every handle of the file.
struct QpcrContent {
    QpcrDocument document{};
    std::vector<MemberRecord> members{};
    std::vector<ResultRow> results{};
    std::vector<Segment> amplification{};
    std::vector<Segment> melt{};
    std::uint64_t amplification_points = 0;
    std::uint64_t melt_points = 0;
    std::vector<TraceGroup> traces{};
    Categories categories{};
    std::optional<GenotypeTable> genotypes{};
    // Well names of every run's reactions, by run and reaction position.
    std::vector<std::vector<std::string>> well_names{};
};

// Builds the indexes, trace list and category lists of a document.
std::shared_ptr<const QpcrContent> build_content(QpcrDocument document,
                                                 std::vector<MemberRecord> members);

class QpcrDataset final : public core::Dataset {
public:
    QpcrDataset(core::OpenRequest request, std::string_view format, std::uint64_t size,
                std::shared_ptr<const QpcrContent> content)
        : request_(std::move(request)), format_(format), size_(size), content_(std::move(content)) {
    }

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
    [[nodiscard]] core::Result<core::TraceSlice>
    read_trace(std::uint32_t trace, std::uint32_t sweep, std::uint64_t first_sample,
               std::uint64_t max_samples) const override;
    std::optional<core::Experiment> experiment_facts() const override;
    std::optional<core::Assurance> assurance() const override;

    const std::string& path() const { return request_.path; }
    const QpcrDocument& document() const { return content_->document; }
    const QpcrContent& content() const { return *content_; }
    std::string_view format_id() const { return format_; }
    std::uint64_t size() const { return size_; }

private:
    core::OpenRequest request_;
    std::string_view format_;
    std::uint64_t size_ = 0;
    std::shared_ptr<const QpcrContent> content_;
};

// Opens a request as the qPCR data set of the format id (a static text): size check, the format's
// reader, the cycle-count rule for RDML, and the derived indexes.
[[nodiscard]] core::Result<std::unique_ptr<QpcrDataset>>
open_dataset(const core::OpenRequest& request, std::string_view format);

// Clears every RDML Cq stored at or beyond its run's last cycle (how exporting software writes
// "no Cq"): the number moves to cq_stored, the entry becomes undetermined, a note is added.
void mark_cq_at_cycle_count(QpcrDocument& document);

// The data set a qPCR analysis or export reads: the path detected through the registry, the
// reader chosen again from the content; other formats are refused.
[[nodiscard]] core::Result<std::unique_ptr<QpcrDataset>>
load_document(const core::FormatRegistry& registry, const std::string& path);

// The tables of a data set, in order.
std::vector<core::TableInfo> table_infos(const QpcrContent& content);
core::TableInfo results_table_info(const QpcrContent& content);
core::JsonValue program_description(const Program& program);
core::ExtraMap results_metadata(const QpcrContent& content);

// The trace list of a document (built once at open).
std::vector<TraceGroup> build_traces(const QpcrDocument& document);
core::TraceInfo trace_info(const QpcrContent& content, std::uint32_t index);
// The computed -dF/dT of melt readings: central differences inside, one-sided at the ends, NaN
// where the temperature does not rise or for a single reading.
std::vector<double> melt_derivative(const std::vector<double>& temperatures,
                                    const std::vector<double>& fluorescence);

// The genotype call text of a stored code, and the call in the marker's allele names.
std::string call_text(std::optional<std::int64_t> code);
std::optional<std::string> genotype_text(const GenotypeCall& call);

// The provenance map of a dialect.
core::ProvenanceMap provenance_of(Dialect dialect);

// The summariser of every qPCR format's validation profile.
core::VariantFeatures variant_summary(const core::FileInfo& info);

// The experiment facts a document holds itself.
std::optional<core::Experiment> facts_of(const QpcrDocument& document);

} // namespace tarnwhistle::qpcr::dataset
