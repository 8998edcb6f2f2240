#pragma once
// A data set built in memory for the quantitation tests: spectra of one run, traces with their
// samples per sweep and channel, and tables. Only the unit tests include this.

#include <atomic>
#include <memory>
#include <vector>

#include "core/dataset.hpp"
#include "core/error.hpp"

namespace tarnwhistle::quant::testing {

class MemoryDataset final : public core::Dataset {
public:
    core::FileInfo file{};
    std::vector<core::Spectrum> spectra{};
    bool list_levels = true;
    // traces[t][sweep][channel] = samples
    std::vector<std::vector<std::vector<std::vector<double>>>> samples{};
    std::vector<std::vector<std::vector<double>>> table_columns{};
    std::shared_ptr<std::atomic<std::uint64_t>> spectrum_reads =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<std::atomic<std::uint64_t>> opens =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    std::optional<std::uint64_t> broken_spectrum{};

    std::unique_ptr<MemoryDataset> another() const {
        auto d = std::make_unique<MemoryDataset>(*this);
        opens->fetch_add(1);
        return d;
    }

    core::Result<core::FileInfo> info() const override { return file; }
    core::Result<core::JsonValue> vendor() const override { return core::JsonValue{}; }
    core::ProvenanceMap provenance() const override { return {}; }
    core::Result<std::vector<core::LsEntry>> entries() const override {
        return std::vector<core::LsEntry>{};
    }
    core::Result<core::Plane> read_plane(std::uint32_t, core::PlaneIndex) const override {
        return core::fail(core::error::usage_error("no images"));
    }
    core::Result<core::CheckReport> check() const override { return core::CheckReport{}; }
    core::Result<core::CheckReport> check_structure() const override { return core::CheckReport{}; }
    std::optional<core::Assurance> assurance() const override { return std::nullopt; }

    core::Result<std::optional<std::vector<std::uint32_t>>>
    ms_levels(std::uint32_t) const override {
        if (!list_levels) return std::optional<std::vector<std::uint32_t>>{};
        std::vector<std::uint32_t> levels;
        for (const auto& s : spectra)
            levels.push_back(s.ms_level);
        return std::optional<std::vector<std::uint32_t>>{std::move(levels)};
    }
    core::Result<core::Spectrum> read_spectrum(std::uint32_t, std::uint64_t index,
                                               bool) const override {
        if (index >= spectra.size()) return core::fail(core::error::usage_error("no spectrum"));
        if (broken_spectrum && *broken_spectrum == index)
            return core::fail(core::error::corrupt_error("mem", "broken spectrum"));
        spectrum_reads->fetch_add(1);
        return spectra[index];
    }
    core::Result<core::TraceSlice> read_trace(std::uint32_t trace, std::uint32_t sweep,
                                              std::uint64_t first,
                                              std::uint64_t count) const override {
        core::TraceSlice out;
        out.trace = trace;
        out.sweep = sweep;
        out.first_sample = first;
        for (const auto& channel : samples.at(trace).at(sweep)) {
            std::vector<double> part;
            for (std::uint64_t i = first; i < channel.size() && i - first < count; ++i)
                part.push_back(channel[i]);
            out.channels.push_back(std::move(part));
        }
        return out;
    }
    core::Result<core::TableSlice> read_table(std::uint32_t table, std::uint64_t,
                                              std::uint64_t) const override {
        core::TableSlice out;
        out.table = table;
        out.columns = table_columns.at(table);
        return out;
    }
};

} // namespace tarnwhistle::quant::testing
