#pragma once
// What the X-ray diffraction readers share: the scan record, the normalised scanned axis, and the
// builder that turns scans into traces of the in-memory trace data set, with the technique, the
// measurement and the summariser of every diffraction format.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/experiment_record.hpp"
#include "core/format.hpp"
#include "core/trace_table_dataset.hpp"

namespace tarnwhistle::xrd::common {

struct ScanAxis {
    std::string label{};
    std::optional<std::string> unit{};
    std::string_view quantity = "angle";
};

struct XrdScan {
    std::string title{};
    ScanAxis axis{};
    std::vector<double> positions{};
    std::vector<double> intensities{};
    std::vector<std::pair<core::ChannelRecord, std::vector<double>>> channels{};
    std::optional<std::string> intensity_unit{};
    core::ExtraMap extra{};
    bool per_point_positions = false;
};

struct XrdFileParts {
    std::vector<core::LsEntry> entries{};
    std::vector<core::Finding> findings{};
    core::VariantFeatures variants{};
    std::optional<std::string> format_version{};
    core::JsonValue vendor{};
    std::string checks_performed{};
};

ScanAxis normalize_axis(std::string_view name, std::string_view unit);
core::ChannelRecord channel_spec(std::string name, std::optional<std::string> unit);
core::TraceTableContent build_dataset(std::vector<XrdScan> scans, core::Experiment experiment,
                                      XrdFileParts parts);
void set_text_parameter(core::Experiment& e, std::string_view name, std::string_view value,
                        std::string_view from);
void set_anode(core::Experiment& e, std::string_view value, std::string_view from);
void push_channel(XrdScan& scan, core::ChannelRecord spec, std::vector<double> values);
void set_number_parameter(core::Experiment& e, std::string_view name, std::string_view from,
                          double value);
core::VariantFeatures summarize(const core::FileInfo& info);

// The contents as the in-memory trace data set of the format, named by the input.
core::DatasetPtr boxed(core::TraceTableContent content, core::FormatDescriptor format,
                       std::string path, std::uint64_t size);
// Reads the whole input within `cap` (a longer one is refused before it is read), parses it and
// boxes the result.
[[nodiscard]] core::Result<core::DatasetPtr>
open_whole(const core::OpenRequest& request, std::string_view format_id, std::uint64_t cap,
           core::FormatDescriptor format,
           const std::function<core::Result<core::TraceTableContent>(std::string_view)>& parse);

} // namespace tarnwhistle::xrd::common
