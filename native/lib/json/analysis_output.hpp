#pragma once
// The JSON text of an analysis result: one compact object per kind, keys in the record's order,
// optional keys left out or written null as each record says, non-finite numbers as null.

#include <string>

#include "assay/report.hpp"
#include "lib/analyze.hpp"

namespace tarnwhistle::native::json {

// Appends the result's object to `out`.
void write_analysis(const analyze::AnalysisOutput& output, std::string& out);

void write_assay(const assay::AssayReport& report, std::string& out);

} // namespace tarnwhistle::native::json
