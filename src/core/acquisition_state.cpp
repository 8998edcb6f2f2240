#include "core/acquisition_state.hpp"

namespace tarnwhistle::core {

std::string_view acquisition_state_name(AcquisitionStateKind kind) {
    return kind == AcquisitionStateKind::Interrupted ? "interrupted" : "in_progress";
}

} // namespace tarnwhistle::core
