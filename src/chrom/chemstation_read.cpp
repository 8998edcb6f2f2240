// Reads of a ChemStation data set: traces (chromatograms scaled from the samples decoded at
// open, diode-array files read record by record), mass spectra and scan headers, and the
// refusals of image reads.
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "chrom/chemstation_dataset.hpp"
#include "chrom/chemstation_spectra.hpp"
#include "chrom/read_span.hpp"
#include "core/assurance/inputs.hpp"
#include "core/checked_math.hpp"
#include "core/error.hpp"
#include "core/region/plane_limit.hpp"

namespace tarnwhistle::chrom {

namespace {

constexpr std::string_view kFormat = "chemstation";

core::Result<core::SourcePtr> reopen(const core::Fs& fs, const std::string& path) {
    auto source = fs.open(path);
    if (!source) return core::fail(core::error::io_error(path, std::move(source).error()));
    return std::move(*source);
}

bool uneven_times(const std::vector<ChemStationSpectrumRecord>& records) {
    if (records.size() <= 2) return false;
    std::uint32_t lo = UINT32_MAX, hi = 0;
    for (std::size_t i = 1; i < records.size(); ++i) {
        const std::uint32_t d =
            records[i].time > records[i - 1].time ? records[i].time - records[i - 1].time : 0;
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    return hi - lo > 1;
}

} // namespace

core::Result<core::TraceSlice> ChemStationDataset::read_trace(std::uint32_t trace,
                                                              std::uint32_t sweep,
                                                              std::uint64_t first_sample,
                                                              std::uint64_t max_samples) const {
    if (sweep != 0)
        return core::fail(core::error::usage_error(
            fmt::format("sweep {} out of range (ChemStation traces have one sweep)", sweep)));
    const auto traces = trace_files();
    if (trace >= traces.size())
        return core::fail(core::error::usage_error(fmt::format(
            "trace {} out of range (this data set has {} traces)", trace, traces.size())));
    const ChemStationSignalFile& file = content_.signal_files[traces[trace]];
    std::uint64_t total = 0;
    if (const auto* d = std::get_if<DecodedBody>(&file.body)) total = d->values.size();
    if (const auto* r = std::get_if<ChemStationRecordIndex>(&file.body)) total = r->records.size();
    if (first_sample > total)
        return core::fail(core::error::usage_error(
            fmt::format("first sample {} is past the end ({} samples)", first_sample, total)));
    const std::uint64_t count = std::min(total - first_sample, max_samples);
    if (std::holds_alternative<NotDecoded>(file.body))
        return core::fail(core::error::unsupported_error(
            fmt::format("version {} signal body", file.header.version),
            "This ChemStation file version is listed but its body encoding is not decoded yet.",
            kFormat));
    if (std::holds_alternative<ChemStationRecordIndex>(file.body))
        return read_uv_trace(file, trace, first_sample, count);
    const auto& values = std::get<DecodedBody>(file.body).values;
    core::TraceSlice slice;
    slice.trace = trace;
    slice.first_sample = first_sample;
    std::vector<double> channel(static_cast<std::size_t>(count));
    const double scale = file.header.scale;
    const double offset = file.header.offset;
    const double* in = values.data() + first_sample;
    for (std::size_t i = 0; i < channel.size(); ++i)
        channel[i] = in[i] * scale + offset;
    slice.channels.push_back(std::move(channel));
    return slice;
}

core::Result<core::TraceSlice> ChemStationDataset::read_uv_trace(const ChemStationSignalFile& file,
                                                                 std::uint32_t trace,
                                                                 std::uint64_t first,
                                                                 std::uint64_t count) const {
    const auto& records = std::get<ChemStationRecordIndex>(file.body).records;
    const double scale = file.header.scale;
    const std::uint32_t wavelengths = records.empty() ? 0 : records.front().point_count;
    const std::uint64_t first_wl = records.empty() ? 0 : records.front().first;
    const std::uint64_t step_wl = records.empty() ? 0 : records.front().step;
    const bool time_channel = uneven_times(records);
    // The wavelength count comes from the first record's header: the slice is held to the plane
    // limit before anything is allocated.
    TW_CHECK(core::region::check_plane_bytes(kFormat, wavelengths + (time_channel ? 1u : 0u), count,
                                             1, sizeof(double), file.size));
    core::TraceSlice slice;
    slice.trace = trace;
    slice.first_sample = first;
    slice.channels.resize(wavelengths + (time_channel ? 1u : 0u));
    for (auto& channel : slice.channels)
        channel.reserve(static_cast<std::size_t>(count));
    TW_TRY(source, reopen(*content_.fs, file.path));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::uint64_t i = first; i < first + count; ++i) {
        const ChemStationSpectrumRecord& record = records[static_cast<std::size_t>(i)];
        TW_TRY(bytes, read_span(*source, file.path, record.offset, record.length));
        auto points = chemstation_dataset::decode_uv_spectrum(bytes, record.point_count);
        if (!points)
            return core::fail(core::error::corrupt_error(kFormat, points.error(), record.offset));
        if (record.float_points)
            for (double& p : *points)
                p *= scale;
        for (std::uint32_t k = 0; k < wavelengths; ++k) {
            const std::uint64_t w = first_wl + k * step_wl;
            double value = nan;
            if (record.step != 0 && w >= record.first && (w - record.first) % record.step == 0) {
                const std::uint64_t j = (w - record.first) / record.step;
                if (j < points->size()) value = (*points)[static_cast<std::size_t>(j)] * scale;
            }
            slice.channels[k].push_back(value);
        }
        if (time_channel) slice.channels.back().push_back(record.time / 60000.0);
    }
    return slice;
}

core::Result<const ChemStationSignalFile*>
ChemStationDataset::spectra_run(std::uint32_t run) const {
    const auto runs = spectra_files();
    if (run >= runs.size())
        return core::fail(core::error::usage_error(fmt::format(
            "spectra run {} out of range (this data set has {} runs)", run, runs.size())));
    const ChemStationSignalFile& file = content_.signal_files[runs[run]];
    if (!std::holds_alternative<ChemStationRecordIndex>(file.body))
        return core::fail(core::error::other_error("not a spectra file"));
    return &file;
}

core::Result<core::Spectrum>
ChemStationDataset::read_spectrum_as_stored(std::uint32_t run, std::uint64_t index) const {
    TW_TRY(file, spectra_run(run));
    const auto& records = std::get<ChemStationRecordIndex>(file->body).records;
    if (index >= records.size())
        return core::fail(core::error::usage_error(fmt::format(
            "spectrum {} out of range (run {} has {} scans)", index, run, records.size())));
    const ChemStationSpectrumRecord& record = records[static_cast<std::size_t>(index)];
    TW_TRY(source, reopen(*content_.fs, file->path));
    TW_TRY(bytes, read_span(*source, file->path, record.offset, record.length));
    const std::uint64_t expected = 28 + 4 * std::uint64_t{record.point_count};
    if (record.length != expected)
        return core::fail(core::error::corrupt_error(
            kFormat,
            fmt::format("scan record of {} bytes holds {} pairs (expected {} bytes)", record.length,
                        record.point_count, expected),
            record.offset));
    auto scan = chemstation_dataset::decode_ms_scan(bytes, record.point_count);
    if (!scan) return core::fail(core::error::corrupt_error(kFormat, scan.error(), record.offset));
    bool increases = false;
    for (std::size_t j = 1; j < scan->mz.size(); ++j)
        if (scan->mz[j - 1] < scan->mz[j]) increases = true;
    if (!increases) {
        std::reverse(scan->mz.begin(), scan->mz.end());
        std::reverse(scan->intensity.begin(), scan->intensity.end());
    }
    core::Spectrum spectrum;
    spectrum.index = index;
    spectrum.scan_number = index + 1;
    spectrum.ms_level = 1;
    spectrum.rt_s = record.time / 1000.0;
    spectrum.total_ion_current = scan->total_ion_current;
    spectrum.mz = std::move(scan->mz);
    spectrum.intensity = std::move(scan->intensity);
    return spectrum;
}

core::Result<bool> ChemStationDataset::scans(std::uint32_t run, std::uint64_t first_index,
                                             const core::ScanVisitor& visitor) const {
    TW_TRY(file, spectra_run(run));
    TW_TRY(source, reopen(*content_.fs, file->path));
    const auto& records = std::get<ChemStationRecordIndex>(file->body).records;
    for (std::uint64_t i = first_index; i < records.size(); ++i) {
        const ChemStationSpectrumRecord& record = records[static_cast<std::size_t>(i)];
        core::ScanHeader header;
        header.index = i;
        header.scan_number = i + 1;
        header.ms_level = 1;
        header.rt_s = record.time / 1000.0;
        header.point_count = record.point_count;
        const std::uint64_t trailer = 24 + 4 * std::uint64_t{record.point_count};
        if (record.length >= trailer + 4) {
            TW_TRY(tic, read_span(*source, file->path, record.offset + trailer, 4));
            if (tic.size() == 4)
                header.total_ion_current = static_cast<double>(
                    (std::uint32_t{tic[0]} << 24) | (std::uint32_t{tic[1]} << 16) |
                    (std::uint32_t{tic[2]} << 8) | tic[3]);
        }
        if (!visitor(header)) break;
    }
    // The scans were listed here, whatever the first index.
    return true;
}

core::Result<core::Spectrum> ChemStationDataset::read_spectrum(std::uint32_t run,
                                                               std::uint64_t index, bool) const {
    return read_spectrum_as_stored(run, index);
}

core::Result<core::Plane> ChemStationDataset::read_plane(std::uint32_t, core::PlaneIndex) const {
    return core::fail(core::error::unsupported_error(
        "image planes",
        "ChemStation data holds chromatograms and spectra: use `tarnwhistle trace`, `export "
        "--format csv`, or read_spectrum.",
        kFormat));
}

core::Result<core::Plane> ChemStationDataset::read_plane_level(std::uint32_t image,
                                                               core::PlaneIndex plane,
                                                               std::uint32_t level) const {
    return Dataset::read_plane_level(image, plane, level);
}

core::Result<core::Plane> ChemStationDataset::read_region_level(std::uint32_t image,
                                                                core::PlaneIndex plane,
                                                                std::uint32_t level,
                                                                const core::Region&) const {
    return read_plane_level(image, plane, level);
}

core::Result<void> ChemStationDataset::read_regions(std::uint32_t image, core::PlaneIndex plane,
                                                    std::uint32_t level,
                                                    std::span<const core::Region> regions,
                                                    const core::RegionVisitor&) const {
    if (regions.empty()) return {};
    auto refused = read_region_level(image, plane, level, regions.front());
    if (!refused) return core::fail(std::move(refused).error());
    return {};
}

core::ProvenanceMap ChemStationDataset::provenance() const {
    using core::EvidenceKind;
    core::ProvenanceMap map;
    for (const char* path : {"format_version",
                             "traces[].sample_count",
                             "traces[].sample_rate_hz",
                             "traces[].start_s",
                             "traces[].channels[].unit",
                             "traces[].channels[].scale",
                             "traces[].extra.sample_name",
                             "traces[].extra.method",
                             "traces[].extra.operator",
                             "traces[].extra.acquired_at",
                             "traces[].extra.instrument",
                             "traces[].extra.signal",
                             "traces[].extra.vial",
                             "traces[].extra.detector",
                             "traces[].extra.wavelength_nm",
                             "traces[].extra.x_start_min",
                             "traces[].extra.x_end_min",
                             "traces[].extra.method_file",
                             "traces[].extra.result_modules",
                             "spectra[].extra.method_file",
                             "spectra[].scan_count",
                             "spectra[].rt_range_s"})
        map.emplace(path, EvidenceKind::Inferred);
    map.emplace("traces[].channels[].offset", EvidenceKind::PriorArt);
    return map;
}

std::optional<core::Assurance> ChemStationDataset::assurance() const {
    return core::assurance::dataset_assurance(*this);
}

} // namespace tarnwhistle::chrom
