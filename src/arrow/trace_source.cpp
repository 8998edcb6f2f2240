#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "arrow/source.hpp"

namespace tarnwhistle::arrow::source {

namespace cj = core::json;
using col::TypeId;

namespace {

constexpr std::uint64_t kBatchSamples = 65'536;
constexpr std::uint64_t kBatchBytes = 64u << 20;

std::optional<std::string> one_key_object(const core::ExtraMap& extra, std::string_view key) {
    const auto it = extra.find(key);
    if (it == extra.end()) return std::nullopt;
    cj::Object o;
    o.push_back(std::string(key), it->second);
    return meta::compact(cj::Value(std::move(o)));
}

// The samples of sweep s: its entry of extra.sweep_sample_counts when that is a non-negative
// integer, else the trace's sample count.
std::uint64_t sweep_samples(const core::TraceInfo& trace, std::uint32_t s) {
    if (auto it = trace.extra.find("sweep_sample_counts"); it != trace.extra.end()) {
        if (const cj::Array* counts = it->second.as_array(); counts && counts->size() > s) {
            std::uint64_t n = 0;
            if ((*counts)[s].get_u64(n)) return n;
        }
    }
    return trace.sample_count;
}

} // namespace

core::Result<TraceSource> TraceSource::create(const ExportFacts& facts,
                                              const core::TraceInfo& trace,
                                              std::optional<std::uint32_t> sweep,
                                              std::uint64_t first_row,
                                              std::optional<std::uint64_t> last_row) {
    TraceSource s;
    s.trace_ = trace.index;
    s.channels_ = trace.channels.size();
    std::vector<std::uint32_t> sweeps;
    if (sweep) {
        if (*sweep >= trace.sweep_count)
            return core::fail(core::error::usage_error(
                fmt::format("--sweep {} out of range (trace {} has {} sweeps)", *sweep, trace.index,
                            trace.sweep_count)));
        sweeps.push_back(*sweep);
    } else {
        sweeps.reserve(std::min<std::uint32_t>(trace.sweep_count, 1u << 20));
        for (std::uint32_t i = 0; i < trace.sweep_count; ++i)
            sweeps.push_back(i);
    }
    for (const std::uint32_t w : sweeps) {
        const std::uint64_t count = sweep_samples(trace, w);
        SweepRun run{std::min(first_row, count), w, count};
        if (last_row && *last_row != UINT64_MAX) run.end = std::min(count, *last_row + 1);
        run.end = std::max(run.end, run.first);
        s.total_ += run.end - run.first;
        s.runs_.push_back(run);
    }

    // The abscissa: a declared axis that is not time, else time from the sample rate, else the
    // sample index.
    std::string abscissa_name = "sample";
    std::optional<std::string> abscissa_unit;
    s.abscissa_ = Abscissa::Sample;
    bool decided = false;
    if (auto it = trace.extra.find("axis"); it != trace.extra.end()) {
        if (const cj::Object* axis = it->second.as_object()) {
            const cj::Value* q = axis->find("quantity");
            const std::string quantity = q && q->as_string() ? *q->as_string() : "x";
            const cj::Value* first = axis->find("first");
            const cj::Value* step = axis->find("step");
            if (quantity != "time" && first && step && first->is_number() && step->is_number()) {
                s.abscissa_ = Abscissa::Step;
                first->get_f64(s.first_);
                step->get_f64(s.step_);
                abscissa_name = quantity;
                if (const cj::Value* u = axis->find("unit");
                    u && u->as_string() && !u->as_string()->empty()) {
                    abscissa_name += "_" + *u->as_string();
                    abscissa_unit = *u->as_string();
                }
                decided = true;
            }
        }
    }
    if (!decided && trace.sample_rate_hz > 0) {
        s.abscissa_ = Abscissa::Rate;
        s.rate_ = trace.sample_rate_hz;
        s.start_ = trace.sweep_count <= 1 && trace.start_s && std::isfinite(*trace.start_s)
                       ? *trace.start_s
                       : 0.0;
        abscissa_name = "time_s";
        abscissa_unit = "s";
    }

    std::vector<std::string> names{"sweep", abscissa_name};
    for (const core::SignalChannelInfo& c : trace.channels)
        names.push_back(c.name);
    meta::unique_field_names(names);

    meta::ProvenanceSelector selector{"traces", std::nullopt, trace.index};
    if (auto it = trace.extra.find("kind"); it != trace.extra.end() && it->second.as_string())
        selector.kind = *it->second.as_string();

    auto schema = std::make_shared<col::Schema>();
    col::Field sweep_field{names[0], TypeId::UInt32, false, {}};
    meta::set_metadata_text(sweep_field.metadata, "label",
                            "sweep (episode, segment, page) index, zero-based");
    meta::set_metadata_text(sweep_field.metadata, "tarnwhistle.extra",
                            one_key_object(trace.extra, "sweep_axis"));
    schema->fields.push_back(std::move(sweep_field));

    col::Field x{
        names[1], s.abscissa_ == Abscissa::Sample ? TypeId::UInt64 : TypeId::Float64, false, {}};
    meta::set_metadata_text(x.metadata, "unit", abscissa_unit);
    static constexpr std::string_view kLabels[] = {
        "abscissa: first + i * step (extra.axis)",
        "time: start_s (single-sweep traces) + sample index / sample rate",
        "sample index within the sweep"};
    meta::set_metadata_text(x.metadata, "label",
                            std::string(kLabels[static_cast<std::size_t>(s.abscissa_)]));
    meta::set_metadata_text(x.metadata, "tarnwhistle.extra", one_key_object(trace.extra, "axis"));
    static constexpr std::string_view kAxisSuffixes[] = {".extra.axis", ".sample_rate_hz",
                                                         ".start_s"};
    meta::set_metadata_text(x.metadata, "tarnwhistle.provenance",
                            meta::column_provenance(facts.provenance, selector, kAxisSuffixes));
    schema->fields.push_back(std::move(x));

    static constexpr std::string_view kChannelSuffixes[] = {".channels"};
    const auto channel_provenance =
        meta::column_provenance(facts.provenance, selector, kChannelSuffixes);
    for (std::size_t i = 0; i < trace.channels.size(); ++i) {
        const core::SignalChannelInfo& c = trace.channels[i];
        col::Field f{names[i + 2], TypeId::Float64, true, {}};
        meta::set_metadata_text(f.metadata, "unit", c.unit);
        meta::set_metadata_text(f.metadata, "tarnwhistle.dtype", c.dtype);
        meta::set_metadata_text(f.metadata, "tarnwhistle.scaling",
                                meta::scaling_text(c.scale, c.offset));
        if (!c.extra.empty())
            meta::set_metadata_text(f.metadata, "tarnwhistle.extra",
                                    meta::compact(cj::Value(meta::extra_object(c.extra))));
        meta::set_metadata_text(f.metadata, "tarnwhistle.provenance", channel_provenance);
        schema->fields.push_back(std::move(f));
    }

    cj::Object object = meta::trace_object(trace);
    cj::Array written;
    written.reserve(sweeps.size());
    for (const std::uint32_t w : sweeps)
        written.emplace_back(w);
    object.push_back("sweeps_written", cj::Value(std::move(written)));
    object.push_back("first_sample", cj::Value(first_row));
    schema->metadata = schema_metadata(facts, selector, "trace", object);
    s.schema_ = std::move(schema);
    if (!s.runs_.empty()) s.position_ = s.runs_.front().first;
    const std::uint64_t row_bytes = 8 * (2 + static_cast<std::uint64_t>(s.channels_));
    s.batch_rows_ = std::clamp<std::uint64_t>(kBatchBytes / row_bytes, 1, kBatchSamples);
    return s;
}

core::Result<std::optional<col::RecordBatch>> TraceSource::next_batch(const core::Dataset& d) {
    while (run_ < runs_.size() && runs_[run_].end <= position_) {
        ++run_;
        if (run_ < runs_.size()) position_ = runs_[run_].first;
    }
    if (run_ >= runs_.size()) return std::optional<col::RecordBatch>();
    const SweepRun& run = runs_[run_];
    const std::uint64_t n = std::min(batch_rows_, run.end - position_);
    TW_TRY(slice, d.read_trace(trace_, run.sweep, position_, n));
    const std::size_t got = slice.channels.empty() ? 0 : slice.channels.front().size();
    if (slice.channels.size() != channels_ || (!slice.channels.empty() && got != n))
        return core::fail(core::error::other_error(
            fmt::format("reader returned {} samples x {} channels for a request of {} x {}", got,
                        slice.channels.size(), n, channels_)));
    std::vector<col::ArrayPtr> arrays;
    arrays.reserve(2 + channels_);
    arrays.push_back(col::repeated_array<std::uint32_t>(TypeId::UInt32, run.sweep, n));
    if (abscissa_ == Abscissa::Sample) {
        col::PrimitiveBuilder<std::uint64_t> b(TypeId::UInt64, n);
        for (std::uint64_t i = 0; i < n; ++i)
            b.set(i, position_ + i);
        arrays.push_back(b.finish());
    } else {
        col::PrimitiveBuilder<double> b(TypeId::Float64, n);
        for (std::uint64_t i = 0; i < n; ++i) {
            const auto at = static_cast<double>(position_ + i);
            b.set(i, abscissa_ == Abscissa::Step ? first_ + at * step_ : start_ + at / rate_);
        }
        arrays.push_back(b.finish());
    }
    for (auto& channel : slice.channels)
        arrays.push_back(col::adopted_array(TypeId::Float64, std::move(channel)));
    position_ += n;
    auto batch = col::make_record_batch(schema_, std::move(arrays));
    if (!batch) return core::fail(batch_error(batch.error()));
    return std::optional<col::RecordBatch>(std::move(*batch));
}

} // namespace tarnwhistle::arrow::source
