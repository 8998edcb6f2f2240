#include "core/spectrum.hpp"

namespace tarnwhistle::core {

std::string_view polarity_name(Polarity polarity) {
    switch (polarity) {
    case Polarity::Positive:
        return "positive";
    case Polarity::Negative:
        return "negative";
    case Polarity::Unknown:
        return "unknown";
    }
    return "unknown";
}

} // namespace tarnwhistle::core
