#pragma once
// The six qPCR formats of the registry, in their registry order: rdml, applied-biosystems-eds,
// bio-rad-pcrd, rotor-gene-rex, roche-lightcycler-ixo, qpcr-results-export. Their detection
// functions, descriptors and validation profiles.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/format.hpp"

namespace tarnwhistle::qpcr::dataset {

// The six format objects, in registry order.
std::vector<core::FormatPtr> qpcr_formats();

// The descriptor of a qPCR format id (the rdml descriptor for an unknown id).
core::FormatDescriptor descriptor(std::string_view format);
// The static validation profile of a qPCR format id; null for an unknown id.
const core::FormatSpec* format_spec(std::string_view format);

// The name of the first zip member in the head, backslashes made slashes, ASCII lower-cased.
std::optional<std::string> first_member_name(std::span<const std::uint8_t> head);

std::optional<core::FormatMatch> detect_rdml(std::span<const std::uint8_t> head,
                                             std::string_view name);
std::optional<core::FormatMatch> detect_eds(std::span<const std::uint8_t> head,
                                            std::string_view name);
std::optional<core::FormatMatch> detect_pcrd(std::span<const std::uint8_t> head,
                                             std::string_view name);
std::optional<core::FormatMatch> detect_rex(std::span<const std::uint8_t> head,
                                            std::string_view name);
std::optional<core::FormatMatch> detect_ixo(std::span<const std::uint8_t> head,
                                            std::string_view name);
// Text results exports; workbooks are left to detect_results_workbook.
std::optional<core::FormatMatch> detect_results_export(std::span<const std::uint8_t> head,
                                                       std::string_view name);
std::optional<core::FormatMatch> detect_results_workbook(std::span<const std::uint8_t> head,
                                                         const core::OpenRequest& request);

// The open of bio-rad-pcrd: always an error (the container's, or the refusal naming how many
// members are encrypted).
core::Error refuse_pcrd(const core::OpenRequest& request);

} // namespace tarnwhistle::qpcr::dataset
