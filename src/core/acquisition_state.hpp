#pragma once
// The acquisition state of a file that may still be growing. A file whose acquisition is complete
// has none.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwhistle::core {

enum class AcquisitionStateKind : std::uint8_t { InProgress, Interrupted };

// "in_progress" or "interrupted".
std::string_view acquisition_state_name(AcquisitionStateKind kind);

struct AcquisitionState {
    AcquisitionStateKind state = AcquisitionStateKind::InProgress;
    std::uint64_t complete_planes = 0;
    std::optional<std::uint64_t> expected_planes{};
    double modified_ago_s = 0.0;
    double window_s = 0.0;
    std::vector<std::string> missing{};
    std::uint64_t tail_bytes = 0;
    std::vector<std::string> evidence{};
};

} // namespace tarnwhistle::core
