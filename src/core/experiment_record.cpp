#include "core/experiment_record.hpp"

namespace tarnwhistle::core {

std::string_view measurement_kind_name(MeasurementKind kind) {
    switch (kind) {
    case MeasurementKind::Image:
        return "image";
    case MeasurementKind::Table:
        return "table";
    case MeasurementKind::Trace:
        return "trace";
    case MeasurementKind::Spectra:
        return "spectra";
    }
    return {};
}

} // namespace tarnwhistle::core
