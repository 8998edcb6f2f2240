#pragma once
// The Arrow export of one opened file as the module's to_arrow runs it: the file's description
// for the schemas, the choice of what is exported, the caller's row limit, and the batches.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arrow/source.hpp"
#include "core/dataset.hpp"
#include "core/result.hpp"

namespace tarnwhistle::native::arrow_export {

struct ArrowCall {
    arrow::source::ExportRequest request{};
    std::optional<std::uint64_t> max_rows{};
    bool per_scan = false;
};

// The batches of the answer, all under `schema`.
struct ArrowAnswer {
    arrow::col::SchemaPtr schema{};
    std::vector<arrow::col::RecordBatch> batches{};
};

// The description every exported schema carries: the info output with the path reduced to the
// file's name, its JSON text and the experiment's, and the provenance map.
[[nodiscard]] core::Result<arrow::source::ExportFacts> export_facts(const core::Dataset& d,
                                                                    const std::string& path);

[[nodiscard]] core::Result<ArrowAnswer> run(const core::Dataset& d, const std::string& path,
                                            const ArrowCall& call);

} // namespace tarnwhistle::native::arrow_export
