#pragma once
// explain_json without Python: the explain report of an opened file completed with what needs
// the derived experiment and the assurance (the experiment paragraph, the MS/MS command, the
// assurance caveat, the answers to a question), and its JSON text.

#include <optional>
#include <string>

#include "core/dataset.hpp"
#include "core/result.hpp"
#include "ops/explain.hpp"

namespace tarnwhistle::native::explain_output {

// The report; only the data set's info operation can fail.
[[nodiscard]] core::Result<ops::explain::ExplainReport>
explain_dataset(const core::Dataset& d, const std::optional<std::string>& ask);

std::string report_text(const ops::explain::ExplainReport& report);

} // namespace tarnwhistle::native::explain_output
