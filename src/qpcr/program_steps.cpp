#include "qpcr/program_steps.hpp"

namespace tarnwhistle::qpcr::report {

namespace {

bool is_cycling(const Stage& stage) {
    return stage.repeats > 1 || stage.name == "cycling";
}

std::optional<double> first_real_time(std::span<const Stage> stages, bool cycling_only) {
    for (const auto& stage : stages) {
        if (cycling_only && !is_cycling(stage)) continue;
        for (const auto& step : stage.steps) {
            if (step.measure && *step.measure == "real time") {
                if (step.temperature_c) return step.temperature_c;
                break; // this stage's reading step has no temperature: try the next stage
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<double> has_real_time_step(std::span<const Stage> stages) {
    if (auto t = first_real_time(stages, true)) return t;
    return first_real_time(stages, false);
}

std::vector<double> measure_steps(std::span<const Stage> stages) {
    std::vector<double> temperatures;
    for (const auto& stage : stages) {
        if (!is_cycling(stage)) continue;
        for (const auto& step : stage.steps) {
            if (step.measure && *step.measure == "real time" && step.temperature_c) {
                temperatures.push_back(*step.temperature_c);
            }
        }
        break;
    }
    return temperatures;
}

} // namespace tarnwhistle::qpcr::report

namespace tarnwhistle::qpcr::dataset {

std::optional<std::uint32_t> program_cycle_count(const Program& program) {
    for (const auto& stage : program.stages) {
        if (stage.name == "cycling" && stage.repeats != 0) return stage.repeats;
        for (const auto& step : stage.steps) {
            if (step.kind == "loop" && step.repeat) {
                if (*step.repeat == UINT32_MAX) return std::nullopt;
                return *step.repeat + 1;
            }
        }
    }
    return std::nullopt;
}

} // namespace tarnwhistle::qpcr::dataset
