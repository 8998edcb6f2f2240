// The registry of the test build of the module: the product formats, then the test format.

#include "lib/registry.hpp"
#include "module/module_registry.hpp"
#include "testing/test_format.hpp"

namespace tarnwhistle::native {

core::FormatRegistry module_registry() {
    return registry::build_registry().with_format(testing::test_table_format());
}

} // namespace tarnwhistle::native
