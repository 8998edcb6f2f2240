#pragma once
// The strict setting from TARNWHISTLE_STRICT, read once per process.

#include <string_view>

namespace tarnwhistle::core::assurance {

// Whether strict mode is on; the environment is read on the first call only.
bool strict_enabled();

// The rule applied to the variable's value (nullptr when unset): off when unset, not valid UTF-8,
// empty, exactly "0", or exactly "false" in any ASCII letter case; on otherwise, untrimmed.
bool strict_from_value(const char* value);

} // namespace tarnwhistle::core::assurance
