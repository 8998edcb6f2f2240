#include "core/check.hpp"

namespace tarnwhistle::core {

std::string_view severity_text(Severity severity) {
    switch (severity) {
    case Severity::Info: return "info";
    case Severity::Warning: return "warning";
    case Severity::Error: return "error";
    }
    return "info";
}

namespace check {

void CheckReport::push(Finding finding) {
    if (finding.severity == Severity::Error) ok = false;
    findings.push_back(std::move(finding));
}

} // namespace check
} // namespace tarnwhistle::core
