#pragma once
// The pass over a run's spectra: what each spectrum gives every target, read in contiguous chunks
// of spectrum indices (on the work pool when there are several) and merged in chunk order, so the
// result does not depend on the number of chunks.

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/dataset.hpp"
#include "core/result.hpp"
#include "quant/extract.hpp"
#include "quant/plan.hpp"

namespace tarnwhistle::quant::extract {

enum class TargetKind : std::uint8_t { Tic, Bpc, Xic, Transition };

struct SpectraTarget {
    std::size_t slot = 0; // position in the plan
    TargetKind kind = TargetKind::Tic;
    double mz = 0; // xic: m/z; transition: Q1
    double q3 = 0;
};

struct ExtractedPoint {
    double rt_min = 0;
    double intensity = 0;
    double precursor_mz = 0;
    double product_mz = 0;
};

struct TargetAccumulator {
    std::vector<ExtractedPoint> points{};
    std::uint64_t centroided = 0;
    std::uint64_t profile = 0;
    std::uint64_t recorded = 0;
    std::uint64_t computed = 0;
    std::uint64_t without_rt = 0;
    void merge(TargetAccumulator&& other);
};

struct PassCounters {
    std::atomic<std::uint64_t> read{0};
    std::atomic<std::uint64_t> processed{0};
};

// What every chunk of one pass shares.
struct PassSetup {
    const std::vector<SpectraTarget>* targets = nullptr;
    const ExtractionPlan* plan = nullptr;
    const std::optional<std::vector<std::uint32_t>>* levels = nullptr;
    std::uint32_t wanted_level = 1;
    bool centroid = true;
    PassCounters* counters = nullptr;
    const ExtractionContext* context = nullptr;
    std::uint64_t scan_count = 0;
};

struct Chunk {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// Whether a spectrum of this index can serve any target (unlisted levels always can).
bool passes_level_filter(const PassSetup& setup, std::uint64_t index);

// The accumulators of one chunk, read in ascending index order; the first read error ends it.
[[nodiscard]] core::Result<std::vector<TargetAccumulator>>
scan_chunk(const PassSetup& setup, const core::Dataset& dataset, Chunk chunk);

using ChunkSlot = std::optional<core::Result<std::vector<TargetAccumulator>>>;

// One job per chunk on the work pool: chunk 0 reads with the caller's data set, every other chunk
// with one the opener gives it.
void read_chunks_parallel(const PassSetup& setup, const std::vector<Chunk>& chunks,
                          std::vector<ChunkSlot>& slots, const core::Dataset& dataset);

// The points one spectrum gives one target; exposed for tests of the window rules.
struct SpectrumValue {
    double value = 0;
    bool recorded = false;
};
SpectrumValue tic_value(const core::Spectrum& s, const ExtractionPlan& plan, bool sorted);
SpectrumValue bpc_value(const core::Spectrum& s, const ExtractionPlan& plan, bool sorted);
double xic_value(const core::Spectrum& s, const ExtractionPlan& plan, double mz, bool sorted);

// The half-width of an XIC window at this m/z.
double xic_half_width(const XicTolerance& tolerance, double mz);

// Whether the m/z array is ascending over the length it shares with the intensities.
bool mz_ascending(const core::Spectrum& s);

} // namespace tarnwhistle::quant::extract
