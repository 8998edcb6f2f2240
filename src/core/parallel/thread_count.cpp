#include "core/parallel/thread_count.hpp"

#include <unistd.h>

#include <cstdlib>
#include <limits>

namespace tarnwhistle::core::parallel {

std::optional<std::size_t> parse_thread_count(const char* text) noexcept {
    if (text == nullptr || *text == '\0') return std::nullopt;
    std::size_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
        const auto digit = static_cast<std::size_t>(*p - '0');
        if (value > (std::numeric_limits<std::size_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (value == 0) return std::nullopt;
    return value;
}

std::size_t online_cpu_count() noexcept {
    const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    return cpus >= 1 ? static_cast<std::size_t>(cpus) : 1;
}

std::size_t configured_thread_count() noexcept {
    // A function-local static: initialised once, thread-safely, on first use and never at load.
    static const std::size_t count = [] {
        if (auto asked = parse_thread_count(std::getenv("TARNWHISTLE_NUM_THREADS"))) return *asked;
        return online_cpu_count();
    }();
    return count;
}

} // namespace tarnwhistle::core::parallel
