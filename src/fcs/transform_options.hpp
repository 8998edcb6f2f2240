#pragma once
// Transform options written as one line of text (logicle, logicle:W=1,M=4.5) and the helpers
// that decide which event-table channels a transform or a matrix applies to.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "fcs/transforms.hpp"

namespace tarnwhistle::fcs::analysis {

[[nodiscard]] core::Result<gating::GatingTransform> parse_transform_option(std::string_view text);

struct ChannelTransform {
    std::string name;
    std::size_t column = 0;
    gating::GatingTransform transform;
};

// The column of each requested $PnN, in request order.
[[nodiscard]] core::Result<std::vector<std::size_t>>
parameter_indices(const std::vector<std::string>& requested, const std::vector<std::string>& names);

// Indices in [from, to) that are neither scatter (fsc…, ssc…) nor time.
std::vector<std::size_t> fluorescence_channels(const std::vector<std::string>& names,
                                               std::size_t from, std::size_t to);

std::vector<ChannelTransform> channel_transforms(const std::vector<std::size_t>& columns,
                                                 const std::vector<std::string>& names,
                                                 const gating::GatingTransform& transform);

std::vector<ChannelTransform>
workspace_channel_transforms(const std::vector<std::string>& names,
                             const std::map<std::string, gating::GatingTransform>& transforms);

core::Error pass_sample_error();

} // namespace tarnwhistle::fcs::analysis

namespace tarnwhistle::fcs::gating {
core::Error transform_needs_workspace_error();
} // namespace tarnwhistle::fcs::gating
