#pragma once
// The gate report: one gating file (and optionally one FCS file) in, the description of the
// gating file and every selected population's count, percentages and medians out.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "fcs/flowjo_reader.hpp"

namespace tarnwhistle::fcs::analysis {

struct GateRequest {
    std::string gating_file;
    std::optional<std::string> fcs_file{};
    std::optional<std::string> sample{};
    std::vector<std::string> populations{};
    std::vector<std::string> medians{};
    std::uint32_t table = 0;
};

struct SampleSummary {
    std::string id, name;
    std::optional<std::string> uri{};
    std::optional<std::uint64_t> event_count{};
    std::vector<std::string> groups{};
    std::uint64_t population_count = 0;
    std::optional<std::string> compensation{};
    std::map<std::string, std::string> keywords{};
};

struct WorkspaceGroup {
    std::string name;
    std::vector<std::string> samples;
};

struct WorkspaceSummary {
    std::optional<std::string> version{}, flowjo_version{}, modified{};
    std::vector<WorkspaceGroup> groups{};
    std::vector<SampleSummary> samples{};
};

struct CompensationEntry {
    std::string name, source;
    std::vector<std::string> detectors, fluorochromes;
    gating::Matrix matrix;
    bool spectral = false;
    bool used = false;
};

struct TransformEntry {
    std::string id, kind;
    std::map<std::string, double> parameters;
    bool supported = true;
};

struct DimensionSummary {
    std::string parameter, compensation;
    std::optional<std::string> transform{};
    std::optional<double> min{}, max{};
};

struct PopulationStats {
    std::string path, name;
    std::optional<std::string> parent{};
    std::string gate_type;
    std::vector<DimensionSummary> dimensions{};
    core::json::Value gate{};
    bool complement = false;
    std::string coordinates;
    std::optional<std::uint64_t> count{};
    std::optional<double> percent_of_parent{}, percent_of_total{};
    std::optional<std::uint64_t> stored_count{};
    std::map<std::string, double> medians{};
};

struct GateTreeNode {
    std::string name, path, gate_type;
    std::optional<std::uint64_t> count{};
    std::vector<GateTreeNode> children{};
};

struct GateReport {
    std::optional<std::string> path{};
    std::string gating_file, gating_format;
    std::optional<WorkspaceSummary> workspace{};
    std::optional<SampleSummary> sample{};
    std::optional<std::uint32_t> table{};
    std::optional<std::uint64_t> event_count{};
    std::vector<CompensationEntry> compensation{};
    std::vector<TransformEntry> transforms{};
    std::vector<PopulationStats> populations{};
    std::vector<GateTreeNode> tree{};
    std::vector<std::string> notes{};
};

CompensationEntry compensation_entry(const gating::CompensationMatrix& m, std::string source,
                                     bool used);

[[nodiscard]] core::Result<GateReport> gate_report(const GateRequest& request);

} // namespace tarnwhistle::fcs::analysis
