#pragma once
// The input stages of a plate assay: reading the input into a plate (an opened file's plate table
// or a long-form well table), well lists, the choice of read and wavelength, and the well table
// that turns plate, request and layout into the report head and the well series.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assay/model.hpp"
#include "assay/report.hpp"
#include "assay/request.hpp"
#include "core/json/value.hpp"
#include "core/registry.hpp"
#include "core/result.hpp"

namespace tarnwhistle::assay::data {

// The most wells one range of a well list may cover, and the most wells a whole list may name.
inline constexpr std::uint64_t kMaxRangeWells = 1048576;
inline constexpr std::uint64_t kMaxListWells = 1048576;

// A well list ("A1,A2;B3 C4", "H1:H12", "A1-A3"): the wells in the order written, duplicates
// kept; or the message that says which piece is wrong.
Parsed<std::vector<WellKey>> parse_wells(std::string_view text);

// Long-form well tables: a `well` column and a value column, one row per well value.
bool looks_like_long_table(std::string_view text);
bool is_value_column(std::string_view lower_name);
[[nodiscard]] core::Result<AssayPlate> parse_long_table(std::string_view text,
                                                        std::string_view source);

// The reads described by a plate table's extra "reads" array.
std::vector<AssayRead> reads_from_json(const core::json::Array& reads);

// The read an analysis works on, with its notes.
struct ReadChoice {
    const AssayRead* read = nullptr;
    std::vector<std::string> notes;
};
[[nodiscard]] core::Result<ReadChoice> choose_read(const AssayPlate& plate,
                                                   const request::AssayRequest& request);

// The wavelength of the chosen read's values, when one is chosen.
struct WavelengthChoice {
    std::optional<double> wavelength_nm;
    std::optional<std::string> note; // given once a value is kept
};
[[nodiscard]] core::Result<WavelengthChoice>
choose_wavelength(const AssayPlate& plate, const AssayRead& read,
                  const request::AssayRequest& request);

// Whether a value at this wavelength passes the filter of a chosen wavelength (every value passes
// when none was chosen).
bool wavelength_filter(std::optional<double> chosen, std::optional<double> wavelength_nm);

// "{number} `{label}`" of every read, " (calculated)" after calculated ones, joined by ", ".
std::string read_list(const std::vector<AssayRead>& reads);
// The first eight wavelengths (ascending), then ", …" when there are more.
std::string wavelength_list(const std::vector<double>& wavelengths);

// A number in a group name or a note: shortest decimal without an exponent, or d.dddddde±x when
// that text is longer than 12 characters.
std::string number_text(double v);

// Names every well's replicate group.
void assign_groups(std::vector<AssayWell>& wells);
// The largest point count of any well; none for an empty series.
std::optional<std::uint64_t> max_time_points(const WellSeries& series);
core::Error wells_error(std::string_view message);

// The analysis that runs on the finished well table: the report head filled, the wells, the
// series, the kinetic flag and the notes to extend.
struct AnalysisInput {
    AssayReport& report;
    std::vector<AssayWell>& wells;
    const WellSeries& series;
    const request::AssayRequest& request;
    bool kinetic;
    std::vector<std::string>& notes;
};
using AnalysisStep = std::function<core::Result<void>(AnalysisInput&)>;

// The well-table stage: chooses the read, builds the series, merges the layouts, applies the role
// map, resolves roles and groups, fills the report head and runs the analysis.
[[nodiscard]] core::Result<AssayReport> analyse_plate(const AssayPlate& plate,
                                                      const request::AssayRequest& request,
                                                      std::optional<PlateLayout> entry_layout,
                                                      const AnalysisStep& analysis);

// The entry of every plate assay: reads the input (a long-form table or a file the registry
// opens), the layout file, layout text, well flags and standards, and runs the well-table stage.
[[nodiscard]] core::Result<AssayReport> run_assay(const core::FormatRegistry& registry,
                                                  const std::string& path,
                                                  const request::AssayRequest& request,
                                                  const AnalysisStep& analysis);

// The analysis step until the analyses are built: the report keeps its head and a note says so.
core::Result<void> head_only_analysis(AnalysisInput& input);

} // namespace tarnwhistle::assay::data
