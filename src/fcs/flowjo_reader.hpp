#pragma once
// The FlowJo 10 workspace reader: samples with their keywords, compensation matrix,
// transformations and gate trees, and the groups they belong to.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "core/xml/document.hpp"
#include "fcs/gating_model.hpp"

namespace tarnwhistle::fcs::gating {

struct SampleGroup {
    std::string name{};
    std::vector<std::string> sample_ids{};
};

struct WorkspaceSample {
    std::string id{};
    std::string name{};
    std::optional<std::string> uri{};
    std::optional<std::uint64_t> event_count{};
    std::vector<std::string> groups{};
    std::vector<std::pair<std::string, std::string>> keywords{};
    std::optional<CompensationMatrix> compensation{};
    std::string compensation_prefix{};
    std::string compensation_suffix{};
    GatingDocument gates{};
    std::vector<std::string> notes{};
};

struct WorkspaceDocument {
    std::vector<WorkspaceSample> samples{};
    std::vector<SampleGroup> groups{};
    std::optional<std::string> version{}, flowjo_version{}, modified{};
};

namespace wsp {

[[nodiscard]] core::Result<WorkspaceDocument> parse_workspace(std::string_view text,
                                                              std::string_view path);

// A `count` attribute: a non-negative decimal integer after trimming, else none.
std::optional<std::uint64_t> count_attribute(core::xml::Node element);

std::string missing_number_text(core::xml::Node element, std::string_view attribute);

} // namespace wsp
} // namespace tarnwhistle::fcs::gating
