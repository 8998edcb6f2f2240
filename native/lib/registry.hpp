#pragma once
// The format registry in its fixed order (also the tie-break order of detection). Readers join it
// at their place as they land.

#include "core/registry.hpp"

namespace tarnwhistle::native::registry {

// A fresh registry of every format this build reads, with the process-wide strict flag.
core::FormatRegistry build_registry();

} // namespace tarnwhistle::native::registry
