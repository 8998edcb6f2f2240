#pragma once
// A small format that only the test build of the module registers, so the binding can be tested
// as a user calls it before real readers exist. Its files start with "TWTEST\n"; each following
// line is one row of comma-separated numbers. The rows serve as one table, as one trace (a
// channel per column) and as one uint16 image (width = columns, height = rows).

#include "core/format.hpp"

namespace tarnwhistle::native::testing {

core::FormatPtr test_table_format();

} // namespace tarnwhistle::native::testing
