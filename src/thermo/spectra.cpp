#include "thermo/spectra.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/error.hpp"
#include "thermo/packet.hpp"

namespace tarnwhistle::thermo::spectra {
namespace {

using event::ScanEvent;
namespace cj = core::json;

core::Error run_error(std::uint32_t run) {
    return core::error::usage_error(
        fmt::format("run {} does not exist; this file exposes one run (index 0)", run));
}

std::uint32_t sat_add(std::uint32_t a, std::uint64_t b) {
    const std::uint64_t s = std::uint64_t{a} + b;
    return s > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(s);
}

bool flagged(std::uint32_t word) {
    return (word & 0x00300000u) != 0;
}

core::Polarity polarity_of(const ScanEvent& e) {
    const auto b = e.byte(event::kPolarity);
    if (b && *b == 0) return core::Polarity::Negative;
    if (b && *b == 1) return core::Polarity::Positive;
    return core::Polarity::Unknown;
}

std::optional<double> number_of(const cj::Value& v) {
    double d = 0;
    if (v.get_f64(d)) return d;
    return std::nullopt;
}

// Precursor m/z and charge, reaction facts and extra values of an MSn scan.
void fill_scan_facts(const layout::RawFile& f, std::uint64_t index, const ScanEvent& e,
                     core::ScanHeader& h) {
    const bool msn = e.is_msn();
    std::optional<core::Result<layout::Record>> params;
    auto record = [&]() -> const layout::Record* {
        if (!params) params = layout::scan_parameters(f, index);
        return *params ? &**params : nullptr;
    };
    auto find = [&](std::string_view name) -> const cj::Value* {
        const auto* r = record();
        if (!r) return nullptr;
        for (const auto& [label, value] : *r)
            if (layout::match_record_label(label, name)) return &value;
        return nullptr;
    };
    if (msn && !e.reactions.empty()) {
        const auto& last = e.reactions.back();
        double precursor = last.precursor_mz;
        if (const auto* v = find("monoisotopic m/z"))
            if (const auto d = number_of(*v); d && *d > 0.0 && std::fabs(*d - precursor) < 3.0)
                precursor = *d;
        h.precursor_mz = precursor;
        if (const auto* v = find("charge state")) {
            std::int64_t charge = 0;
            if (v->get_i64(charge) && charge != 0 && charge >= INT32_MIN && charge <= INT32_MAX)
                h.precursor_charge = static_cast<std::int32_t>(charge);
        }
        if (last.isolation_width > 0.0 && last.precursor_mz > 0.0)
            h.isolation_window_mz = std::pair{last.precursor_mz - last.isolation_width * 0.5,
                                              last.isolation_width * 0.5 + last.precursor_mz};
        switch (last.activation) {
        case 1:
            h.activation = "CID";
            break;
        case 9:
            h.activation = "ETD";
            break;
        case 11:
            h.activation = "HCD";
            break;
        default:
            break;
        }
        if (last.collision_energy > 0.0) h.collision_energy = last.collision_energy;
        if (e.reactions.size() >= 2) {
            cj::Array precursors, windows, energies;
            for (const auto& r : e.reactions) {
                precursors.emplace_back(r.precursor_mz);
                if (r.isolation_width > 0.0)
                    windows.emplace_back(
                        cj::Array{cj::Value(r.precursor_mz - r.isolation_width * 0.5),
                                  cj::Value(r.isolation_width * 0.5 + r.precursor_mz)});
                else
                    windows.emplace_back(nullptr);
                energies.emplace_back(r.collision_energy);
            }
            h.extra["precursors"] = cj::Value(std::move(precursors));
            h.extra["precursor_isolation_windows_mz"] = cj::Value(std::move(windows));
            h.extra["collision_energies"] = cj::Value(std::move(energies));
        }
    }
    if (msn && e.reactions.size() > static_cast<std::size_t>(*e.byte(event::kMsOrder) - 1))
        h.extra["multiplexed"] = true;
    const auto b8 = e.byte(event::kSourceFrag);
    if (b8 && *b8 == 0 && !e.trailing_values.empty() && std::isfinite(e.trailing_values[0]))
        h.extra["source_cid_energy"] = e.trailing_values[0];
    if (const auto b122 = e.byte(event::kCompensationVoltage); b122 && *b122 == 0) {
        const std::size_t at = b8 && *b8 == 0 ? 1 : 0;
        if (at < e.trailing_values.size() && std::isfinite(e.trailing_values[at]))
            h.extra["faims_cv"] = e.trailing_values[at];
    }
    if (const auto order = e.byte(event::kMsOrder); order && *order >= 3 && *order <= 16) {
        if (const auto* v = find("sps masses"); v && v->as_string()) {
            cj::Array masses;
            std::string_view text = *v->as_string();
            while (true) {
                const auto comma = text.find(',');
                auto piece = text.substr(0, comma);
                while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.front())))
                    piece.remove_prefix(1);
                while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.back())))
                    piece.remove_suffix(1);
                double d = 0;
                const auto [end, ec] =
                    std::from_chars(piece.data(), piece.data() + piece.size(), d);
                if (!piece.empty() && ec == std::errc() && end == piece.data() + piece.size())
                    masses.emplace_back(d);
                if (comma == std::string_view::npos) break;
                text.remove_prefix(comma + 1);
            }
            if (!masses.empty()) h.extra["sps_masses"] = cj::Value(std::move(masses));
        }
    }
}

