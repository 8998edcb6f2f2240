#pragma once
// The format registry in its fixed order. Readers join it as they land.

#include <string>

namespace tarnwhistle::native {

// {"formats": [...]}: the descriptor of every registered format, in registry order.
std::string formats_json();

} // namespace tarnwhistle::native
