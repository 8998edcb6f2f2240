#pragma once
// The strict-mode wrap of an opened data set.

#include "core/dataset.hpp"

namespace tarnwhistle::core::session {

// The data set wrapped for strict mode; never fails.
DatasetPtr wrap_strict(DatasetPtr dataset);

} // namespace tarnwhistle::core::session
