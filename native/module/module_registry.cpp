#include "module/module_registry.hpp"

#include "lib/registry.hpp"

namespace tarnwhistle::native {

core::FormatRegistry module_registry() { return registry::build_registry(); }

} // namespace tarnwhistle::native
