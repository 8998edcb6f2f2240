#include "lib/analyze_quant.hpp"

#include <fmt/format.h>

#include "lib/json/requests/assay_request_reader.hpp"
#include "lib/json/requests/quant_query_reader.hpp"

namespace tarnwhistle::native::analyze {

namespace {

core::Result<const core::json::Object*> options_object(std::string_view kind,
                                                       const core::json::Value& options) {
    const core::json::Object* object = options.as_object();
    if (object == nullptr)
        return core::fail(
            core::error::usage_error(fmt::format("`{}` options: invalid type: {}, expected a map",
                                                 kind, json::describe_value(options))));
    return object;
}

quant::extract::ExtractionContext context_of(const DatasetOpener& opener) {
    quant::extract::ExtractionContext context;
    context.opener = opener;
    return context;
}

} // namespace

core::Result<quant::extract::ChromatogramSet>
run_chromatogram_kind(const core::json::Value& options, const core::Dataset& dataset,
                      const core::FileInfo& info, const DatasetOpener& opener) {
    TW_TRY(object, options_object("chromatogram", options));
    TW_TRY(query, json::read_chromatogram_query(*object));
    return quant::extract::extract_chromatograms(dataset, info, query, context_of(opener));
}

core::Result<quant::analyze::PeakReport> run_peaks_kind(const core::json::Value& options,
                                                        const core::Dataset& dataset,
                                                        const core::FileInfo& info,
                                                        const DatasetOpener& opener) {
    TW_TRY(object, options_object("peaks", options));
    TW_TRY(query, json::read_peaks_query(*object));
    return quant::analyze::analyze_peaks(dataset, info, query, context_of(opener));
}

} // namespace tarnwhistle::native::analyze
