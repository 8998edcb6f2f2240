#pragma once
// The gate plan: a gating document compiled against one FCS data set's parameters (columns
// bound, transforms and matrices prepared, gates in a form cheap to test), and its run over a
// chunk of event columns.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "fcs/gating_model.hpp"
#include "fcs/gating_parameters.hpp"

namespace tarnwhistle::fcs::gating {

struct CompensationStep {
    std::vector<std::size_t> detector_columns;
    compensation::PreparedCompensation prepared;
    std::map<std::size_t, std::size_t> covered; // parameter column → output position
};

struct PlanSource {
    std::string reference; // "FCS" or the matrix id
    std::string matrix;    // the matrix's own name
    std::vector<std::string> detectors;
};

enum class PlanColumnTag : std::uint8_t { Raw, Compensated, Ratio };

struct PlanDimension {
    PlanColumnTag tag = PlanColumnTag::Raw;
    std::optional<std::size_t> step{}; // compensation step, when the dimension is compensated
    std::size_t column = 0;            // parameter column (numerator for a ratio)
    std::size_t denominator = 0;       // ratio only
    std::size_t ratio = 0;             // ratio only: index in `transforms`
    std::optional<std::size_t> transform{};
};

struct PlanRectangle {
    std::vector<std::optional<double>> lower, upper;
};
struct PlanPolygon {
    std::vector<Point> vertices;
    double min_x = 0, max_x = -1, min_y = 0, max_y = -1; // empty box when max < min
};
struct PlanEllipsoid {
    std::vector<double> mean;
    Matrix inverse;
    double distance_square = 0;
};
using PlanGate = std::variant<PlanRectangle, PlanPolygon, PlanEllipsoid, BooleanGate>;

struct PlanItem {
    std::optional<std::size_t> parent{};
    std::vector<PlanDimension> dimensions{};
    PlanGate gate{};
    bool complement = false;
};

struct GatePlan {
    std::vector<CompensationStep> compensations{};
    std::vector<transform::PreparedTransform> transforms{};
    std::vector<PlanItem> items{};
    std::vector<PlanSource> sources{};
    std::size_t parameter_count = 0;
    // What the caller should tell the user about how the plan reads the file.
    std::vector<std::string> notes{};
};

using Memberships = std::vector<std::vector<std::uint8_t>>;

namespace evaluate {

[[nodiscard]] core::Result<GatePlan> evaluate_gates(const GatingDocument& document,
                                                    const ParameterNames& names,
                                                    const CompensationMatrix* file_matrix);

// One membership list (a byte per event) per population; the columns are scale values in
// parameter order, all as long as the first. Large chunks are split over the work pool.
[[nodiscard]] core::Result<Memberships> run_plan(const GatePlan& plan,
                                                 std::span<const std::span<const double>> columns);

// The same over events [begin, end) of the columns, on the calling thread; `out` receives one
// list of end - begin flags per population.
void run_range(const GatePlan& plan, std::span<const std::span<const double>> columns,
               std::size_t begin, std::size_t end, Memberships& out);

[[nodiscard]] core::Error columns_error(std::size_t expected, std::size_t given);

} // namespace evaluate
} // namespace tarnwhistle::fcs::gating
