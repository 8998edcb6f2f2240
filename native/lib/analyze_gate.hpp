#pragma once
// The `gate` analysis kind: its options record and its run.

#include <string>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "fcs/gating_report.hpp"

namespace tarnwhistle::native::analyze {

// Reads the `gate` options into the report request for the analysed `path`: the gating file is
// `workspace`, else `gatingml`, else the path itself (which is then only described).
[[nodiscard]] core::Result<fcs::analysis::GateRequest>
read_gate_options(const std::string& path, const core::json::Value& options);

[[nodiscard]] core::Result<fcs::analysis::GateReport>
run_gate_kind(const std::string& path, const core::json::Value& options);

} // namespace tarnwhistle::native::analyze
