#include "abf/command.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "core/checked_math.hpp"

namespace tarnwhistle::abf::command {

using file::AbfEpoch;
using file::AbfFile;
using file::AbfOutput;
using file::EpochKind;

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

std::int64_t duration_at(const AbfEpoch& e, std::uint64_t sweep) {
    // duration + sweep × step, clamped to [0, max]: a product that leaves 64 bits is past
    // either end by its sign.
    if (e.duration_step == 0 || sweep == 0) return std::max<std::int64_t>(e.duration, 0);
    if (sweep > static_cast<std::uint64_t>(kMax)) return e.duration_step > 0 ? kMax : 0;
    const auto product =
        core::checked_mul<std::int64_t>(static_cast<std::int64_t>(sweep), e.duration_step);
    if (!product) return e.duration_step > 0 ? kMax : 0;
    const auto sum = core::checked_add<std::int64_t>(*product, e.duration);
    if (!sum) return e.duration_step > 0 ? kMax : 0;
    return std::max<std::int64_t>(*sum, 0);
}

// Holding part plus every epoch of sweep k, or none when the sum leaves 64 bits.
std::optional<std::uint64_t> epochs_end(const std::vector<AbfEpoch>& epochs, std::uint64_t sweep,
                                        std::uint64_t frames) {
    std::uint64_t end = frames / 64;
    for (const AbfEpoch& e : epochs) {
        if (e.kind == EpochKind::Off) continue;
        const auto d = static_cast<std::uint64_t>(duration_at(e, sweep));
        if (end > std::numeric_limits<std::uint64_t>::max() - d) return std::nullopt;
        end += d;
    }
    return end;
}

bool fits(const std::vector<AbfEpoch>& epochs, std::uint64_t sweep, std::uint64_t frames) {
    const auto end = epochs_end(epochs, sweep, frames);
    return end && *end <= frames;
}

// The first sweep whose epochs run past its end. Each duration is convex in the sweep index
// (a clamped line), so their sum is too: when the first and last sweeps fit, every sweep between
// fits, and the sweeps that fit form one run from sweep 0 on.
std::optional<std::uint64_t> first_overrun(const std::vector<AbfEpoch>& epochs,
                                           std::uint64_t sweeps, std::uint64_t frames) {
    if (sweeps == 0) return std::nullopt;
    if (!fits(epochs, 0, frames)) return 0;
    if (fits(epochs, sweeps - 1, frames)) return std::nullopt;
    std::uint64_t good = 0;
    std::uint64_t bad = sweeps - 1;
    while (bad - good > 1) {
        const std::uint64_t mid = good + (bad - good) / 2;
        if (fits(epochs, mid, frames)) {
            good = mid;
        } else {
            bad = mid;
        }
    }
    return bad;
}

std::optional<std::string> output_refusal(const AbfOutput& out, const AbfFile& file) {
    if (out.waveform_source != 1) {
        return fmt::format("waveform source {} (a stimulus file) is not synthesized",
                           out.waveform_source);
    }
    if (out.conditioning_train) return "a conditioning train precedes the sweeps; not synthesized";
    for (const AbfEpoch& e : out.epochs) {
        switch (e.kind) {
        case EpochKind::TriangleTrain:
        case EpochKind::CosineTrain:
        case EpochKind::BiphasicTrain:
        case EpochKind::Unknown:
            return fmt::format("{} epochs are not synthesized", file::epoch_kind_text(e.kind));
        case EpochKind::PulseTrain:
            if (!e.pulse_period || !e.pulse_width) return "a pulse train without period or width";
            if (*e.pulse_period < 1 || *e.pulse_width < 0) {
                return fmt::format("a pulse train with period {} and width {}", *e.pulse_period,
                                   *e.pulse_width);
            }
            break;
        default:
            break;
        }
        if (e.duration < 0) return fmt::format("epoch {} has a negative duration", e.number);
    }
    const std::uint64_t frames = file.sweeps.empty() ? 0 : file.sweeps.front().frames;
    if (const auto k = first_overrun(out.epochs, file.sweeps.size(), frames)) {
        return fmt::format("its epochs run past the end of sweep {}", *k);
    }
    return std::nullopt;
}

} // namespace

