#pragma once
// Qiagen Rotor-Gene run files (.rex): an XML document of the run set-up (samples in the rotor's
// tubes, tube groups, record fields, the thermal profile) and the raw readings of the channels.
// They hold no result of the vendor's analysis.

#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/xml/document.hpp"
#include "qpcr/document.hpp"

namespace tarnwhistle::qpcr::dataset {

[[nodiscard]] core::Result<QpcrDocument> read_rex(std::string_view text);

// The steps of a profile `Cycle`: one per `NormalCyclePoint`, in order.
std::vector<Step> rex_cycle_point_steps(core::xml::Node cycle);
// The values of one `Reading`: one per white-space separated piece, NaN where a piece does not
// read as a finite number.
std::vector<double> rex_reading_values(core::xml::Node reading);

} // namespace tarnwhistle::qpcr::dataset
