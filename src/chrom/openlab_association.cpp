#include "chrom/openlab_association.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/text/ascii.hpp"

namespace tarnwhistle::chrom::openlab_dataset {

std::string_view association_text(Association association) {
    switch (association) {
    case Association::SequenceFile:
        return "sequence_file";
    case Association::BaselineMatch:
        return "baseline_match";
    case Association::SingleSignal:
        return "single_signal";
    case Association::Unmapped:
        break;
    }
    return "unmapped";
}

namespace {

// Whether the decoded signal passes through (time, baseline): the vendor's baseline at a peak
// limit is the signal's sample there.
bool anchor_matches(const SignalPart& part, const DecodedBody& body, double time_min,
                    double baseline) {
    if (!part.header || !part.header->first_time_ms || !part.header->last_time_ms) return false;
    const double start = *part.header->first_time_ms, end = *part.header->last_time_ms;
    if (!(start < end)) return false;
    const std::size_t m = body.values.size();
    const std::size_t d = part.header->version == "81" ? m : (m == 0 ? 0 : m - 1);
    if (d == 0) return false;
    const double position =
        std::round((time_min * 60000 - start) / ((end - start) / static_cast<double>(d)));
    // Range-checked before it becomes an index.
    if (!(position >= 0) || !(position < static_cast<double>(m))) return false;
    const double value =
        body.values[static_cast<std::size_t>(position)] * part.header->scale + part.header->offset;
    return std::abs(value - baseline) <= 0.000001 * std::max(std::abs(baseline), 1.0);
}

std::uint64_t anchor_count(const SignalPart& part, const DecodedBody& body,
                           const AcamlSignalResult& result) {
    std::uint64_t count = 0;
    for (const AcamlPeak& p : result.peaks) {
        if (p.start_min && p.baseline_start &&
            anchor_matches(part, body, *p.start_min, *p.baseline_start))
            ++count;
        if (p.end_min && p.baseline_end && anchor_matches(part, body, *p.end_min, *p.baseline_end))
            ++count;
    }
    return count;
}

// A total order of doubles in which NaN with the sign bit clear sorts last.
bool rt_less(double a, double b) {
    const auto key = [](double v) {
        std::int64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return bits < 0 ? ~bits ^ INT64_MIN : bits;
    };
    return key(a) < key(b);
}

} // namespace

std::vector<std::optional<std::uint32_t>> trace_positions(const std::vector<SignalPart>& parts) {
    std::vector<std::optional<std::uint32_t>> out(parts.size());
    std::uint32_t next = 0;
    for (std::size_t group = 0; group < 3; ++group)
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const PartContent& c = parts[i].content;
            const bool in_group = (group == 0 && std::holds_alternative<DecodedBody>(c)) ||
                                  (group == 1 && std::holds_alternative<InstrumentCurve>(c)) ||
                                  (group == 2 && std::holds_alternative<PartSpectra>(c));
            if (in_group) out[i] = next++;
        }
    return out;
}

std::pair<std::vector<ResultPeakRow>, Association>
associate(const AcamlDocument& document, const std::vector<SignalPart>& parts,
          const std::optional<std::vector<AcamlSignal>>& sequence_signals) {
    const auto& results = document.signal_results;
    std::vector<std::optional<std::size_t>> tied(results.size());
    std::vector<std::optional<std::string>> sequence_name(results.size());
    std::vector<std::size_t> with_peaks;
    for (std::size_t i = 0; i < results.size(); ++i)
        if (!results[i].peaks.empty()) with_peaks.push_back(i);
    Association code = Association::Unmapped;
    bool decided = false;
    if (sequence_signals) {
        for (std::size_t i = 0; i < results.size(); ++i) {
            const auto found =
                std::find_if(sequence_signals->begin(), sequence_signals->end(),
                             [&](const AcamlSignal& s) { return s.id == results[i].signal_id; });
            if (found == sequence_signals->end()) continue;
            sequence_name[i] = found->name;
            if (!found->trace_id) continue;
            for (std::size_t p = 0; p < parts.size(); ++p)
                if (core::text::equals_ignore_ascii_case(parts[p].signal.trace_id,
                                                         *found->trace_id)) {
                    tied[i] = p;
                    break;
                }
        }
        if (std::all_of(with_peaks.begin(), with_peaks.end(),
                        [&](std::size_t i) { return sequence_name[i].has_value(); })) {
            code = Association::SequenceFile;
            decided = true;
        }
    }
    if (!decided && !parts.empty()) {
        bool ok = !with_peaks.empty();
        for (const std::size_t i : with_peaks) {
            std::vector<std::pair<std::uint64_t, std::size_t>> counts;
            for (std::size_t p = 0; p < parts.size(); ++p)
                if (const auto* body = std::get_if<DecodedBody>(&parts[p].content))
                    counts.emplace_back(anchor_count(parts[p], *body, results[i]), p);
            std::sort(counts.begin(), counts.end(), std::greater<>());
            if (!counts.empty() && counts[0].first > 0 &&
                (counts.size() == 1 || counts[1].first < counts[0].first)) {
                tied[i] = counts[0].second;
            } else {
                tied[i].reset();
                ok = false;
            }
        }
        std::vector<std::size_t> used;
        for (const std::size_t i : with_peaks)
            if (tied[i]) used.push_back(*tied[i]);
        std::sort(used.begin(), used.end());
        if (std::adjacent_find(used.begin(), used.end()) != used.end()) ok = false;
        if (ok) {
            code = Association::BaselineMatch;
        } else {
            std::fill(tied.begin(), tied.end(), std::nullopt);
            std::vector<std::size_t> signals;
            for (std::size_t p = 0; p < parts.size(); ++p)
                if (std::holds_alternative<DecodedBody>(parts[p].content)) signals.push_back(p);
            if (with_peaks.size() == 1 && signals.size() == 1) {
                tied[with_peaks[0]] = signals[0];
                code = Association::SingleSignal;
            }
        }
    }
    const auto positions = trace_positions(parts);
    std::vector<ResultPeakRow> rows;
    for (std::size_t i = 0; i < results.size(); ++i) {
        std::string name;
        std::optional<std::uint32_t> trace;
        if (tied[i]) {
            name = parts[*tied[i]].signal.channel_name;
            trace = positions[*tied[i]];
        } else {
            name = sequence_name[i] ? *sequence_name[i] : results[i].signal_id;
        }
        std::vector<const AcamlPeak*> peaks;
        for (const AcamlPeak& p : results[i].peaks)
            peaks.push_back(&p);
        std::stable_sort(peaks.begin(), peaks.end(), [](const AcamlPeak* a, const AcamlPeak* b) {
            return rt_less(a->rt_min, b->rt_min);
        });
        for (const AcamlPeak* p : peaks)
            rows.push_back({*p, name, trace, i});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const ResultPeakRow& a, const ResultPeakRow& b) {
        if (a.trace && b.trace) return *a.trace < *b.trace;
        return a.trace.has_value() && !b.trace.has_value();
    });
    return {std::move(rows), code};
}

} // namespace tarnwhistle::chrom::openlab_dataset
