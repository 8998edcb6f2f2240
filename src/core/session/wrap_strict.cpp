#include "core/session/wrap_strict.hpp"

#include "core/assurance/strict_dataset.hpp"

namespace tarnwhistle::core::session {

DatasetPtr wrap_strict(DatasetPtr dataset) {
    if (!dataset) return dataset;
    return StrictDataset::wrap(std::move(dataset));
}

} // namespace tarnwhistle::core::session
