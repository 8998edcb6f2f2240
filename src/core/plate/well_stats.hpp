#pragma once
// Pixel statistics per well of a multi-well plate: one row per well and channel, or per well,
// field of view (image) and channel, from the planes of the well's images.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/dataset.hpp"
#include "core/info.hpp"
#include "core/stats/read_plan.hpp"

namespace tarnwhistle::core::plate {

struct WellStatsQuery {
    std::vector<std::string> select{};
    std::vector<std::string> wells{};
    bool per_field = false;
    std::uint32_t level = 0;
};

struct WellStats {
    std::optional<std::string> plate{};
    std::string well{};
    std::string row{};
    std::uint32_t column = 0;
    std::optional<std::uint32_t> image{}; // per-field rows
    std::optional<std::uint32_t> field{};
    std::uint32_t c = 0;
    std::optional<std::string> channel{};
    std::uint32_t fields = 0;
    std::uint64_t planes = 0;
    std::uint64_t planes_missing = 0;
    std::uint64_t count = 0;
    std::optional<double> mean{};
    std::optional<double> std{};
    std::optional<double> min{};
    std::optional<double> max{};
    std::optional<double> p1{};
    std::optional<double> median{};
    std::optional<double> p99{};
    std::optional<double> zero_fraction{};
    std::optional<double> saturated_fraction{};
};

struct WellStatsOutput {
    std::string path{};
    std::string format{};
    std::optional<std::string> plate{};
    std::uint32_t level = 0;
    std::vector<std::string> select{};
    bool per_field = false;
    std::vector<std::string> columns{};
    std::vector<WellStats> rows{};
    std::vector<std::string> wells_without_data{};
    std::vector<std::string> notes{};
};

[[nodiscard]] Result<WellStatsOutput> well_stats(const Dataset& dataset, const FileInfo& info,
                                                 const WellStatsQuery& query,
                                                 const stats::StatsContext& context);

} // namespace tarnwhistle::core::plate
