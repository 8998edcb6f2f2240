// The allocation counter of test_support.hpp: a replacement of the global operator new in the
// test binary, left out under the sanitizers, whose runtimes provide their own.

#include "core/xml/test_support.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace tarnwhistle::core::xml::test_support {
namespace {
std::atomic<std::size_t> g_allocations{0};
} // namespace

std::size_t allocation_count() {
    return g_allocations.load(std::memory_order_relaxed);
}
bool counts_allocations() {
    return !kSanitized;
}

void count_allocation() {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
}

} // namespace tarnwhistle::core::xml::test_support

#if !TW_XML_TEST_SANITIZED
void* operator new(std::size_t size) {
    tarnwhistle::core::xml::test_support::count_allocation();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#endif
