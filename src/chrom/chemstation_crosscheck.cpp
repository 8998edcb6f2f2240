// The vendor's integration reports compared with the signals decoded here: apexes on local
// maxima within 10 % of the reported heights, areas integrated again between the vendor's limits
// over its straight baseline, and the stored TIC of each MSD apex scan. A few disagreements are
// expected where peaks overlap; many mean the report and the signal do not describe one run.
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "chrom/chemstation_crosscheck.hpp"
#include "chrom/read_span.hpp"
#include "core/number_text.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::chrom {

namespace {

using core::Finding;
using core::Severity;

std::string num(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return core::plain_decimal(v);
}

std::string join_first(const std::vector<std::string>& texts, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < texts.size() && i < n; ++i) {
        if (i > 0) out += "; ";
        out += texts[i];
    }
    return out;
}

// A sample position for a time in samples, rounded half away from zero; none when the value is
// not finite or lies far outside any trace, so no conversion can overflow.
std::optional<std::int64_t> sample_index(double position) {
    if (!std::isfinite(position) || std::abs(position) > 9.0e15) return std::nullopt;
    return static_cast<std::int64_t>(std::round(position));
}

double max_abs(const std::vector<VendorPeak>& peaks, double VendorPeak::*field) {
    double best = 0;
    for (const VendorPeak& p : peaks)
        if (!std::isnan(p.*field)) best = std::max(best, std::abs(p.*field));
    return best;
}

struct CrossCheck {
    const ChemStationDataset& dataset;
    core::CheckReport& report;
    std::uint64_t compared = 0;
    std::uint64_t skipped_reports = 0;
    std::vector<std::string> mismatches{};
};

// The trace named `name` with its samples and time axis; none when the report cannot be placed.
struct PlacedTrace {
    std::vector<double> y;
    double dt = 0, t0 = 0;
};

std::optional<PlacedTrace> place_trace(const ChemStationDataset& dataset, const std::string& name) {
    const auto& files = dataset.content().signal_files;
    const auto traces = dataset.trace_files();
    for (std::size_t t = 0; t < traces.size(); ++t) {
        const ChemStationSignalFile& file = files[traces[t]];
        const std::string stem = chemstation_dataset::file_stem(file.name);
        const std::string trace_name = file.header.kind == SignalKind::Spectra
                                           ? stem + " spectra"
                                           : file.header.signal.value_or(stem);
        if (trace_name != name) continue;
        const auto& h = file.header;
        if (!h.first_time_ms || !h.last_time_ms) return std::nullopt;
        auto slice = dataset.read_trace(static_cast<std::uint32_t>(t), 0, 0, UINT64_MAX);
        if (!slice || slice->channels.empty()) return std::nullopt;
        PlacedTrace placed;
        placed.y = std::move(slice->channels.front());
        const std::size_t n = placed.y.size();
        if (n < 3) return std::nullopt;
        const double d = h.version == "81" ? static_cast<double>(n) : static_cast<double>(n - 1);
        placed.dt = (*h.last_time_ms - *h.first_time_ms) / d / 60000.0;
        placed.t0 = *h.first_time_ms / 60000.0;
        // A header whose times do not advance gives no axis to place peaks on.
        if (!(placed.dt > 0) || !std::isfinite(placed.dt) || !std::isfinite(placed.t0))
            return std::nullopt;
        return placed;
    }
    return std::nullopt;
}

bool has_limits(const VendorPeak& p) {
    return std::isfinite(p.start_min) && std::isfinite(p.end_min) && p.start_min < p.end_min &&
           std::isfinite(p.baseline_start) && std::isfinite(p.baseline_end);
}

double vendor_baseline(const VendorPeak& p, double t) {
    return (t - p.start_min) * (p.baseline_end - p.baseline_start) / (p.end_min - p.start_min) +
           p.baseline_start;
}

