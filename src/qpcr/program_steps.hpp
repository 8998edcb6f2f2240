#pragma once
// What a thermal-cycling program says about its readings: the temperature fluorescence is read at
// during cycling, and how many cycles it runs.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "qpcr/document.hpp"

namespace tarnwhistle::qpcr::report {

// The temperature of the first "real time" reading step, looked for in the cycling stages (a
// repeat count above 1 or the name "cycling") first and then in every stage; a stage whose first
// real-time step has no temperature passes the search on. None when no step qualifies.
std::optional<double> has_real_time_step(std::span<const Stage> stages);

// The temperatures of the real-time reading steps of the first cycling stage, in step order.
std::vector<double> measure_steps(std::span<const Stage> stages);

} // namespace tarnwhistle::qpcr::report

namespace tarnwhistle::qpcr::dataset {

// The cycle count of a program: a stage named "cycling" with a non-zero repeat count gives that
// count; else the stage's first loop step with a repeat value gives that value plus one (none
// when that overflows 32 bits); else the next stage decides. None when no stage does.
std::optional<std::uint32_t> program_cycle_count(const Program& program);

} // namespace tarnwhistle::qpcr::dataset