void fill_common(const layout::RawFile& f, std::uint64_t index, core::ScanHeader& h) {
    const auto& row = f.scan_index[index];
    const auto& e = *f.scan_events[index];
    h.index = index;
    h.scan_number = index + f.run_header.first_scan;
    h.ms_level = e.ms_level();
    h.rt_s = row.start_time_min * 60.0;
    h.polarity = polarity_of(e);
    h.scan_filter = event::compose_filter_text(e, mass_decimals(f), tribrid(f));
    h.total_ion_current = row.total_ion_current;
    fill_scan_facts(f, index, e, h);
}

struct BinPoint {
    float intensity = 0;
    float mz_offset = 0;
    bool measured = false;
    std::size_t chunk = 0;
};

core::Result<void> profile_points(const packet::ScanPacket& p, const ScanEvent& e,
                                  bool leave_out_flagged, core::Spectrum& s) {
    const auto& prof = *p.profile;
    enum class Mode { Grid, Four, Squared } mode = Mode::Grid;
    double c0 = 0, c1 = 0, c2 = 0;
    if (!(prof.step > 0.0)) {
        const auto& a = e.coefficients;
        if (a.size() == 4) {
            mode = Mode::Four;
            c0 = a[1], c1 = a[2], c2 = a[3];
        } else if (a.size() == 5 || a.size() == 7) {
            mode = Mode::Squared;
            c0 = a[2], c1 = a[3], c2 = a[4];
        } else {
            return core::fail(core::error::unsupported_error(
                fmt::format("profile m/z conversion with {} coefficients", a.size()),
                "Read the stored centroids instead (`--centroid`).", bytes::kFormat));
        }
    }
    s.centroided = false;
    if (prof.chunks.empty()) return {};
    const std::uint64_t shift = mode == Mode::Grid ? 1 : 0;
    // Measured points in chunk order; when their bins do not rise strictly, a stable sort keeps
    // the later chunk's point for a bin measured twice.
    std::vector<std::pair<std::uint32_t, BinPoint>> measured;
    std::size_t total = 0;
    for (const auto& ch : prof.chunks)
        total += ch.intensities.size();
    measured.reserve(total);
    for (std::size_t c = 0; c < prof.chunks.size(); ++c) {
        const auto& ch = prof.chunks[c];
        for (std::size_t j = 0; j < ch.intensities.size(); ++j) {
            const auto bin = sat_add(ch.first_bin, j + shift);
            if (mode == Mode::Grid && bin > prof.bin_count) continue;
            measured.push_back({bin, {ch.intensities[j], ch.mz_offset, true, c}});
        }
    }
    const auto by_bin = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(measured.begin(), measured.end(),
                        [](const auto& a, const auto& b) { return a.first <= b.first; })) {
        std::stable_sort(measured.begin(), measured.end(), by_bin);
        std::vector<std::pair<std::uint32_t, BinPoint>> unique;
        unique.reserve(measured.size());
        for (std::size_t i = 0; i < measured.size(); ++i)
            if (i + 1 == measured.size() || measured[i + 1].first != measured[i].first)
                unique.push_back(measured[i]);
        measured = std::move(unique);
    }
    std::vector<std::uint32_t> firsts;
    firsts.reserve(prof.chunks.size());
    for (const auto& ch : prof.chunks)
        firsts.push_back(ch.first_bin);
    auto holder = [&](std::uint32_t b) -> std::size_t {
        auto it = std::upper_bound(firsts.begin(), firsts.end(), b);
        if (it != firsts.begin()) {
            const auto c = static_cast<std::size_t>(it - firsts.begin()) - 1;
            if (std::uint64_t{b} < std::uint64_t{firsts[c]} + prof.chunks[c].intensities.size())
                return c;
            return std::min(c + 1, prof.chunks.size() - 1);
        }
        return 0;
    };
    // Zero padding around each chunk and at both ends of the scan, where nothing was measured.
    std::vector<std::uint32_t> padding;
    padding.reserve(8 * prof.chunks.size() + 8);
    auto pad = [&](std::uint32_t b) {
        if (b >= 1 && b <= prof.bin_count) padding.push_back(b);
    };
    for (const auto& ch : prof.chunks) {
        const std::uint32_t start = sat_add(ch.first_bin, shift);
        const std::uint32_t end = sat_add(start, ch.intensities.size());
        for (std::uint32_t k = 4; k >= 1; --k)
            if (k <= start) pad(start - k);
        for (std::uint32_t k = 1; k <= 4; ++k)
            if (std::uint64_t{end} + k - 1 <= UINT32_MAX) pad(end + k - 1);
    }
    const auto n = prof.bin_count;
    const std::uint32_t ends = n == UINT32_MAX ? 0 : std::min<std::uint32_t>(n, 4);
    for (std::uint32_t b = 1; b <= 4; ++b)
        pad(b);
    for (std::uint32_t k = 0; k < ends; ++k)
        pad(n - k);
    // Chunks come in ascending order, so the padding bins are nearly sorted already: an insertion
    // sort costs a few steps per bin where a general sort would cost a logarithm.
    // Chunks stored out of order fall back to the general sort once the moves pass a few per bin.
    std::size_t moves = 0;
    const std::size_t move_budget = 16 * padding.size();
    for (std::size_t i = 1; i < padding.size() && moves <= move_budget; ++i) {
        const auto value = padding[i];
        std::size_t j = i;
        for (; j > 0 && padding[j - 1] > value && moves <= move_budget; --j, ++moves)
            padding[j] = padding[j - 1];
        padding[j] = value;
    }
    if (moves > move_budget) std::sort(padding.begin(), padding.end());
    padding.erase(std::unique(padding.begin(), padding.end()), padding.end());
    std::vector<std::pair<std::uint32_t, BinPoint>> bins;
    bins.reserve(measured.size() + padding.size());
    std::size_t next_pad = 0;
    for (const auto& entry : measured) {
        for (; next_pad < padding.size() && padding[next_pad] <= entry.first; ++next_pad)
            if (padding[next_pad] < entry.first)
                bins.push_back(
                    {padding[next_pad],
                     {0.0f, prof.chunks[holder(padding[next_pad])].mz_offset, false, 0}});
        bins.push_back(entry);
    }
    for (; next_pad < padding.size(); ++next_pad)
        bins.push_back({padding[next_pad],
                        {0.0f, prof.chunks[holder(padding[next_pad])].mz_offset, false, 0}});
    struct Range {
        bool set = false;
        double lo = 0, hi = 0;
    };
    std::vector<Range> ranges(prof.chunks.size());
    s.mz.reserve(bins.size());
    s.intensity.reserve(bins.size());
    std::vector<std::size_t> point_chunk;
    if (leave_out_flagged) point_chunk.reserve(bins.size());
    for (const auto& [b, pt] : bins) {
        const double x = static_cast<double>(b) * prof.step + prof.base;
        double m = x;
        if (mode == Mode::Four) {
            m = c2 / (x * x) + (c0 + c1 / x);
        } else if (mode == Mode::Squared) {
            const double xx = x * x;
            m = c2 / (xx * xx) + (c0 + c1 / xx);
        }
        double mz = static_cast<double>(pt.mz_offset) + m;
        if (!s.mz.empty() && s.mz.back() >= mz) mz = s.mz.back() + 1e-05;
        s.mz.push_back(mz);
        s.intensity.push_back(pt.intensity);
        if (pt.measured && !std::isnan(mz)) {
            auto& r = ranges[pt.chunk];
            if (!r.set)
                r = {true, mz, mz};
            else
                r.lo = std::min(r.lo, mz), r.hi = std::max(r.hi, mz);
        }
        if (leave_out_flagged) point_chunk.push_back(pt.measured ? pt.chunk : SIZE_MAX);
    }
    if (leave_out_flagged) {
        std::vector<std::optional<float>> heights(prof.chunks.size());
        // Chunk ranges sorted by their low end, with the running maximum of their high ends, so
        // each flagged peak visits only the chunks that can hold it.
        std::vector<std::size_t> order;
        for (std::size_t c = 0; c < ranges.size(); ++c)
            if (ranges[c].set) order.push_back(c);
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return ranges[a].lo < ranges[b].lo; });
        std::vector<double> reach(order.size());
        for (std::size_t k = 0; k < order.size(); ++k)
            reach[k] = k == 0 ? ranges[order[k]].hi : std::max(reach[k - 1], ranges[order[k]].hi);
        const auto limit = std::min(p.centroids.size(), p.peak_flag_words.size());
        for (std::size_t i = 0; i < limit; ++i) {
            if (!flagged(p.peak_flag_words[i])) continue;
            const auto& peak = p.centroids[i];
            auto k = static_cast<std::size_t>(
                std::upper_bound(order.begin(), order.end(), peak.mz,
                                 [&](double mz, std::size_t c) { return mz < ranges[c].lo; }) -
                order.begin());
            while (k > 0 && reach[k - 1] >= peak.mz) {
                const auto c = order[--k];
                if (ranges[c].lo <= peak.mz && peak.mz <= ranges[c].hi)
                    heights[c] =
                        heights[c] ? std::max(*heights[c], peak.intensity) : peak.intensity;
            }
        }
        for (std::size_t i = 0; i < s.intensity.size(); ++i) {
            const auto c = point_chunk[i];
            if (c != SIZE_MAX && heights[c] && s.intensity[i] <= *heights[c]) s.intensity[i] = 0.0f;
        }
    }
    return {};
}

