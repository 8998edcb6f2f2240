#pragma once
// The registry this module builds for every call. The product module builds the product list;
// the test build of the module appends the formats its tests use.

#include "core/registry.hpp"

namespace tarnwhistle::native {

core::FormatRegistry module_registry();

} // namespace tarnwhistle::native
