#include "lib/registry.hpp"

namespace tarnwhistle::native::registry {

core::FormatRegistry build_registry() {
    // Each reader family adds its formats here, in registry order, as it lands.
    return core::FormatRegistry::create();
}

} // namespace tarnwhistle::native::registry