void centroid_points(const packet::ScanPacket& p, bool leave_out_flagged, core::Spectrum& s) {
    cj::Array positions;
    std::uint64_t left_out = 0;
    s.mz.reserve(p.centroids.size());
    s.intensity.reserve(p.centroids.size());
    for (std::size_t i = 0; i < p.centroids.size(); ++i) {
        const bool is_flagged = i < p.peak_flag_words.size() && flagged(p.peak_flag_words[i]);
        if (is_flagged && leave_out_flagged) {
            ++left_out;
            continue;
        }
        if (is_flagged) positions.emplace_back(static_cast<std::uint64_t>(s.mz.size()));
        s.mz.push_back(p.centroids[i].mz);
        s.intensity.push_back(p.centroids[i].intensity);
    }
    s.centroided = true;
    if (!positions.empty()) s.extra["flagged_peaks"] = cj::Value(std::move(positions));
    if (left_out > 0) s.extra["flagged_peaks_left_out"] = left_out;
}

} // namespace

std::optional<core::Error> structure_failure(const layout::RawFile& f) {
    if (!f.structure_error) return std::nullopt;
    return bytes::corrupt(f.structure_error->detail, f.structure_error->offset);
}

int mass_decimals(const layout::RawFile& f) {
    const auto p = f.run_header.display_words[1];
    return p >= 1 && p <= 8 ? static_cast<int>(p) : 2;
}

