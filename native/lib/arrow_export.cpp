#include "lib/arrow_export.hpp"

#include <fmt/format.h>

#include "core/assurance/withhold.hpp"
#include "lib/json/experiment.hpp"
#include "lib/json/records.hpp"
#include "lib/version.hpp"

namespace tarnwhistle::native::arrow_export {

namespace src = arrow::source;

core::Result<src::ExportFacts> export_facts(const core::Dataset& d, const std::string& path) {
    TW_TRY(info, d.info());
    src::ExportFacts facts;
    facts.provenance = d.provenance();
    facts.file_name = src::export_file_name(path);
    info.path = facts.file_name;
    facts.info = core::assurance::withhold_unconfirmed(d, info);
    facts.info_text = json::info_output_text(facts.info);
    if (facts.info.experiment) {
        std::string text;
        json::Writer w(text);
        json::write_experiment(w, *facts.info.experiment);
        facts.experiment_text = std::move(text);
    }
    facts.version = kVersion;
    return facts;
}

core::Result<ArrowAnswer> run(const core::Dataset& d, const std::string& path,
                              const ArrowCall& call) {
    TW_TRY(facts, export_facts(d, path));
    TW_TRY(source, src::select_export(facts, call.request));
    const bool spectra = std::holds_alternative<src::SpectraSource>(source);
    // Tables and traces know their size before anything is read.
    if (call.max_rows && !spectra && src::total_rows(source) > *call.max_rows)
        return core::fail(core::error::usage_error(fmt::format(
            "the selection has {} rows, more than the limit of {}; narrow it with rows or sweep",
            src::total_rows(source), *call.max_rows)));
    ArrowAnswer answer;
    std::uint64_t rows = 0;
    for (;;) {
        TW_TRY(batch, src::next_batch(source, d));
        if (!batch) break;
        rows += static_cast<std::uint64_t>(batch->rows);
        if (call.max_rows && rows > *call.max_rows)
            return core::fail(core::error::usage_error(
                fmt::format("more than {} points; export to a file instead (`tarnwhistle export "
                            "--format parquet`)",
                            *call.max_rows)));
        if (!call.per_scan) answer.batches.push_back(std::move(*batch));
    }
    if (call.per_scan) {
        if (!spectra) return core::fail(core::error::usage_error("per_scan=True needs spectra=True"));
        TW_TRY(scans, src::build_record_batch(std::get<src::SpectraSource>(source)));
        answer.schema = scans.schema;
        answer.batches.push_back(std::move(scans));
        return answer;
    }
    answer.schema = src::schema_of(source);
    return answer;
}

} // namespace tarnwhistle::native::arrow_export
