#pragma once
// The JSON text of the qPCR report: records, counts, target summaries, the Cq comparison,
// relative quantities, standard curves and notes (always written).

#include <string>
#include <string_view>

#include "core/json/writer.hpp"
#include "qpcr/report.hpp"

namespace tarnwhistle::native::json {

void write_qpcr(const qpcr::report::QpcrReport& report, std::string& out);

// The key, then the counts object.
void write_cq_counts(core::json::Writer& w, std::string_view key,
                     const qpcr::report::QpcrCqCounts& counts);

} // namespace tarnwhistle::native::json