CommandPlan plan_outputs(const AbfFile& file) {
    CommandPlan plan;
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < file.outputs.size(); ++i) {
        if (file.outputs[i].waveform_enabled && file.outputs[i].waveform_source != 0) {
            candidates.push_back(i);
        }
    }
    if (candidates.empty()) return plan;
    const bool abf1 = file.generation == file::Generation::Abf1;
    const auto with_epochs = std::count_if(candidates.begin(), candidates.end(),
                                           [&](auto i) { return !file.outputs[i].epochs.empty(); });
    const bool uneven = std::any_of(file.sweeps.begin(), file.sweeps.end(), [&](const auto& s) {
        return s.frames != file.sweeps.front().frames;
    });
    std::optional<std::string> refusal;
    if (abf1 && file.header_length < 6144) {
        refusal = "ABF 1 files before version 1.6 have no complete epoch table: the command "
                  "waveform is not synthesized";
    } else if (abf1 && candidates.size() >= 2 && with_epochs >= 1) {
        refusal = "ABF 1 does not record whether two epoch waveforms alternate between sweeps: "
                  "the command waveform is not synthesized";
    } else if (file.mode != file::OperationMode::Episodic) {
        refusal = "command waveforms are synthesized for episodic-stimulation files only";
    } else if (uneven) {
        refusal = "sweeps of different length: the command waveform is not synthesized";
    } else if (file.has_user_list) {
        refusal = "a user list varies epoch parameters: the command waveform is not synthesized";
    } else if (file.alternating_outputs) {
        refusal = "alternating DAC outputs: the command waveform is not synthesized";
    }
    if (refusal) {
        plan.notes.push_back(std::move(*refusal));
        return plan;
    }
    for (const std::size_t i : candidates) {
        const AbfOutput& out = file.outputs[i];
        if (auto reason = output_refusal(out, file)) {
            plan.notes.push_back(fmt::format("DAC {}: {}", out.number, *reason));
        } else {
            plan.synthesized.push_back(i);
        }
    }
    return plan;
}

std::vector<EpochAtSweep> epochs_at_sweep(const std::vector<AbfEpoch>& epochs,
                                          std::uint64_t sweep) {
    std::vector<EpochAtSweep> out;
    for (const AbfEpoch& e : epochs) {
        if (e.kind == EpochKind::Off) continue;
        out.push_back({duration_at(e, sweep),
                       static_cast<double>(e.level) +
                           static_cast<double>(e.level_step) * static_cast<double>(sweep),
                       &e});
    }
    return out;
}

namespace {

struct Segment {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    double level = 0.0;
    EpochKind kind = EpochKind::Step;
    std::uint64_t period = 0;
    std::uint64_t width = 0;
};

double segment_value(const Segment& s, double before, std::uint64_t i) {
    const double v = s.level;
    const double w = before;
    const std::uint64_t n = s.end - s.start;
    switch (s.kind) {
    case EpochKind::Ramp: {
        if (n == 1) return w;
        if (i == n - 1) return v;
        const double g = (v - w) / static_cast<double>(n - 1);
        if (g == 0.0) return w;
        return w + static_cast<double>(i) * g;
    }
    case EpochKind::PulseTrain: {
        if (s.period == 0 || n < s.period) return w;
        const std::uint64_t pulse = i / s.period;
        if (pulse < n / s.period && i - pulse * s.period < s.width) return v;
        return w;
    }
    default:
        return v;
    }
}

} // namespace

std::optional<std::vector<double>> synthesize(const AbfOutput& output, std::uint64_t sweep,
                                              std::uint64_t frames, std::uint64_t first,
                                              std::uint64_t count) {
    const auto now = epochs_at_sweep(output.epochs, sweep);
    double start_level = output.holding_level;
    if (output.carry_over_level && sweep > 0) {
        const auto before = epochs_at_sweep(output.epochs, sweep - 1);
        if (!before.empty()) start_level = before.back().level;
    }
    double end_level = output.holding_level;
    if (output.carry_over_level && !now.empty()) end_level = now.back().level;

    std::vector<Segment> segments;
    segments.push_back({0, frames / 64, start_level, EpochKind::Step, 0, 0});
    std::uint64_t at = frames / 64;
    for (const EpochAtSweep& e : now) {
        const auto d = static_cast<std::uint64_t>(e.duration);
        if (at > std::numeric_limits<std::uint64_t>::max() - d) return std::nullopt;
        Segment s{at, at + d, e.level, e.epoch->kind, 0, 0};
        if (s.kind != EpochKind::Ramp && s.kind != EpochKind::PulseTrain) s.kind = EpochKind::Step;
        if (s.kind == EpochKind::PulseTrain) {
            s.period = static_cast<std::uint64_t>(std::max(e.epoch->pulse_period.value_or(0), 0));
            s.width = static_cast<std::uint64_t>(std::max(e.epoch->pulse_width.value_or(0), 0));
        }
        segments.push_back(s);
        at += d;
    }
    if (at > frames) return std::nullopt;
    segments.push_back({at, frames, end_level, EpochKind::Step, 0, 0});

    first = std::min(first, frames);
    count = std::min(count, frames - first);
    std::vector<double> out(static_cast<std::size_t>(count), 0.0);
    const std::uint64_t last = first + count;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const Segment& s = segments[k];
        const double before = k == 0 ? s.level : segments[k - 1].level;
        const std::uint64_t lo = std::max(s.start, first);
        const std::uint64_t hi = std::min(s.end, last);
        for (std::uint64_t j = lo; j < hi; ++j) {
            out[static_cast<std::size_t>(j - first)] = segment_value(s, before, j - s.start);
        }
    }
    return out;
}

} // namespace tarnwhistle::abf::command
