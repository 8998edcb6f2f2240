#pragma once
// Roche LightCycler 480 experiment files (.ixo): an XML serialisation of the vendor software's
// object graph. The run's readings sit in a nested, compressed object stream (the acquisition
// store); the vendor's absolute-quantification analysis gives Cp values and calls.

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/xml/document.hpp"
#include "qpcr/document.hpp"

namespace tarnwhistle::qpcr::ixo {

using core::xml::Node;

[[nodiscard]] core::Result<QpcrDocument> read_ixo(std::span<const std::uint8_t> bytes);

// Object-stream lookups: direct children only, by their first `name` attribute.
std::optional<Node> find_object(Node node, std::string_view name);
std::optional<std::string> find_property(Node node, std::string_view name);
std::optional<double> property_number(Node node, std::string_view name);
std::vector<Node> list_items(Node node, std::string_view name);
std::string class_of(Node object);

struct Channel {
    std::string name{};
    std::optional<double> excitation_nm{};
    std::optional<double> emission_nm{};
};

struct Acquisition {
    std::uint64_t channel = std::numeric_limits<std::uint64_t>::max();
    std::optional<double> temperature_c{};
    std::optional<double> export_scale{};
    std::vector<double> readings{};
};

struct Cycle {
    std::uint64_t program = 0;
    std::uint32_t cycle = 0;
    std::vector<Acquisition> acquisitions{};
};

struct AcquisitionStore {
    std::vector<Cycle> cycles{};
    std::uint64_t not_valid = 0;
};

// The run's readings from the base64 text of its zlib-compressed acquisition store.
[[nodiscard]] core::Result<AcquisitionStore> read_acquisition_store(std::string_view text,
                                                                    std::uint64_t positions);

struct ChannelSample {
    std::optional<std::string> type{};
    std::optional<double> concentration{};
    std::optional<std::string> target{};
};

struct SampleInfo {
    std::optional<std::string> name{};
    std::map<std::uint64_t, ChannelSample> channels{};
};

// Sample names and per-channel facts by plate position.
std::map<std::uint32_t, SampleInfo> read_sample_info(Node experiment);

} // namespace tarnwhistle::qpcr::ixo
