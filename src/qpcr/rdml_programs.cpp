// Thermal programs as RDML thermalCyclingConditions: stages flattened into numbered steps, stage
// repetition as loop steps, and a positive duration for every timed step.

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/text/white_space.hpp"
#include "core/xml/escape.hpp"
#include "qpcr/rdml_write.hpp"

namespace tarnwhistle::qpcr::rdml_write {

namespace {

void element(std::string& out, std::string_view name, std::string_view value) {
    fmt::format_to(std::back_inserter(out), "<{0}>{1}</{0}>", name, value);
}

void number(std::string& out, std::string_view name, double value) {
    element(out, name, number_text(value));
}

// Whole seconds, halves away from zero; a missing or sub-second hold is 1 s and counted.
std::uint64_t duration(const Step& step, std::uint64_t& defaulted) {
    if (step.hold_s && !std::isnan(*step.hold_s)) {
        const double rounded = std::round(*step.hold_s);
        if (rounded >= 1) {
            if (rounded >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
            return static_cast<std::uint64_t>(rounded);
        }
    }
    ++defaulted;
    return 1;
}

void write_step(std::string& out, const Step& step, std::optional<double> previous,
                std::uint64_t& defaulted) {
    if (step.kind == "loop") {
        const std::uint32_t g = step.goto_.value_or(0) == 0 ? 1 : *step.goto_;
        const std::uint32_t r = step.repeat.value_or(0) == 0 ? 1 : *step.repeat;
        fmt::format_to(std::back_inserter(out), "<loop><goto>{}</goto><repeat>{}</repeat></loop>",
                       g, r);
    } else if (step.kind == "pause") {
        out += "<pause>";
        number(out, "temperature", step.temperature_c.value_or(4));
        out += "</pause>";
    } else if (step.kind == "gradient") {
        const double hi = step.high_temperature_c.value_or(step.temperature_c.value_or(95));
        const double lo = step.low_temperature_c.value_or(previous.value_or(hi));
        out += "<gradient>";
        number(out, "highTemperature", hi);
        number(out, "lowTemperature", lo);
        element(out, "duration", fmt::format("{}", duration(step, defaulted)));
        if (step.measure)
            element(out, "measure", *step.measure == "melt" ? "meltcurve" : "real time");
        out += "</gradient>";
    } else if (step.kind == "lid open") {
        out += "<lidOpen/>";
    } else if (step.measure == "melt") {
        const double hi = step.temperature_c.value_or(95);
        double lo = hi;
        if (previous) {
            if (std::isnan(*previous)) {
                lo = hi;
            } else if (std::isnan(hi)) {
                lo = *previous;
            } else {
                lo = std::min(*previous, hi);
            }
        }
        out += "<gradient>";
        number(out, "highTemperature", hi);
        number(out, "lowTemperature", lo);
        element(out, "duration", fmt::format("{}", duration(step, defaulted)));
        element(out, "measure", "meltcurve");
        if (step.ramp_c_per_s) number(out, "ramp", *step.ramp_c_per_s);
        out += "</gradient>";
    } else {
        out += "<temperature>";
        number(out, "temperature", step.temperature_c.value_or(0));
        element(out, "duration", fmt::format("{}", duration(step, defaulted)));
        if (step.measure == "real time") element(out, "measure", "real time");
        if (step.ramp_c_per_s) number(out, "ramp", *step.ramp_c_per_s);
        out += "</temperature>";
    }
}

} // namespace

std::vector<std::string> program_ids(const std::vector<Program>& programs) {
    std::vector<std::string> ids;
    ids.reserve(programs.size());
    for (std::size_t p = 0; p < programs.size(); ++p) {
        const auto& name = programs[p].name;
        std::string id =
            core::text::trim_white_space(name).empty() ? fmt::format("program {}", p + 1) : name;
        if (std::find(ids.begin(), ids.end(), id) != ids.end())
            id = fmt::format("{} ({})", id, p + 1);
        ids.push_back(std::move(id));
    }
    return ids;
}

void write_programs(const std::vector<Program>& programs, const std::vector<std::string>& ids,
                    std::string& out, std::vector<std::string>& notes) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
        const Program& program = programs[p];
        std::uint64_t defaulted = 0;
        fmt::format_to(std::back_inserter(out), "<thermalCyclingConditions id=\"{}\">",
                       core::xml::safe_attr(ids[p]));
        if (program.description)
            element(out, "description", core::xml::safe_text(*program.description));
        if (program.lid_temperature_c) number(out, "lidTemperature", *program.lid_temperature_c);
        std::uint64_t s = 0;
        std::optional<double> previous;
        for (const auto& stage : program.stages) {
            const std::uint64_t first = s + 1;
            for (const auto& step : stage.steps) {
                ++s;
                fmt::format_to(std::back_inserter(out), "<step><nr>{}</nr>", s);
                write_step(out, step, previous, defaulted);
                out += "</step>";
                if (step.temperature_c) previous = step.temperature_c;
            }
            if (stage.repeats > 1 && first <= s) {
                ++s;
                fmt::format_to(std::back_inserter(out),
                               "<step><nr>{}</nr><loop><goto>{}</goto><repeat>{}</repeat></loop>"
                               "</step>",
                               s, first, stage.repeats - 1);
            }
        }
        out += "</thermalCyclingConditions>";
        if (defaulted > 0)
            notes.push_back(fmt::format("{} program steps without a hold time were written with a "
                                        "duration of 1 s (RDML requires a positive duration)",
                                        defaulted));
    }
}

} // namespace tarnwhistle::qpcr::rdml_write
