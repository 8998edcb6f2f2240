#pragma once
// The text of EPR parameter files: the layered BES3T descriptor (layers, device sections and
// key/value lines, with continuation lines) and the key/value rule it shares with ESP files.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/value.hpp"

namespace tarnwhistle::epr::params {

struct DeviceSection {
    std::string name{};
    std::vector<std::pair<std::string, std::string>> entries{};
};

struct DescriptorFile {
    std::map<std::string, std::string> layer_versions{};
    std::map<std::string, std::string> description{};
    std::map<std::string, std::string> standard_parameters{};
    std::vector<DeviceSection> device_parameters{};
    std::uint64_t history_lines = 0;
};

DescriptorFile parse_descriptor(std::string_view text);
core::json::Value descriptor_vendor_tree(const DescriptorFile& d);
std::optional<std::string> descriptor_text(const DescriptorFile& d, std::string_view key);
std::optional<double> descriptor_number(const DescriptorFile& d, std::string_view key);
// The first word of a line and the rest after it (still holding its leading white space).
std::optional<std::pair<std::string, std::string>> split_key_value(std::string_view line);
std::string unquote(std::string_view text);
std::vector<std::string> split_list(std::string_view text);
// The first white-space-delimited word read as a finite decimal number.
std::optional<double> first_number(std::string_view text);
// The text without Unicode white space at both ends.
std::string_view trim(std::string_view text);

} // namespace tarnwhistle::epr::params