bool tribrid(const layout::RawFile& f) {
    return f.instrument_id &&
           event::is_tribrid_family(f.instrument_id->texts[0], f.instrument_id->texts[1]);
}

core::ScanHeader scan_header(const layout::RawFile& f, std::uint64_t index) {
    core::ScanHeader h;
    fill_common(f, index, h);
    const auto& e = *f.scan_events[index];
    const auto data = e.byte(event::kScanData);
    h.centroided = data && *data == 0;
    const auto& row = f.scan_index[index];
    if (row.base_peak_mz > 0.0) {
        h.base_peak_mz = row.base_peak_mz;
        h.base_peak_intensity = row.base_peak_intensity;
    }
    if (!e.scan_ranges.empty()) h.scan_window_mz = e.scan_ranges.front();
    return h;
}

core::Result<core::Spectrum> read_spectrum(const layout::RawFile& f, std::uint32_t run,
                                           std::uint64_t index, bool centroid,
                                           bool leave_out_flagged) {
    if (auto e = structure_failure(f)) return core::fail(std::move(*e));
    if (run != 0) return core::fail(run_error(run));
    if (index >= f.scan_index.size() || index >= f.scan_events.size())
        return core::fail(core::error::usage_error(
            fmt::format("spectrum index {} out of range (0..{}); scan numbers are index + {}",
                        index, f.scan_index.size(), f.run_header.first_scan)));
    TW_TRY(p, packet::decode_scan_packet(f, index));
    core::Spectrum s;
    const auto& e = *f.scan_events[index];
    if (centroid && !p.centroids.empty()) {
        centroid_points(p, leave_out_flagged, s);
    } else if (p.profile) {
        TW_CHECK(profile_points(p, e, leave_out_flagged, s));
    } else {
        centroid_points(p, leave_out_flagged, s);
    }
    auto flags = std::move(s.extra);
    fill_common(f, index, s);
    for (auto& [k, v] : flags)
        s.extra[k] = std::move(v);
    return s;
}

core::Result<std::optional<std::vector<std::uint32_t>>> ms_levels(const layout::RawFile& f,
                                                                  std::uint32_t run) {
    if (auto e = structure_failure(f)) return core::fail(std::move(*e));
    if (run != 0 || f.scan_events.size() != f.scan_index.size())
        return std::optional<std::vector<std::uint32_t>>{};
    std::vector<std::uint32_t> levels;
    levels.reserve(f.scan_events.size());
    for (const auto& e : f.scan_events)
        levels.push_back(e->ms_level());
    return std::optional{std::move(levels)};
}

core::Result<bool> scans(const layout::RawFile& f, std::uint32_t run, std::uint64_t start,
                         const core::ScanVisitor& visitor) {
    if (auto e = structure_failure(f)) return core::fail(std::move(*e));
    if (run != 0) return core::fail(run_error(run));
    const auto n = std::min(f.scan_index.size(), f.scan_events.size());
    for (std::uint64_t i = start; i < n; ++i)
        if (!visitor(scan_header(f, i))) break;
    return true;
}

} // namespace tarnwhistle::thermo::spectra
