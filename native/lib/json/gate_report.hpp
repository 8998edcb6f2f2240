#pragma once
// The JSON text of a gate report: the gating file's description and every population's numbers.

#include <string>

#include "core/json/writer.hpp"
#include "fcs/gating_report.hpp"

namespace tarnwhistle::native::json {

void write_gate_report(const fcs::analysis::GateReport& report, std::string& out);

// One workspace sample; its keywords only when it has any.
void write_fcs_workspace(core::json::Writer& w, const fcs::analysis::SampleSummary& sample);
// A gate tree node and everything below it.
void write_gate_tree(core::json::Writer& w, const fcs::analysis::GateTreeNode& node);

} // namespace tarnwhistle::native::json
