#include "lib/analyze_qpcr.hpp"

#include <fmt/format.h>

#include "core/error.hpp"
#include "lib/json/requests/assay_request_reader.hpp"
#include "lib/json/requests/qpcr_options_reader.hpp"
#include "qpcr/dataset.hpp"

namespace tarnwhistle::native::analyze {

core::Result<qpcr::report::QpcrReport> run_qpcr_kind(const core::FormatRegistry& registry,
                                                     const std::string& path,
                                                     const core::json::Value& options) {
    const core::json::Object* object = options.as_object();
    if (object == nullptr)
        return core::fail(core::error::usage_error(
            fmt::format("`qpcr` options: invalid type: {}, expected struct QpcrOptions",
                        json::describe_value(options))));
    TW_TRY(read, json::read_qpcr_options("qpcr", *object, true));
    TW_TRY(loaded, qpcr::dataset::load_document(registry, path));
    const auto& q = read.query;
    const bool both = q.baseline_start && q.baseline_end;
    if ((q.baseline_start || q.baseline_end) &&
        !(both && *q.baseline_start >= 1 && *q.baseline_start < *q.baseline_end))
        return core::fail(core::error::usage_error(
            "baseline_start and baseline_end go together, with 1 <= start < end"));
    qpcr::report::QpcrReportRequest request = q;
    request.max_records = read.max_records.value_or(kDefaultMaxRecords);
    return qpcr::report::build_report(loaded->path(), loaded->format_id(), loaded->document(),
                                      request);
}

} // namespace tarnwhistle::native::analyze
