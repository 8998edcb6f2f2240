// Samples of one sweep: trace 0 reads the interleaved data block and scales it; trace 1
// synthesises the command waveforms of the planned outputs over the window asked.

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "abf/dataset.hpp"
#include "core/byte_cursor.hpp"
#include "core/checked_math.hpp"
#include "core/parallel/parallel_map.hpp"

namespace tarnwhistle::abf::dataset {

namespace {

constexpr std::uint64_t kMostPerCall = 67'108'864;
// The data block is read in pieces of about this size, so a large read needs no second copy of
// the samples in their stored form.
constexpr std::uint64_t kReadPiece = 1 << 20;

template <class T>
void deinterleave(std::span<const std::uint8_t> bytes, std::uint64_t frames, std::size_t channels,
                  std::vector<std::vector<double>>& out, std::uint64_t at,
                  const std::vector<file::AbfInputChannel>& scaling) {
    for (std::size_t c = 0; c < channels; ++c) {
        double* dst = out[c].data() + at;
        const std::uint8_t* src = bytes.data() + c * sizeof(T);
        const std::size_t stride = channels * sizeof(T);
        if constexpr (std::is_same_v<T, std::int16_t>) {
            const double scale = scaling[c].scale;
            const double offset = scaling[c].offset;
            for (std::uint64_t k = 0; k < frames; ++k) {
                std::int16_t raw;
                std::memcpy(&raw, src + k * stride, sizeof raw);
                dst[k] = static_cast<double>(raw) * scale + offset;
            }
        } else {
            for (std::uint64_t k = 0; k < frames; ++k) {
                float raw;
                std::memcpy(&raw, src + k * stride, sizeof raw);
                dst[k] = static_cast<double>(raw);
            }
        }
    }
}

} // namespace

core::Result<core::TraceSlice> AbfDataset::read_trace(std::uint32_t trace, std::uint32_t sweep,
                                                      std::uint64_t first_sample,
                                                      std::uint64_t max_samples) const {
    if (trace == 0) return read_recording(sweep, first_sample, max_samples);
    if (trace == 1 && !plan_.synthesized.empty()) {
        return read_command(sweep, first_sample, max_samples);
    }
    return core::fail(core::error::usage_error(
        fmt::format("trace index {} out of range (this file holds trace 0{})", trace,
                    plan_.synthesized.empty() ? "" : " and the command trace 1")));
}

core::Result<core::TraceSlice> AbfDataset::read_recording(std::uint32_t sweep, std::uint64_t first,
                                                          std::uint64_t most) const {
    const file::AbfFile& f = file_;
    const std::size_t n_sweeps = f.sweeps.size();
    if (sweep >= n_sweeps) {
        return core::fail(core::error::usage_error(fmt::format(
            "sweep {} out of range (file has {} sweeps, 0..{})", sweep, n_sweeps, n_sweeps)));
    }
    const file::AbfSweep& s = f.sweeps[sweep];
    if (first > s.frames) {
        return core::fail(core::error::usage_error(fmt::format(
            "first sample {} is past the end of sweep {} ({} samples)", first, sweep, s.frames)));
    }
    const std::uint64_t n = std::min({s.frames - first, most, kMostPerCall});
    const std::size_t channels = f.channels.size();
    core::TraceSlice out;
    out.trace = 0;
    out.sweep = sweep;
    out.first_sample = first;
    out.channels.resize(channels);
    if (n == 0) return out;

    const std::uint64_t frame = f.frame_size();
    const auto frame_index = core::checked_add(s.first_frame, first);
    const auto rel = frame_index ? core::checked_mul(*frame_index, frame) : std::nullopt;
    const auto start = rel ? core::checked_add(f.data_start, *rel) : std::nullopt;
    if (!start) return core::fail(core::error::corrupt_error("abf", "sample offset overflow"));
    const auto length = core::checked_mul(n, frame);
    if (!length) return core::fail(core::error::corrupt_error("abf", "sample length overflow"));
    const std::uint64_t end = core::checked_add(*start, *length).value_or(UINT64_MAX);
    if (end > f.file_length) {
        return core::fail(core::error::corrupt_error(
            "abf",
            fmt::format("sweep {} samples {}..{} need bytes up to {} but the file has {} bytes "
                        "(truncated)",
                        sweep, first, first + n, end, f.file_length),
            *start));
    }
    if (!source_) {
        auto opened = request_.fs->open(request_.path);
        if (!opened) return core::fail(core::error::io_error(request_.path, opened.error()));
        source_ = std::move(*opened);
    }
    // The lists are sized on the pool too: first touching hundreds of megabytes is most of the
    // cost of a large read.
    core::parallel::parallel_for(0, out.channels.size(), 1, [&](std::size_t c) {
        out.channels[c].resize(static_cast<std::size_t>(n));
    });

    // Pieces of the block are read and scaled on the work pool, each into its own part of the
    // channel lists.
    const std::uint64_t piece_frames = std::max<std::uint64_t>(kReadPiece / frame, 1);
    const std::uint64_t pieces = (n + piece_frames - 1) / piece_frames;
    const core::Source& source = *source_;
    std::mutex failure_mutex;
    std::optional<core::Error> failure;
    core::parallel::parallel_for(0, static_cast<std::size_t>(pieces), 1, [&](std::size_t i) {
        const std::uint64_t done = i * piece_frames;
        const std::uint64_t m = std::min(piece_frames, n - done);
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(m * frame));
        if (auto r = source.read_exact_at(*start + done * frame, buffer); !r) {
            const std::lock_guard lock(failure_mutex);
            if (!failure) failure = core::error::io_error(request_.path, r.error());
            return;
        }
        if (f.sample_format == file::SampleFormat::Int16) {
            deinterleave<std::int16_t>(buffer, m, channels, out.channels, done, f.channels);
        } else {
            deinterleave<float>(buffer, m, channels, out.channels, done, f.channels);
        }
    });
    if (failure) return core::fail(std::move(*failure));
    return out;
}

core::Result<core::TraceSlice> AbfDataset::read_command(std::uint32_t sweep, std::uint64_t first,
                                                        std::uint64_t most) const {
    const file::AbfFile& f = file_;
    if (sweep >= f.sweeps.size()) {
        return core::fail(core::error::usage_error(
            fmt::format("sweep {} out of range (file has {} sweeps)", sweep, f.sweeps.size())));
    }
    const std::uint64_t frames = f.sweeps[sweep].frames;
    if (first > frames) {
        return core::fail(core::error::usage_error(fmt::format(
            "first sample {} is past the end of sweep {} ({} samples)", first, sweep, frames)));
    }
    const std::uint64_t n = std::min({frames - first, most, kMostPerCall});
    core::TraceSlice out;
    out.trace = 1;
    out.sweep = sweep;
    out.first_sample = first;
    for (const std::size_t i : plan_.synthesized) {
        const file::AbfOutput& output = f.outputs[i];
        auto values = command::synthesize(output, sweep, frames, first, n);
        if (!values) {
            return core::fail(core::error::unsupported_error(
                fmt::format("DAC {} epochs run past the end of sweep {}", output.number, sweep),
                "The command waveform is not synthesized for this sweep; the epoch table is in "
                "`info` (trace 0, extra.outputs).",
                "abf"));
        }
        out.channels.push_back(std::move(*values));
    }
    return out;
}

} // namespace tarnwhistle::abf::dataset
