#pragma once
// A data set for the assurance tests: its summary, features, provenance and plate are set by the
// test (through shared state, so they can change after wrapping), and every operation that hands
// out data answers a marker the test can recognise.

#include <memory>

#include "core/dataset.hpp"

namespace tarnwhistle::core::assurance::testing {

struct FakeState {
    Result<FileInfo> info = FileInfo{};
    VariantFeatures features{};
    ProvenanceMap provenance{};
    std::optional<PlateSummary> plate{};
    std::optional<Experiment> facts{};
};

class FakeDataset final : public Dataset {
public:
    explicit FakeDataset(std::shared_ptr<FakeState> state) : state_(std::move(state)) {}

    Result<FileInfo> info() const override { return state_->info; }
    Result<JsonValue> vendor() const override { return JsonValue("vendor"); }
    ProvenanceMap provenance() const override { return state_->provenance; }
    Result<std::vector<LsEntry>> entries() const override { return std::vector<LsEntry>(2); }
    Result<Plane> read_plane(std::uint32_t, PlaneIndex) const override { return Plane{}; }
    Result<CheckReport> check() const override {
        CheckReport r;
        r.format = "fake";
        return r;
    }
    Result<CheckReport> check_structure() const override { return check(); }
    Result<TableSlice> read_table(std::uint32_t table, std::uint64_t,
                                  std::uint64_t) const override {
        return TableSlice{table, 0, {}};
    }
    std::optional<Experiment> experiment_facts() const override { return state_->facts; }
    std::optional<PlateSummary> plate_layout() const override { return state_->plate; }
    VariantFeatures variant_features() const override { return state_->features; }
    std::optional<Assurance> assurance() const override { return std::nullopt; }

private:
    std::shared_ptr<FakeState> state_;
};

} // namespace tarnwhistle::core::assurance::testing
