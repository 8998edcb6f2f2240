#pragma once
// Population counts and medians over the events of one FCS data set: chunks read and gated on
// the work pool, medians found by a bounded two-pass selection.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "fcs/gating_events.hpp"
#include "fcs/gating_plan.hpp"

namespace tarnwhistle::fcs::analysis {

inline constexpr std::uint64_t kChunkRows = 65'536;

struct MedianSpec {
    std::string name; // the requested text, trimmed
    std::optional<gating::CompensationMatrix> matrix{};
    std::size_t column = 0;
};

struct EventCounts {
    std::vector<std::uint64_t> counts;
    std::uint64_t events_total = 0;
    std::vector<std::map<std::string, double>> medians;
};

// The matrices a compensated median can use, in the order they are tried.
struct MedianMatrices {
    std::string prefix = "Comp-";
    const gating::CompensationMatrix* sample = nullptr;
    const gating::GatingDocument* document = nullptr;
    const gating::CompensationMatrix* file = nullptr;
};

[[nodiscard]] core::Result<std::vector<MedianSpec>>
resolve_medians(const std::vector<std::string>& medians, const gating::ParameterNames& names,
                const MedianMatrices& matrices);

// NaN left out; the mean of the two middle values for an even count (total order, -0 < +0).
std::optional<double> median(std::vector<double>& values);

[[nodiscard]] core::Result<EventCounts>
count_events(const gating::OpenedFcs& fcs, std::uint32_t table, const file::FcsDataSet& data_set,
             const gating::GatePlan& plan, std::size_t populations,
             const std::vector<MedianSpec>& specs);

} // namespace tarnwhistle::fcs::analysis
