#include "core/session/wrap_strict.hpp"

namespace tarnwhistle::core::session {

// TODO(strict): StrictDataset lands here. Until it does, the open path's strict wrap hands the
// data set back unwrapped, so strict mode refuses and withholds nothing yet.
DatasetPtr wrap_strict(DatasetPtr dataset) {
    return dataset;
}

} // namespace tarnwhistle::core::session