void compare_areas(CrossCheck& cc, const std::string& signal, const VendorPeakTable& table,
                   const PlacedTrace& tr) {
    const double threshold = 0.01 * max_abs(table.peaks, &VendorPeak::area);
    const auto n = static_cast<std::int64_t>(tr.y.size());
    std::uint64_t count = 0;
    std::vector<std::string> outliers;
    for (const VendorPeak& p : table.peaks) {
        if (!has_limits(p) || peak_type_has_flags(p.type) || !(std::abs(p.area) >= threshold))
            continue;
        const auto i0 = sample_index((p.start_min - tr.t0) / tr.dt);
        const auto i1 = sample_index((p.end_min - tr.t0) / tr.dt);
        if (!i0 || !i1 || *i0 < 0 || *i0 >= *i1 || *i1 >= n) continue;
        const auto e = [&](std::int64_t i) {
            const double t = static_cast<double>(i) * tr.dt + tr.t0;
            return tr.y[static_cast<std::size_t>(i)] - vendor_baseline(p, t);
        };
        double ours = 0;
        for (std::int64_t i = *i0; i < *i1; ++i)
            ours += (e(i) + e(i + 1)) / 2 * tr.dt * 60;
        ++count;
        if (std::abs(ours - p.area) > 0.1 * std::abs(p.area))
            outliers.push_back(
                fmt::format("{} peak at {:.3f} min: area {} (ours between its limits above its "
                            "baseline {:.3f})",
                            signal, p.rt_min, num(p.area), ours));
    }
    if (count == 0) return;
    cc.compared += count;
    if (4 * outliers.size() <= count) {
        if (!outliers.empty())
            cc.report.push(Finding{
                Severity::Info, "vendor_area_outliers",
                fmt::format("{} of {} vendor peak areas on {} differ from our integration between "
                            "the same limits by more than 10 % (overlapping or skimmed peaks): {}",
                            outliers.size(), count, signal, join_first(outliers, 3)),
                std::nullopt});
    } else {
        for (std::string& text : outliers)
            cc.mismatches.push_back(std::move(text));
    }
}

void compare_apexes(CrossCheck& cc, const std::string& signal, const VendorPeakTable& table,
                    const PlacedTrace& tr, double height_threshold) {
    const auto n = static_cast<std::int64_t>(tr.y.size());
    for (const VendorPeak& p : table.peaks) {
        if (!(std::abs(p.height) >= height_threshold)) continue;
        const double w = std::isfinite(p.width_min) && p.width_min > 0 ? p.width_min : 2 * tr.dt;
        const auto c = sample_index((p.rt_min - tr.t0) / tr.dt);
        const double half = std::ceil(0.5 * w / tr.dt);
        if (!c || !std::isfinite(half) || half > 9.0e15) continue;
        const auto h = std::max<std::int64_t>(static_cast<std::int64_t>(half), 1);
        const std::int64_t lo = std::max<std::int64_t>(*c - h, 0);
        const std::int64_t hi = std::min<std::int64_t>(*c + h, n - 1);
        if (!(lo < hi) || peak_type_has_flags(p.type)) continue;
        std::int64_t best = lo;
        for (std::int64_t i = lo; i <= hi; ++i)
            if (tr.y[static_cast<std::size_t>(i)] > tr.y[static_cast<std::size_t>(best)]) best = i;
        const double t_best = static_cast<double>(best) * tr.dt + tr.t0;
        double baseline = 0;
        if (has_limits(p)) {
            baseline = vendor_baseline(p, t_best);
        } else {
            const auto a0 = sample_index((p.rt_min - 3 * w - tr.t0) / tr.dt);
            const auto z0 = sample_index((p.rt_min + 3 * w - tr.t0) / tr.dt);
            if (a0 && z0) {
                const std::int64_t a = std::max<std::int64_t>(*a0, 0);
                const std::int64_t z = std::min<std::int64_t>(*z0, n - 1);
                if (z > a && a < n) {
                    const double ya = tr.y[static_cast<std::size_t>(a)];
                    const double yz = tr.y[static_cast<std::size_t>(z)];
                    baseline = ya + static_cast<double>(std::max<std::int64_t>(best - a, 0)) *
                                        (yz - ya) / static_cast<double>(z - a);
                }
            }
        }
        const double ours = tr.y[static_cast<std::size_t>(best)] - baseline;
        ++cc.compared;
        if (best == lo || best == hi || std::abs(ours - p.height) > 0.1 * std::abs(p.height))
            cc.mismatches.push_back(fmt::format(
                "{} peak {} at {:.3f} min: our maximum at {:.3f} min, height {:.4f} (report {})",
                signal, p.peak, p.rt_min, t_best, ours, num(p.height)));
    }
}

