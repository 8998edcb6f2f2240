#pragma once
// The gating model both gating-file readers fill: populations with their gates and dimensions,
// the transformations and matrices they refer to, and the operations on the population list
// (dependency order, lookup by path or name).

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "core/error.hpp"
#include "fcs/spillover.hpp"
#include "fcs/transforms.hpp"

namespace tarnwhistle::fcs::gating {

using Point = std::pair<double, double>;

struct Uncompensated {
    bool operator==(const Uncompensated&) const = default;
};
struct FileMatrix {
    bool operator==(const FileMatrix&) const = default;
};
// Raw values, the FCS file's own matrix, or a matrix of the document by id.
using CompensationRef = std::variant<Uncompensated, FileMatrix, std::string>;

std::string compensation_text(const CompensationRef& ref);

enum class DimensionKind : std::uint8_t { Parameter, Ratio };

struct GateDimension {
    DimensionKind kind = DimensionKind::Parameter;
    std::string name{}; // parameter name, or the ratio transformation's id
    std::optional<double> min{}, max{};
    std::optional<std::string> transformation{};
    CompensationRef compensation{};
};

struct RectangleGate {};
struct PolygonGate {
    std::vector<Point> vertices;
};
struct EllipsoidGate {
    double distance_square = 0;
    std::vector<double> mean;
    Matrix covariance;
};
struct FociEllipseGate {
    Point focus1{}, focus2{};
    std::vector<Point> edge;
};
enum class BooleanOp : std::uint8_t { And, Or, Not };
struct BooleanOperand {
    std::size_t population = 0;
    bool complement = false;
};
struct BooleanGate {
    BooleanOp op = BooleanOp::And;
    std::vector<BooleanOperand> operands;
};
using Gate = std::variant<RectangleGate, PolygonGate, EllipsoidGate, FociEllipseGate, BooleanGate>;

enum class GateType : std::uint8_t { Rectangle, Polygon, Ellipsoid, Quadrant, Boolean };
std::string_view gate_type_name(GateType type);
std::string_view boolean_op_name(BooleanOp op);

struct Population {
    std::optional<std::size_t> parent{};
    std::optional<std::uint64_t> stored_count{};
    std::string name{};
    // The path is not stored: it is the parent's path, then the quadrant gate (a Gating-ML
    // quadrant), then the name; `population_path` walks it up.
    std::vector<GateDimension> dimensions{};
    std::optional<std::string> gate_id{};
    std::optional<std::string> quadrant_gate{};
    std::optional<std::string> owning_group{};
    Gate gate{};
    bool complement = false;
    bool untransformed = false;
    GateType gate_type = GateType::Rectangle;
};

struct GatingDocument {
    std::vector<Population> populations{};
    std::map<std::string, GatingTransform> transformations{};
    std::map<std::string, CompensationMatrix> compensations{};
    std::map<std::string, std::string> unsupported_transforms{};
};

// The names from the root down to population `i` (a parent chain that loops stops where it
// meets itself again).
std::vector<std::string> population_path(const std::vector<Population>& populations, std::size_t i);
// "/" followed by the path joined with "/".
std::string population_display_path(const std::vector<Population>& populations, std::size_t i);

// How a message names a population before the tree is built: by its full path, or (a document
// whose paths are rebuilt afterwards) by its own name alone.
enum class PathsBeforeTree : std::uint8_t { Full, NameOnly };

// Puts every population after its parent and its boolean operands (a post-order of an
// iterative depth-first walk) and rewrites the indices; the message names a missing or cyclic
// reference, and the list is then left as it was.
tl::expected<void, std::string>
build_population_tree(std::vector<Population>& populations,
                      PathsBeforeTree paths = PathsBeforeTree::Full);

// By path ("/" optional in front) first, else by a name that exactly one population has.
std::optional<std::size_t> find_population(const std::vector<Population>& populations,
                                           std::string_view text);

namespace gatingml {
core::Error parent_error(std::string_view gate, std::string_view parent,
                         const std::vector<std::string>& quadrant_gates);
} // namespace gatingml

} // namespace tarnwhistle::fcs::gating
