#pragma once
// The RDML 1.3 writer: any qPCR document as RDML text (sample identities derived from the wells,
// programs as numbered steps with loops, curves with unique cycles and temperatures), stored as
// the one member of a zip archive, read back and counted before it is put in place.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "qpcr/document.hpp"

namespace tarnwhistle::qpcr::rdml_write {

// ---- sample identities ----

struct RdmlSampleTarget {
    std::string target{};
    std::string_view sample_type{}; // "unkn", "ntc", "nac", "std", "ntp", "nrt", "pos", "opt"
    std::optional<std::string> quantity{}; // as written
};

struct RdmlSample {
    std::string id{};
    std::string name{};
    std::vector<RdmlSampleTarget> targets{};
};

struct RdmlSamples {
    std::vector<RdmlSample> samples{};
    // (run position, reaction position) → sample id
    std::map<std::pair<std::size_t, std::size_t>, std::string> sample_ids{};
};

// The RDML sample type of a well task or sample kind (exact words); "unkn" for anything else.
std::string_view rdml_sample_type(const std::optional<std::string>& text);

// RDML samples from the wells of every run, so that no sample has two types or quantities for one
// target: a name used with different roles becomes "Name (2)", "Name (3)" ….
RdmlSamples rdml_samples(const std::vector<Run>& runs);

// ---- text conventions ----

// Shortest round-trip decimal without exponent; NaN "NaN", infinities "INF" and "-INF" (the
// spellings XML Schema doubles accept).
std::string number_text(double value);

// A date for dateMade and runDate: YYYY-MM-DD gains T00:00:00, a full date-time is kept, anything
// else gives none.
std::optional<std::string> rdml_date(std::string_view text);

// "123", "A1a1" or "ABC".
std::string_view plate_label(std::string_view label);

// ---- the document ----

// The program ids that runs refer to (unique, "program {p}" for a blank name).
std::vector<std::string> program_ids(const std::vector<Program>& programs);

// Appends the thermalCyclingConditions elements of every program; notes steps written without a
// hold time.
void write_programs(const std::vector<Program>& programs, const std::vector<std::string>& ids,
                    std::string& out, std::vector<std::string>& notes);

// The react ids of a run's reactions, by reaction position: row × columns + column + 1, where the
// columns are the run's own or, when the plate geometry does not cover every reaction, one more
// than the largest column. Fails when two reactions share a plate position, since RDML identifies
// a reaction by its position.
struct ReactLayout {
    std::uint32_t rows = 1;
    std::uint32_t columns = 1;
    std::vector<std::uint64_t> ids{};
    std::vector<std::size_t> order{}; // reaction positions in ascending id
};
[[nodiscard]] core::Result<ReactLayout> react_layout(const Run& run, std::size_t run_number);

// The RDML text of the document; appends the notes of what RDML could not hold as given.
[[nodiscard]] core::Result<std::string> write_rdml(const QpcrDocument& document,
                                                   std::vector<std::string>& notes);

// ---- read-back measure ----

struct Counts {
    std::uint32_t runs = 0;
    std::uint64_t reactions = 0;
    std::uint64_t data = 0;
    std::uint64_t cq = 0;
    std::uint64_t adp = 0;
    std::uint64_t mdp = 0;
    std::vector<std::uint64_t> cq_values{}; // bit patterns, in document order

    bool operator==(const Counts&) const = default;
};

// "Counts { runs: 1, reactions: 1, … cq_values: [] }".
std::string counts_text(const Counts& counts);

// What the writer writes of these runs, by its own keep-and-drop rules.
Counts count_document(const std::vector<Run>& runs);

// Opens a written archive, reads its rdml_data.xml with the RDML reader and counts it.
[[nodiscard]] core::Result<Counts> read_back_counts(const std::filesystem::path& path);

// ---- the export ----

struct RdmlExportReport {
    std::string input{};
    std::string output{};
    std::uint32_t runs = 0;
    std::uint64_t reactions = 0;
    std::uint64_t data_elements = 0;
    std::uint64_t cq_values = 0;
    std::uint64_t amplification_points = 0;
    std::uint64_t melt_points = 0;
    std::uint32_t samples = 0;
    std::uint32_t targets = 0;
    std::uint32_t dyes = 0;
    std::uint64_t bytes_written = 0;
    bool verified = false;
    std::vector<std::string> notes{};
};

// Writes the document as a verified RDML file at `output` (never the input; an existing output
// only with overwrite). `input` is the path the document was read from.
[[nodiscard]] core::Result<RdmlExportReport> export_rdml(const std::string& input,
                                                         const QpcrDocument& document,
                                                         const std::string& output, bool overwrite);

// The default output beside the input: "{stem}.export.rdml" for .rdml/.rdm inputs, else
// "{stem}.rdml".
std::string default_output(const std::string& input);

} // namespace tarnwhistle::qpcr::rdml_write