// Whether the report could be compared at all.
bool compare_tic(CrossCheck& cc, const std::string& signal, const VendorPeakTable& table,
                 double height_threshold) {
    const ChemStationDatasetContent& content = cc.dataset.content();
    const ChemStationSignalFile* file = nullptr;
    for (const ChemStationSignalFile& f : content.signal_files) {
        if ("TIC " + f.name == signal) {
            file = &f;
            break;
        }
    }
    if (!file) return false;
    const auto* index = std::get_if<ChemStationRecordIndex>(&file->body);
    if (!index) return false;
    auto source = content.fs->open(file->path);
    if (!source) return false;
    const auto& records = index->records;
    for (const VendorPeak& p : table.peaks) {
        if (!(std::abs(p.height) >= height_threshold) || !p.max_scan || *p.max_scan == 0) continue;
        const std::size_t k = *p.max_scan - 1;
        if (k >= records.size()) {
            cc.mismatches.push_back(fmt::format("{} peak {}: apex scan {} past the {} scans",
                                                signal, p.peak, *p.max_scan, records.size()));
            continue;
        }
        ++cc.compared;
        const ChemStationSpectrumRecord& record = records[k];
        double tic = std::numeric_limits<double>::quiet_NaN();
        const std::uint64_t trailer = 24 + 4 * std::uint64_t{record.point_count};
        if (record.length >= trailer + 4) {
            auto bytes = read_span(**source, file->path, record.offset + trailer, 4);
            if (bytes && bytes->size() == 4)
                tic = static_cast<double>((std::uint32_t{(*bytes)[0]} << 24) |
                                          (std::uint32_t{(*bytes)[1]} << 16) |
                                          (std::uint32_t{(*bytes)[2]} << 8) | (*bytes)[3]);
        }
        const double t = record.time / 60000.0;
        double tolerance = 0.001;
        if (k + 1 < records.size())
            tolerance = std::abs(static_cast<double>(records[k + 1].time) - record.time) / 60000.0;
        else if (k >= 1)
            tolerance = std::abs(static_cast<double>(records[k - 1].time) - record.time) / 60000.0;
        tolerance = std::max(tolerance, 0.001);
        const bool matches = std::abs(tic - p.height) <= 0.1 * std::abs(p.height) &&
                             std::abs(t - p.rt_min) <= tolerance;
        if (!matches)
            cc.mismatches.push_back(fmt::format(
                "{} peak {} at {:.3f} min: apex scan {} at {:.3f} min, TIC {} (report height {})",
                signal, p.peak, p.rt_min, *p.max_scan, t, num(tic), num(p.height)));
    }
    return true;
}

} // namespace

bool peak_type_has_flags(std::string_view type) {
    std::size_t i = 0;
    for (int skipped = 0; skipped < 2 && i < type.size(); ++skipped) {
        const auto d = core::text::decode_utf8_at(type, i);
        i += d ? d->length : 1;
    }
    while (i < type.size()) {
        const auto d = core::text::decode_utf8_at(type, i);
        if (!d || !core::text::is_white_space(d->code_point)) return true;
        i += d->length;
    }
    return false;
}

void cross_check_reports(const ChemStationDataset& dataset, core::CheckReport& report) {
    const auto& tables = dataset.content().vendor_tables;
    CrossCheck cc{dataset, report};
    std::uint64_t placed = 0;
    for (const VendorPeakTable& table : tables) {
        const std::string signal =
            ChemStationDataset::report_signal_name(dataset.content().signal_files, table.signal);
        const double height_threshold = 0.01 * max_abs(table.peaks, &VendorPeak::height);
        if (table.signal.size() >= 4 && table.signal.starts_with("TIC:")) {
            if (compare_tic(cc, signal, table, height_threshold)) ++placed;
            continue;
        }
        const auto trace = place_trace(dataset, signal);
        if (!trace) continue;
        ++placed;
        compare_areas(cc, signal, table, *trace);
        compare_apexes(cc, signal, table, *trace, height_threshold);
    }
    std::uint64_t rows = 0;
    for (const VendorPeakTable& table : tables)
        rows += table.skipped_rows;
    if (rows > 0)
        report.push(
            Finding{Severity::Info, "vendor_report_rows_skipped",
                    fmt::format("{} rows of the vendor peak reports did not parse as peaks", rows),
                    std::nullopt});
    const std::uint64_t m = cc.mismatches.size();
    if (4 * m <= cc.compared) {
        if (m > 0)
            report.push(Finding{
                Severity::Info, "vendor_peak_outliers",
                fmt::format("{} of {} vendor report peaks differ from our signal in a crowded "
                            "region: {}",
                            m, cc.compared, join_first(cc.mismatches, 3)),
                std::nullopt});
    } else {
        report.push(Finding{
            Severity::Warning, "vendor_peak_mismatch",
            fmt::format("{} of {} vendor report peaks do not match our decoded signal (retention "
                        "time, height or area): {}",
                        m, cc.compared, join_first(cc.mismatches, 5)),
            std::nullopt});
    }
    // Nothing compared and nothing disagreeing: the check above proved nothing, and says so.
    if (cc.compared == 0 && m == 0)
        report.push(Finding{
            Severity::Warning, "vendor_reports_not_compared",
            fmt::format("none of the {} vendor reports could be compared with our signals ({} "
                        "placed on a trace or MSD file, none with a peak to compare)",
                        tables.size(), placed),
            std::nullopt});
}

} // namespace tarnwhistle::chrom
