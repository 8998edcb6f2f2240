#pragma once
// The `bruker-bes3t` format: a text descriptor (.DSC) and a headerless data file (.DTA), with
// optional axis files, read whole at open into traces of one component each.

#include <optional>
#include <string>
#include <utility>

#include "core/format.hpp"
#include "epr/params.hpp"

namespace tarnwhistle::epr {

core::FormatPtr bes3t_format();

// The variant features of an EPR summary (both EPR formats).
core::VariantFeatures summarize(const core::FileInfo& info);

namespace bes3t {

// The descriptor and data-file paths of either file of a pair.
std::optional<std::pair<std::string, std::string>> companion_paths(std::string_view name);
bool looks_like_descriptor(std::span<const std::uint8_t> bytes);
void experiment_facts(core::Experiment& e, const params::DescriptorFile& d);

} // namespace bes3t
} // namespace tarnwhistle::epr
