#pragma once
// The DAC command waveforms of an episodic ABF recording, rebuilt from the stored epoch tables:
// a plan made at open (which outputs can be drawn, and why the others cannot), and the samples
// of one output over a window of one sweep.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "abf/file.hpp"

namespace tarnwhistle::abf::command {

struct CommandPlan {
    std::vector<std::size_t> synthesized{}; // indices into the file's outputs, in output order
    std::vector<std::string> notes{};       // why a waveform is not drawn, in the order found
};

struct EpochAtSweep {
    std::int64_t duration = 0; // samples per channel, never negative
    double level = 0.0;
    const file::AbfEpoch* epoch = nullptr;
};

CommandPlan plan_outputs(const file::AbfFile& file);

// The epochs of sweep k that are not off, in table order.
std::vector<EpochAtSweep> epochs_at_sweep(const std::vector<file::AbfEpoch>& epochs,
                                          std::uint64_t sweep);

// Samples [first, first + count) of the output's waveform in a sweep of `frames` frames, or none
// when the epochs do not fit the sweep. Only the window is computed, so a long sweep costs no
// more memory than the samples asked.
std::optional<std::vector<double>> synthesize(const file::AbfOutput& output, std::uint64_t sweep,
                                              std::uint64_t frames, std::uint64_t first,
                                              std::uint64_t count);

} // namespace tarnwhistle::abf::command
