// Sample reads of a Bruker experiment: rows of fid/ser, rows of processed spectra untangled from
// their submatrix tiling, the nuslist table, and the refusal of image reads.
#include <algorithm>
#include <cmath>

#include "core/checked_math.hpp"
#include "core/error.hpp"
#include "core/source/local_fs.hpp"
#include "nmr/bruker_dataset.hpp"
#include "nmr/bruker_facts.hpp"

namespace tarnwhistle::nmr::bruker {
namespace {

std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
    return core::checked_mul(a, b).value_or(UINT64_MAX);
}
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    return core::saturating_add(a, b);
}

// One data file opened once per read call; every run of the call reads through it.
class RangeReader {
public:
    static core::Result<RangeReader> open(const core::Fs& fs, const std::string& path) {
        auto source = fs.open(path);
        if (!source) return core::fail(core::error::io_error(path, std::move(source).error()));
        auto len = (*source)->len();
        if (!len) return core::fail(core::error::io_error(path, std::move(len).error()));
        return RangeReader(path, std::move(*source), *len);
    }

    std::uint64_t len() const { return len_; }

    // Exactly `length` bytes at `offset` into `buffer`.
    core::Result<void> read(std::uint64_t offset, std::uint64_t length,
                            std::vector<std::uint8_t>& buffer) const {
        const auto end = core::checked_add(offset, length);
        if (!end) return core::fail(core::error::corrupt_error(kFormatId, "read range overflows"));
        if (*end > len_) {
            return core::fail(core::error::corrupt_error(
                kFormatId,
                std::string(base_name_of(path_)) + " needs bytes up to " + std::to_string(*end) +
                    " but has " + std::to_string(len_) + " (truncated)",
                offset));
        }
        buffer.resize(static_cast<std::size_t>(length));
        if (auto r = source_->read_exact_at(offset, buffer); !r)
            return core::fail(core::error::io_error(path_, std::move(r).error()));
        return {};
    }

private:
    RangeReader(std::string path, core::SourcePtr source, std::uint64_t len)
        : path_(std::move(path)), source_(std::move(source)), len_(len) {}

    static std::string_view base_name_of(std::string_view path) {
        const auto slash = path.rfind('/');
        return slash == std::string_view::npos ? path : path.substr(slash + 1);
    }

    std::string path_;
    core::SourcePtr source_;
    std::uint64_t len_ = 0;
};

// Samples one call returns per channel: at most the samples left, the asked maximum, the
// per-call sample limit and the byte limit shared by all channels.
std::uint64_t read_count(std::uint64_t left, std::uint64_t max, std::size_t channels) {
    const std::uint64_t by_bytes =
        kMaxReadBytes / 8 / std::max<std::uint64_t>(1, static_cast<std::uint64_t>(channels));
    return std::min({left, max, kMaxSamplesPerRead, by_bytes});
}

core::Error past_end(std::uint64_t first, std::uint64_t n) {
    return core::error::usage_error("first sample " + std::to_string(first) + " is past the end (" +
                                    std::to_string(n) + " samples)");
}

core::Error sweep_out_of_range(std::uint32_t sweep, std::uint64_t rows) {
    return core::error::usage_error("sweep " + std::to_string(sweep) + " out of range (" +
                                    std::to_string(rows) + " rows)");
}

} // namespace

