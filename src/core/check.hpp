#pragma once
// What a reader's integrity check found: findings with a severity, and the rule that an error
// finding clears ok for good.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/acquisition_state.hpp"
#include "core/assurance_record.hpp"

namespace tarnwhistle::core {

enum class Severity : std::uint8_t { Info = 0, Warning = 1, Error = 2 };

// "info", "warning" or "error".
std::string_view severity_text(Severity severity);

struct Finding {
    Severity severity = Severity::Info;
    std::string code; // stable snake_case identifier, e.g. "uneven_sweeps"
    std::string message;
    std::optional<std::uint64_t> offset;
};

namespace check {

struct CheckReport {
    std::string path;
    std::string format;
    bool ok = true;
    std::vector<std::string> checks_performed;
    std::vector<Finding> findings;
    std::optional<AcquisitionState> acquisition{}; // of a file that may still be growing
    std::optional<Assurance> assurance{};

    // Appends a finding; one of severity error clears ok, and nothing sets it back.
    void push(Finding finding);
};

} // namespace check

using check::CheckReport;

} // namespace tarnwhistle::core
