#pragma once
// The reader interface: one object per opened file. Every reader hands its results to the rest of
// the system through these operations, and every consumer reads a file only through them.
// Optional operations have shared defaults, so a reader implements only what its format holds.
//
// Threads: a data set serves one call at a time. Its own state (member files, layout maps, chunk
// caches, lazily built indexes) takes no lock, so two threads must never call one data set at
// once, not even two const operations. A caller that works on several threads gives each its own
// data set: the Python module's handle pool leases one handle per concurrent call, and analyses,
// exports and batch tools that read from pool workers open or lease one data set per worker. A
// data set may move between threads between calls. What is shared on purpose (the work pool,
// process-wide tables, the handle pool, caches shared by the data sets of one file) is
// synchronised where it lives. Operations other than set_reading_option and set_lock_mass leave
// the data set's answers unchanged.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/acquisition_state.hpp"
#include "core/assurance_kinds.hpp"
#include "core/assurance_record.hpp"
#include "core/bytes.hpp"
#include "core/check.hpp"
#include "core/experiment_record.hpp"
#include "core/extra_map.hpp"
#include "core/info.hpp"
#include "core/ls_entry.hpp"
#include "core/plane.hpp"
#include "core/plate_summary.hpp"
#include "core/result.hpp"
#include "core/spectrum.hpp"
#include "core/variant_features.hpp"

namespace tarnwhistle::core {

// Info field path (e.g. images[].size_x) -> the evidence behind it, sorted by path.
using ProvenanceMap = std::map<std::string, EvidenceKind, std::less<>>;

// The answer of read_table: one list per column, all of one length.
struct TableSlice {
    std::uint32_t table = 0;
    std::uint64_t first_row = 0;
    std::vector<std::vector<double>> columns{};
};

// The answer of read_trace: one list of scaled values per channel.
struct TraceSlice {
    std::uint32_t trace = 0;
    std::uint32_t sweep = 0;
    std::uint64_t first_sample = 0;
    std::vector<std::vector<double>> channels{};
};

// An attachment embedded in a file (a label image, a thumbnail, a report).
struct Attachment {
    std::string name{};
    std::string kind{};
    std::optional<std::uint64_t> size{};
};

// The answer of plane_metadata: at most the asked number of per-plane records, and how many the
// image has.
struct PlaneMetadata {
    std::vector<JsonValue> records{};
    std::uint64_t total = 0;
};

// Receives each scan header from the first index on; answers whether to go on.
using ScanVisitor = std::function<bool(const ScanHeader&)>;
// Receives each cut plane of read_regions; an error ends the loop.
using RegionVisitor = std::function<Result<void>(Plane)>;

// Rows of a table as one column-major block of float64 values (all of column 0, then column 1,
// ...), for callers that hand the values on whole, such as to NumPy.
struct TableBlock {
    std::uint64_t rows = 0;
    std::uint64_t columns = 0;
    Bytes values{}; // rows x columns doubles
};

// max_rows / max_samples value that means "no limit".
inline constexpr std::uint64_t kNoLimit = UINT64_MAX;

class Dataset {
public:
    virtual ~Dataset() = default;

