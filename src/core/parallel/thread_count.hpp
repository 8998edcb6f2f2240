#pragma once
// How many worker threads the process-wide pool starts.

#include <cstddef>
#include <optional>

namespace tarnwhistle::core::parallel {

// The thread count a TARNWHISTLE_NUM_THREADS value asks for: a positive decimal number made of
// digits only; anything else (empty, zero, signs, spaces, overflow) answers none.
[[nodiscard]] std::optional<std::size_t> parse_thread_count(const char* text) noexcept;

// The number of online CPUs, at least 1.
[[nodiscard]] std::size_t online_cpu_count() noexcept;

// TARNWHISTLE_NUM_THREADS when it is valid, else the online CPU count. The variable is read once
// per process, on the first call.
[[nodiscard]] std::size_t configured_thread_count() noexcept;

} // namespace tarnwhistle::core::parallel
