#pragma once
// The JSON Schemas (2020-12 dialect) of the chromatogram and peaks queries: the selection's
// twenty properties first, then the query's own, each with its documentation; the peaks document
// holds Compound and Polarity under $defs.

#include "core/json/value.hpp"

namespace tarnwhistle::native::json {

core::json::Value chromatogram_query_schema();
core::json::Value peaks_query_schema();

} // namespace tarnwhistle::native::json