    // The file summary.
    [[nodiscard]] virtual Result<FileInfo> info() const = 0;
    // The vendor metadata tree.
    [[nodiscard]] virtual Result<JsonValue> vendor() const = 0;
    // Where each info value came from.
    virtual ProvenanceMap provenance() const = 0;
    // The file's internal entries.
    [[nodiscard]] virtual Result<std::vector<LsEntry>> entries() const = 0;
    // One full-resolution plane.
    [[nodiscard]] virtual Result<Plane> read_plane(std::uint32_t image, PlaneIndex plane) const = 0;
    // A full integrity check.
    [[nodiscard]] virtual Result<CheckReport> check() const = 0;
    // The checks that opening already performed, without a further pass over the data.
    [[nodiscard]] virtual Result<CheckReport> check_structure() const = 0;
    // The other files that make up the data set. Default: none.
    virtual std::vector<std::string> member_files() const;
    // The state of a file that may still be growing. Default: none.
    virtual std::optional<AcquisitionState> acquisition_state() const;
    // Rows of a table. Default: the "tabular data" refusal.
    [[nodiscard]] virtual Result<TableSlice>
    read_table(std::uint32_t table, std::uint64_t first_row, std::uint64_t max_rows) const;
    // read_table's answer as one block, for readers that can decode straight into it. Default:
    // none, and the caller uses read_table.
    [[nodiscard]] virtual std::optional<Result<TableBlock>>
    read_table_block(std::uint32_t, std::uint64_t, std::uint64_t) const {
        return std::nullopt;
    }
    // Samples of one sweep of a trace. Default: the "sampled signals" refusal.
    [[nodiscard]] virtual Result<TraceSlice> read_trace(std::uint32_t trace, std::uint32_t sweep,
                                                        std::uint64_t first_sample,
                                                        std::uint64_t max_samples) const;
    // A spectrum as the file stores it. Default: the "mass spectra" refusal.
    [[nodiscard]] virtual Result<Spectrum> read_spectrum_as_stored(std::uint32_t run,
                                                                   std::uint64_t index) const;
    // The MS level of each spectrum of a run. Default: no list.
    [[nodiscard]] virtual Result<std::optional<std::vector<std::uint32_t>>>
    ms_levels(std::uint32_t run) const;
    // The spectrum index of an instrument scan number. Default: no index.
    [[nodiscard]] virtual Result<std::optional<std::uint64_t>>
    scan_index_for_number(std::uint32_t run, std::uint64_t scan_number) const;
    // Visits the scan headers from first_index on; true when the data set listed them itself.
    // Default: false, without calling the visitor.
    [[nodiscard]] virtual Result<bool> scans(std::uint32_t run, std::uint64_t first_index,
                                             const ScanVisitor& visitor) const;
    // A spectrum, centroided on request. Default: the "mass spectra" refusal.
    [[nodiscard]] virtual Result<Spectrum> read_spectrum(std::uint32_t run, std::uint64_t index,
                                                         bool centroid) const;
    // A plane at a pyramid level. Default: read_plane at level 0, else the "pyramid level
    // reads" refusal.
    [[nodiscard]] virtual Result<Plane> read_plane_level(std::uint32_t image, PlaneIndex plane,
                                                         std::uint32_t level) const;
    // A region of a plane at a pyramid level. Default: read_plane_level, then the cut.
    [[nodiscard]] virtual Result<Plane> read_region_level(std::uint32_t image, PlaneIndex plane,
                                                          std::uint32_t level,
                                                          const Region& region) const;
    // Default: false.
    virtual bool capability_flag() const;
    // Reads the regions in order and hands each to the visitor; the first error ends it.
    [[nodiscard]] virtual Result<void> read_regions(std::uint32_t image, PlaneIndex plane,
                                                    std::uint32_t level,
                                                    std::span<const Region> regions,
                                                    const RegionVisitor& visitor) const;
    // Planes stored together in one chunk. Default: 1.
    virtual std::uint64_t planes_per_chunk(std::uint32_t image) const;
    // Why the pixels of an image are not served. Default: none.
    virtual std::optional<std::string> image_refusal(std::uint32_t image) const;
    // Attachments embedded in the file. Default: none.
    [[nodiscard]] virtual Result<std::vector<Attachment>> attachments() const;
    // An attachment's bytes. Default: the "attachments" refusal.
    [[nodiscard]] virtual Result<SharedBytes> read_attachment(std::uint32_t attachment) const;
    // Per-plane metadata records of an image, at most `limit` when limited. Default: none,
    // total 0.
    [[nodiscard]] virtual Result<PlaneMetadata> plane_metadata(std::uint32_t image, bool limited,
                                                               std::uint64_t limit) const;
    // What the reader knows of the experiment directly. Default: none.
    virtual std::optional<Experiment> experiment_facts() const;
    // The plate as the file describes it. Default: none (derived from the images instead).
    virtual std::optional<PlateSummary> plate_layout() const;
    // The variant features the data set records itself. Default: five empty lists.
    virtual VariantFeatures variant_features() const;
    // The assurance; none when the data set cannot build its FileInfo.
    virtual std::optional<Assurance> assurance() const = 0;
    // Turns a reader option on or off; true when supported and taken. Default: false.
    virtual bool set_reading_option(bool on);
    // Sets the lock mass m/z; true when taken. Default: false, nothing changes.
    [[nodiscard]] virtual Result<bool> set_lock_mass(std::optional<double> lock_mass_mz);
    // True only for a data set wrapped by strict mode.
    virtual bool is_strict() const;
};

using DatasetPtr = std::unique_ptr<Dataset>;

} // namespace tarnwhistle::core
