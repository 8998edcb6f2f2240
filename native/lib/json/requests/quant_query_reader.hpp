#pragma once
// Reads the options of the chromatogram and peaks analyses into their queries: names checked
// against the kind's schema first, then the query's own fields in key order, then the shared
// chromatogram selection. Values are only type-checked here; quantitation checks their meaning.

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "quant/api.hpp"

namespace tarnwhistle::native::json {

[[nodiscard]] core::Result<quant::api::ChromatogramQuery>
read_chromatogram_query(const core::json::Object& options);

[[nodiscard]] core::Result<quant::api::PeaksQuery>
read_peaks_query(const core::json::Object& options);

// One compound from its object or array form; the failure is the reader's description.
tl::expected<quant::targets::Compound, std::string> read_compound(const core::json::Value& value);

} // namespace tarnwhistle::native::json
