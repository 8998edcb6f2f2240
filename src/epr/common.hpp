#pragma once
// What the EPR readers share to describe what they read: the quantity of an axis, the
// `extra.axis` object, channel and column records, acquisition dates, the trailing-data finding,
// the trace measurement, unit-less method parameters, trace titles and listing names.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/check.hpp"
#include "core/experiment_record.hpp"
#include "core/source/fs.hpp"
#include "core/trace_table_dataset.hpp"

namespace tarnwhistle::epr::common {

struct EprAxis {
    std::string_view quantity = "x";
    std::string unit{};
    std::string label{};
    double first = 0, step = 0;                  // a linear axis
    std::optional<std::vector<double>> values{}; // an axis of explicit coordinates
};

std::string_view quantity_for_axis(std::string_view name, std::string_view unit);
core::json::Value axis_extra(const EprAxis& axis, std::uint64_t points);
core::ChannelRecord channel_spec(std::string name, std::string dtype,
                                 std::optional<std::string> unit);
core::ColumnRecord column_spec(std::string name, std::optional<std::string> unit,
                               std::vector<double> values);
// "YYYY-MM-DD" or "YYYY-MM-DDThh:mm:ss" of a day-month-year or month/day/year date and a time.
std::optional<std::string> parse_date_time(std::string_view date,
                                           std::optional<std::string_view> time);
core::Finding trailing_data_finding(std::string message);
void add_trace_measurement(core::Experiment& e, std::vector<std::uint32_t> indices,
                           std::string what, std::optional<std::string_view> accession);
void set_plain_parameter(core::Experiment& e, std::string_view name, std::string_view from,
                         double value);
// The text when given; else the path's file stem; else "spectrum".
std::string title(const std::optional<std::string>& text, std::string_view path);
// The path's last component.
std::string file_name(std::string_view path);
// The whole file, or at most its first `limit` bytes; a file longer than `cap` is refused with
// too_big(length) before anything is read or allocated.
[[nodiscard]] core::Result<core::Bytes>
read_file(const core::Fs& fs, const std::string& path, std::uint64_t cap,
          const std::function<core::Error(std::uint64_t)>& too_big,
          std::uint64_t limit = UINT64_MAX);

} // namespace tarnwhistle::epr::common
