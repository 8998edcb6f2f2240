#pragma once
// Plane selections written per axis ("z=0-3", "c=0", "t=0,2") and the test whether a plane lies
// inside one.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tarnwhistle::core::region {

// Indices per axis in the order written, duplicates kept; an empty list selects the whole axis.
// Each axis also keeps a sorted copy, so testing many planes against a long selection stays
// logarithmic per plane.
class PlaneSelection {
public:
    enum class Axis : std::uint8_t { C, Z, T };

    const std::vector<std::uint32_t>& c() const { return c_.written; }
    const std::vector<std::uint32_t>& z() const { return z_.written; }
    const std::vector<std::uint32_t>& t() const { return t_.written; }

    // Appends indices to an axis after those already there.
    void append(Axis axis, std::span<const std::uint32_t> indices);
    // True when the axis list is empty or holds the index.
    bool holds(Axis axis, std::uint32_t index) const;

private:
    struct AxisList {
        std::vector<std::uint32_t> written{};
        std::vector<std::uint32_t> sorted{};
    };
    AxisList& list(Axis axis);
    const AxisList& list(Axis axis) const;

    AxisList c_{};
    AxisList z_{};
    AxisList t_{};
};

// The most indices one selection text may list.
inline constexpr std::size_t kMaxSelectionIndices = 1'048'576;

// Parses "axis=values" texts (values: numbers and lo-hi ranges joined by ","); the lists of texts
// naming one axis are appended in order. A usage error names the text and the piece at fault.
[[nodiscard]] Result<PlaneSelection> parse_selection(std::span<const std::string> texts);

// True when every non-empty axis list holds the plane's index on that axis.
bool selection_contains(const PlaneSelection& selection, std::uint32_t c, std::uint32_t z,
                        std::uint32_t t);

} // namespace tarnwhistle::core::region
