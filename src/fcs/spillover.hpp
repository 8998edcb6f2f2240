#pragma once
// Compensation: the spill matrix record, the FCS file's own matrix keywords, preparation
// (inversion of a square matrix, least-squares unmixing of a wide one) and the per-event
// arithmetic.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "core/result.hpp"
#include "fcs/file.hpp"
#include "fcs/gating_parameters.hpp"

namespace tarnwhistle::fcs::gating {

using Matrix = std::vector<std::vector<double>>;

struct CompensationMatrix {
    std::string name{};
    std::vector<std::string> detectors{};     // one per column
    std::vector<std::string> fluorochromes{}; // one per row
    Matrix matrix{};                          // row i: dye i's share in each detector
    bool spectral = false;

    bool operator==(const CompensationMatrix&) const = default;
};

namespace compensation {

// A matrix keyword of an FCS file as parsed.
struct SpilloverKeyword {
    std::string keyword{};            // as spelled in the search list
    std::vector<std::string> names{}; // empty for an unnamed $COMP
    Matrix matrix{};
};

// The compensated output of one event is its detector row vector times `unmixing`
// (one row per detector, one column per output).
struct PreparedCompensation {
    Matrix unmixing{};
    std::size_t outputs = 0;
};

// Parses a matrix keyword value; `allow_unnamed` accepts the form without names.
std::optional<SpilloverKeyword> parse_matrix_keyword(std::string_view value, bool allow_unnamed);

// The file's own matrix keyword: $SPILLOVER, $SPILL, SPILL, then $COMP.
std::optional<SpilloverKeyword> file_spillover(const file::FcsDataSet& data_set);
// The same as a record; nothing for $COMP or a keyword without one name per row.
std::optional<CompensationMatrix> comp_keyword(const file::FcsDataSet& data_set);

std::optional<Matrix> invert(const Matrix& m);
Matrix unmixing_product(const Matrix& m, const Matrix& gram_inverse);
tl::expected<PreparedCompensation, std::string> prepare(const CompensationMatrix& m);

// Output columns (one per output) of `rows` events whose detector values are `detectors`.
void compensate_columns(const PreparedCompensation& p,
                        std::span<const std::span<const double>> detectors, std::size_t rows,
                        std::span<const std::span<double>> outputs);

// Compensates decoded event columns in place (detector lookup by $PnN, then $PnS).
[[nodiscard]] core::Result<void> apply(const CompensationMatrix& m, const ParameterNames& names,
                                       std::vector<std::vector<double>>& columns);
// The same with a matrix prepared beforehand, for callers that compensate many chunks.
[[nodiscard]] core::Result<void> apply_prepared(const CompensationMatrix& m,
                                                const PreparedCompensation& p,
                                                const ParameterNames& names,
                                                std::vector<std::vector<double>>& columns);

core::Error no_spillover_error();

} // namespace compensation

core::Error compensate_source_error();

} // namespace tarnwhistle::fcs::gating
