#include "lib/registry.hpp"

namespace tarnwhistle::native {

std::string formats_json() { return "{\"formats\":[]}"; }

} // namespace tarnwhistle::native