core::Result<core::TraceSlice> BrukerDataset::read_trace(std::uint32_t trace, std::uint32_t sweep,
                                                         std::uint64_t first,
                                                         std::uint64_t max) const {
    if (trace >= e_.traces.size()) {
        return core::fail(core::error::usage_error("trace index " + std::to_string(trace) +
                                                   " out of range (0.." +
                                                   std::to_string(e_.traces.size()) + ")"));
    }
    core::TraceSlice slice;
    slice.trace = trace;
    slice.sweep = sweep;
    slice.first_sample = first;
    const TraceRef ref = e_.traces[trace];
    std::vector<std::uint8_t> buffer;
    if (!ref.processed) {
        if (const auto* refusal = std::get_if<DataRefusal>(&*e_.fid))
            return core::fail(refusal->to_error());
        const FidLayout& layout = std::get<FidLayout>(*e_.fid);
        if (sweep >= layout.declared_rows)
            return core::fail(sweep_out_of_range(sweep, layout.declared_rows));
        const std::uint64_t n_row = layout.complex ? layout.td >> 1 : layout.td;
        if (first > n_row) return core::fail(past_end(first, n_row));
        const std::uint64_t values = layout.complex ? 2 : 1;
        const std::uint64_t count = read_count(n_row - first, max, values);
        const std::uint64_t width = layout.float64 ? 8 : 4;
        const std::uint64_t offset =
            sat_add(sat_mul(sat_mul(first, values), width), sat_mul(sweep, layout.row_stride));
        const std::uint64_t length = sat_mul(sat_mul(count, values), width);
        TW_TRY(reader,
               RangeReader::open(*e_.fs, core::join_path(e_.experiment_dir, *e_.data_file)));
        TW_CHECK(reader.read(offset, length, buffer));
        std::vector<double> decoded;
        decoded.reserve(static_cast<std::size_t>(count * values));
        decode_samples(buffer, layout.float64, layout.big_endian, decoded);
        const double scale =
            std::ldexp(1.0, static_cast<int>(normalization_exponent(e_.acqus, "NC")));
        if (layout.complex) {
            std::vector<double> re(static_cast<std::size_t>(count)),
                im(static_cast<std::size_t>(count));
            for (std::size_t i = 0; i < re.size(); ++i) {
                re[i] = decoded[2 * i] * scale;
                im[i] = decoded[2 * i + 1] * scale;
            }
            slice.channels.push_back(std::move(re));
            slice.channels.push_back(std::move(im));
        } else {
            for (double& v : decoded)
                v *= scale;
            slice.channels.push_back(std::move(decoded));
        }
        return slice;
    }

    const ProcessedEntry& entry = e_.processed[ref.index];
    if (const auto* refusal = std::get_if<DataRefusal>(&entry.layout))
        return core::fail(refusal->to_error());
    const ProcessedLayout& layout = std::get<ProcessedLayout>(entry.layout);
    const ProcessedSet& set = e_.processed_sets[entry.set];
    const auto& S = layout.si;
    const auto& X = layout.xdim;
    std::uint64_t rows = 1;
    for (std::size_t d = 1; d < S.size(); ++d)
        rows = sat_mul(rows, S[d]);
    if (sweep >= rows) return core::fail(sweep_out_of_range(sweep, rows));
    if (first > S[0]) return core::fail(past_end(first, S[0]));
    const std::uint64_t count = read_count(S[0] - first, max, layout.components.size());
    const double scale =
        set.proc_files.empty()
            ? 1.0
            : std::ldexp(
                  1.0, static_cast<int>(normalization_exponent(set.proc_files.front(), "NC_proc")));
    const std::uint64_t width = layout.float64 ? 8 : 4;

    // Where the row lies among the submatrices: T counts whole submatrix rows before it, W is its
    // offset inside a submatrix.
    const std::uint64_t x0 = std::max<std::uint64_t>(X[0], 1);
    std::uint64_t tile_row = 0, within = 0;
    {
        std::uint64_t index = sweep, tiles_before = 1, points_before = X[0];
        for (std::size_t j = 1; j < S.size(); ++j) {
            const std::uint64_t ij = index % S[j];
            index /= S[j];
            tile_row = sat_add(tile_row, sat_mul(ij / X[j], tiles_before));
            within = sat_add(within, sat_mul(ij % X[j], points_before));
            tiles_before = sat_mul(tiles_before, S[j] / X[j]);
            points_before = sat_mul(points_before, X[j]);
        }
    }
    std::uint64_t per_tile = 1;
    for (const auto x : X)
        per_tile = sat_mul(per_tile, x);
    const std::uint64_t tiles_per_row = S[0] / x0;
    const bool one_dim = S.size() == 1; // a 1D file is one plain run

    for (const auto& component : layout.components) {
        TW_TRY(reader, RangeReader::open(*e_.fs, core::join_path(set.path, component.file)));
        std::vector<double> values;
        // Reserve no more than the file can back: a tiny file may declare a huge spectrum.
        values.reserve(static_cast<std::size_t>(std::min(count, reader.len() / width)));
        const std::uint64_t end = first + count;
        for (std::uint64_t b = first; b < end;) {
            const std::uint64_t p = one_dim ? 0 : b % x0;
            const std::uint64_t run = one_dim ? end - b : std::min(end - b, x0 - p);
            const std::uint64_t start =
                one_dim ? b
                        : sat_add(sat_add(sat_mul(sat_add(b / x0, sat_mul(tile_row, tiles_per_row)),
                                                  per_tile),
                                          within),
                                  p);
            TW_CHECK(reader.read(sat_mul(start, width), sat_mul(run, width), buffer));
            decode_samples(buffer, layout.float64, layout.big_endian, values);
            b += run;
        }
        if (scale != 1.0)
            for (double& v : values)
                v *= scale;
        slice.channels.push_back(std::move(values));
    }
    return slice;
}

