#include "lib/json/requests/tool_args_reader.hpp"

#include <array>
#include <span>

#include "lib/json/requests/request_reader.hpp"
#include "lib/json/requests/request_schema.hpp"

namespace tarnwhistle::native::json {
namespace {

using B = BatchToolArgs;
using S = SummarizeToolArgs;
using L = LinkToolArgs;

const std::array<RequestField<B>, 40> kBatchFields{{
    {"measure", &B::measure, true,
     "The measure taken on every input: stats, trace, table, gate, info, spectra, or an analysis "
     "kind (peaks, chromatogram, assay, nmr-peaks, ephys-features, spikes, qpcr)."},
    {"inputs", &B::inputs, false, "Input files and directories."},
    {"recursive", &B::recursive, false, "Descend into subdirectories of the inputs."},
    {"from_index", &B::from_index, false, "An index directory to take the inputs from."},
    {"query", &B::query, false, "A query over that index."},
    {"formats", &B::formats, false, "Format ids to keep."},
    {"sample_sheets", &B::sample_sheets, false, "Sample-sheet files joined to the rows."},
    {"worksheet", &B::worksheet, false, "The worksheet of the sample sheets to read."},
    {"keys", &B::keys, false,
     "Join keys, each SHEET_COLUMN=FIELD; the fields are path, file, stem, sample_id, "
     "sample_name, barcode, well, position, run_order and column:NAME."},
    {"where", &B::where, false, "Row filters, each COLUMN=VALUE or COLUMN!=VALUE."},
    {"fields", &B::fields, false, "Fields to add as columns."},
    {"by", &B::by, false, "Group columns of the summary."},
    {"values", &B::values, false, "Value columns of the summary."},
    {"replicate", &B::replicate, false, "The replicate column of the summary."},
    {"exact_by", &B::exact_by, false, "Group by the exact values of the group columns."},
    {"test", &B::test, false, "The test between groups: welch or mann-whitney."},
    {"control", &B::control, false, "The control group the other groups are compared with."},
    {"output", &B::output, false, "The output table file."},
    {"overwrite", &B::overwrite, false, "Replace an existing output file."},
    {"limit", &B::limit, false, "The most rows to return."},
    {"offset", &B::offset, false, "The index of the first row to return."},
    {"image", &B::image, false, "Image index."},
    {"level", &B::level, false, "Pyramid level."},
    {"wells", &B::wells, false, "Wells to measure."},
    {"select", &B::select, false, "Plane selections."},
    {"per", &B::per, false, "One row per channel, image, plane, well or field."},
    {"mip", &B::mip, false, "Maximum-intensity projection along z or t."},
    {"trace", &B::trace, false, "Trace index."},
    {"sweep", &B::sweep, false, "Sweep index."},
    {"channels", &B::channels, false, "Channel indices."},
    {"table", &B::table, false, "Table index."},
    {"parameters", &B::parameters, false, "Parameters (columns) to measure."},
    {"compensate", &B::compensate, false, "Compensation: auto, fcs or gating."},
    {"transform", &B::transform, false, "The transform applied before gating."},
    {"workspace", &B::workspace, false, "A FlowJo workspace."},
    {"gatingml", &B::gatingml, false, "A Gating-ML document."},
    {"sample", &B::sample, false, "The sample of the workspace to apply."},
    {"populations", &B::populations, false, "Gating populations."},
    {"medians", &B::medians, false, "Parameters whose medians are reported per population."},
    {"options", &B::options, false, "Options of an analysis measure."},
}};

const std::array<RequestField<S>, 10> kSummarizeFields{{
    {"table", &S::table, true,
     "The table file to summarise (.csv, .tsv, .jsonl, .json or .parquet)."},
    {"by", &S::by, true, "The columns whose values form the groups."},
    {"values", &S::values, false, "The value columns to summarise."},
    {"replicate", &S::replicate, false, "The replicate column."},
    {"test", &S::test, false, "The test between groups: welch or mann-whitney."},
    {"control", &S::control, false, "The control group the other groups are compared with."},
    {"where", &S::where, false, "Row filters, each COLUMN=VALUE or COLUMN!=VALUE."},
    {"exact_by", &S::exact_by, false, "Group by the exact values of the group columns."},
    {"output", &S::output, false, "A table file to write the summary table to."},
    {"overwrite", &S::overwrite, false, "Replace an existing output file."},
}};

const std::array<RequestField<L>, 6> kLinkFields{{
    {"paths", &L::paths, false, "Files and directories to collect data sets from."},
    {"no_recursive", &L::no_recursive, false, "Do not descend into subdirectories."},
    {"min_confidence", &L::min_confidence, false,
     "The minimum confidence of a link: low, medium or high, in any letter case (medium when "
     "not given)."},
    {"formats", &L::formats, false, "Format ids to keep."},
    {"from_index", &L::from_index, false, "A directory index to take the data sets from."},
    {"query", &L::query, false, "The query run against that index; used only with from_index."},
}};

template <class T, std::size_t N>
std::span<const RequestField<T>> fields_of(const std::array<RequestField<T>, N>& table) {
    return std::span<const RequestField<T>>(table.data(), N);
}

} // namespace

core::json::ParseResult<BatchToolArgs> read_batch_tool_args(std::string_view text) {
    return read_request(text, fields_of(kBatchFields), "BatchToolArgs");
}

core::json::ParseResult<SummarizeToolArgs> read_summarize_tool_args(std::string_view text) {
    return read_request(text, fields_of(kSummarizeFields), "SummarizeToolArgs");
}

core::json::ParseResult<LinkToolArgs> read_link_tool_args(std::string_view text) {
    return read_request(text, fields_of(kLinkFields), "LinkToolArgs");
}

std::string bad_request_message(const core::json::ParseError& fault) {
    return "bad request: " + fault.text();
}

std::string batch_tool_args_schema() {
    return request_schema(fields_of(kBatchFields), "tarnwhistle_batch::api::BatchToolArgs",
                          "The request of the batch tool: one measure taken over many data sets, "
                          "optionally joined to sample sheets, filtered, summarised by groups and "
                          "written to a table file.");
}

std::string summarize_tool_args_schema() {
    return request_schema(fields_of(kSummarizeFields), "SummarizeToolArgs",
                          "The request of the summary tool: a table file summarised by groups.");
}

std::string link_tool_args_schema() {
    return request_schema(fields_of(kLinkFields), "LinkToolArgs",
                          "The request of the link tool: the data sets that belong to one sample.");
}

} // namespace tarnwhistle::native::json
