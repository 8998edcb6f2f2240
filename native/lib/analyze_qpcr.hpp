#pragma once
// The qpcr kind of the analyze entry: its options, the load of the qPCR file, and the report.

#include <string>

#include "core/json/value.hpp"
#include "core/registry.hpp"
#include "core/result.hpp"
#include "qpcr/report.hpp"

namespace tarnwhistle::native::analyze {

// The record limit when the options give none.
inline constexpr std::uint64_t kDefaultMaxRecords = 500;

[[nodiscard]] core::Result<qpcr::report::QpcrReport>
run_qpcr_kind(const core::FormatRegistry& registry, const std::string& path,
              const core::json::Value& options);

} // namespace tarnwhistle::native::analyze