core::Result<core::TableSlice> BrukerDataset::read_table(std::uint32_t table, std::uint64_t first,
                                                         std::uint64_t max) const {
    if (table != 0 || !e_.nuslist) {
        return core::fail(
            core::error::usage_error("table " + std::to_string(table) + " does not exist"));
    }
    const auto& rows = *e_.nuslist;
    if (first > rows.size()) {
        return core::fail(core::error::usage_error("first row " + std::to_string(first) +
                                                   " is past the end (" +
                                                   std::to_string(rows.size()) + " rows)"));
    }
    core::TableSlice slice;
    slice.table = table;
    slice.first_row = first;
    const std::uint64_t end = std::min<std::uint64_t>(sat_add(first, max), rows.size());
    const std::size_t columns = rows.empty() ? 0 : rows.front().size();
    slice.columns.resize(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        slice.columns[c].reserve(static_cast<std::size_t>(end - first));
        for (std::uint64_t r = first; r < end; ++r)
            slice.columns[c].push_back(static_cast<double>(rows[r][c]));
    }
    return slice;
}

core::Result<core::Plane> BrukerDataset::read_plane(std::uint32_t, core::PlaneIndex) const {
    return core::fail(core::error::unsupported_error(
        "image planes",
        "Bruker NMR data are traces (FIDs and spectra), not images: use `tarnwhistle trace`, "
        "`tarnwhistle export --format csv`, or the tarnwhistle_trace MCP tool.",
        kFormatId));
}

core::Result<core::Plane> BrukerDataset::read_plane_level(std::uint32_t image,
                                                          core::PlaneIndex plane,
                                                          std::uint32_t level) const {
    if (level == 0) return read_plane(image, plane);
    return core::fail(core::error::unsupported_error(
        "pyramid level reads",
        "This format does not expose downsampled pyramid levels; read level 0.", "core"));
}

core::Result<core::Plane> BrukerDataset::read_region_level(std::uint32_t image,
                                                           core::PlaneIndex plane,
                                                           std::uint32_t level,
                                                           const core::Region&) const {
    return read_plane_level(image, plane, level);
}

core::Result<void> BrukerDataset::read_regions(std::uint32_t image, core::PlaneIndex plane,
                                               std::uint32_t level,
                                               std::span<const core::Region> regions,
                                               const core::RegionVisitor&) const {
    if (regions.empty()) return {};
    auto r = read_region_level(image, plane, level, regions.front());
    if (!r) return core::fail(std::move(r).error());
    return {};
}

} // namespace tarnwhistle::nmr::bruker
