#pragma once
// The format registry in its fixed order. Readers join it as they land.

#include <string>

namespace tarnwhistle::native {

// The JSON list of every registered format's descriptor, in registry order.
std::string formats_json();

} // namespace tarnwhistle::native
