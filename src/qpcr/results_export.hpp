#pragma once
// The reader of qPCR results exports: Applied Biosystems results tables (with their optional
// amplification and melt sheets) and Bio-Rad CFX "Quantification Cq Results", as workbooks or
// delimited text.

#include <span>
#include <string_view>

#include "core/result.hpp"
#include "qpcr/document.hpp"
#include "qpcr/results_rows.hpp"

namespace tarnwhistle::qpcr::results {

[[nodiscard]] core::Result<QpcrDocument> read_results_export(std::string_view path,
                                                             std::span<const std::uint8_t> content);

// The dialects, given the loaded sheets.
[[nodiscard]] core::Result<QpcrDocument> parse_applied_biosystems(const LoadedExport& loaded);
QpcrDocument parse_cfx(const LoadedExport& loaded);

} // namespace tarnwhistle::qpcr::results
