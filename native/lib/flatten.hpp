#pragma once
// The flat value list of a table or trace read: every column (or channel) one after another.

#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tarnwhistle::native {

// All values of part 0, then of part 1, and so on; the parts are freed as they are copied. Parts
// of unequal length are refused ("reader returned {what} of unequal length ({len} vs {n})"), so
// the answer always holds parts × n values.
[[nodiscard]] core::Result<std::vector<double>> flatten_parts(std::vector<std::vector<double>> parts,
                                                              std::string_view what);

} // namespace tarnwhistle::native
