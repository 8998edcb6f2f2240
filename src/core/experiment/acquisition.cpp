// When and by whom a file was acquired: start, end and saved times that read as timestamps,
// operator, comment, and the duration from the times or from the data itself.

#include <cmath>

#include "core/experiment/steps.hpp"
#include "core/text/white_space.hpp"
#include "core/time/timestamp.hpp"

namespace tarnwhistle::core::experiment {
namespace {

struct Stamp {
    std::string text;
    std::string path;
    double moment = 0;
};

struct Duration {
    double seconds = 0;
    std::string from;
};

Acquisition& acquisition_of(DerivationContext& ctx) {
    if (!ctx.experiment.acquisition) ctx.experiment.acquisition.emplace();
    return *ctx.experiment.acquisition;
}

// Only the first text of the list counts: a first text that is no timestamp gives nothing.
std::optional<Stamp> first_stamp(const DerivationContext& ctx,
                                 const std::vector<std::string_view>& paths) {
    auto found = first_text(ctx, paths);
    if (!found) return std::nullopt;
    const auto moment = time::parse_timestamp(found->text);
    if (!moment) return std::nullopt;
    return Stamp{std::move(found->text), std::move(found->path), *moment};
}

std::optional<Stamp> image_start(const FileInfo& info) {
    std::optional<Stamp> best;
    for (std::size_t i = 0; i < info.images.size(); ++i) {
        const auto& at = info.images[i].acquired_at;
        if (!at) continue;
        const auto moment = time::parse_timestamp(*at);
        if (moment && (!best || *moment < best->moment))
            best = Stamp{*at, "images[" + std::to_string(i) + "].acquired_at", *moment};
    }
    return best;
}

bool is_digits(std::string_view t) {
    for (char c : t)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string pad2(std::string_view t) {
    std::string out;
    if (t.size() < 2) out += '0';
    out.append(t);
    return out;
}

// "2019/3/7 10:22:33" → "2019-03-07T10:22:33".
std::optional<Stamp> long_date_start(const DerivationContext& ctx) {
    const auto found = text_at(ctx, "traces[0].extra.long_date");
    if (!found) return std::nullopt;
    const std::string_view t = text::trim_white_space(found->text);
    const auto blank = t.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const std::string_view date = t.substr(0, blank);
    const std::string_view time_part = text::trim_white_space(t.substr(blank + 1));
    const auto s1 = date.find('/');
    const auto s2 = s1 == std::string_view::npos ? s1 : date.find('/', s1 + 1);
    if (s2 == std::string_view::npos || date.find('/', s2 + 1) != std::string_view::npos)
        return std::nullopt;
    const std::string_view year = date.substr(0, s1);
    const std::string_view month = date.substr(s1 + 1, s2 - s1 - 1);
    const std::string_view day = date.substr(s2 + 1);
    if (year.size() != 4 || !is_digits(year) || month.empty() || !is_digits(month) || day.empty() ||
        !is_digits(day))
        return std::nullopt;
    std::string candidate =
        std::string(year) + "-" + pad2(month) + "-" + pad2(day) + "T" + std::string(time_part);
    const auto moment = time::parse_timestamp(candidate);
    if (!moment) return std::nullopt;
    return Stamp{std::move(candidate), "traces[0].extra.long_date", *moment};
}

std::optional<double> finite_number_at(const DerivationContext& ctx, std::string_view path) {
    const auto found = lookup_path(ctx, path);
    double d = 0;
    if (found && found->value->get_f64(d) && std::isfinite(d)) return d;
    return std::nullopt;
}

std::optional<Duration> data_duration(const DerivationContext& ctx) {
    const FileInfo& info = ctx.info;
    const std::string& family = info.format.family;
    if (!info.spectra.empty() && info.spectra[0].rt_range_s)
        return Duration{info.spectra[0].rt_range_s->second, "spectra[0].rt_range_s"};
    if (family == "chromatography") {
        if (auto run = finite_number_at(ctx, "traces[0].extra.run_time_s"))
            return Duration{*run, "traces[0].extra.run_time_s"};
        if (auto end = finite_number_at(ctx, "traces[0].extra.x_end_min"))
            return Duration{60 * *end, "traces[0].extra.x_end_min"};
    }
    if (family == "electrophysiology") {
        for (const TraceInfo& t : info.traces) {
            if (!(t.sample_rate_hz > 0)) continue;
            const double sweeps = t.sweep_count > 1 ? t.sweep_count : 1;
            return Duration{static_cast<double>(t.sample_count) * sweeps / t.sample_rate_hz,
                            "traces[" + std::to_string(t.index) +
                                "].sample_count, sample_rate_hz, sweep_count"};
        }
    }
    for (const ImageInfo& image : info.images)
        if (image.size_t > 1 && image.time_increment_s)
            return Duration{*image.time_increment_s * (image.size_t - 1),
                            "images[" + std::to_string(image.index) + "].time_increment_s, size_t"};
    return std::nullopt;
}

// Rounded to `places` decimals, halves away from zero.
double round_places(double x, double scale) {
    return std::round(x * scale) / scale;
}

} // namespace

void derive_acquisition(DerivationContext& ctx) {
    const FileInfo& info = ctx.info;
    std::optional<Stamp> start = image_start(info);
    if (!start)
        start = first_stamp(ctx, {"tables[0].extra.acquisition_start",
                                  "tables[0].extra.acquired_at", "spectra[0].extra.acquired_at",
                                  "traces[0].extra.acquired_at", "traces[0].extra.created_at",
                                  "traces[0].extra.recorded_at", "tables[0].extra.recorded_at",
                                  "traces[0].extra.opened_at", "tables[0].extra.opened_at"});
    if (!start && info.format.family == "spectroscopy") start = long_date_start(ctx);
    if (start) {
        acquisition_of(ctx).started_at = start->text;
        record_origin(ctx, "acquisition.started_at", start->path);
    } else if (auto saved = first_stamp(ctx, {"tables[0].extra.saved_at"})) {
        // The saved time has no path of its own, so no origin.
        acquisition_of(ctx).saved_at = std::move(saved->text);
    }

    const auto end = first_stamp(ctx, {"tables[0].extra.acquisition_end",
                                       "traces[0].extra.closed_at", "tables[0].extra.closed_at"});
    if (end) {
        acquisition_of(ctx).ended_at = end->text;
        record_origin(ctx, "acquisition.ended_at", end->path);
    }

    std::vector<std::string_view> operators{"spectra[0].extra.operator",
                                            "traces[0].extra.operator",
                                            "tables[0].extra.operator",
                                            "tables[0].extra.experimenter",
                                            "images[0].extra.experimenter",
                                            "images[0].extra.experimenter.user_name",
                                            "images[0].extra.experimenter.last_name"};
    if (info.format.family == "nmr") operators.push_back("traces[0].extra.owner");
    if (auto op = first_text(ctx, operators)) {
        acquisition_of(ctx).operator_ = std::move(op->text);
        record_origin(ctx, "acquisition.operator", op->path);
    }
    if (auto comment =
            first_text(ctx, {"traces[0].extra.comment", "tables[0].extra.comment",
                             "spectra[0].extra.comment", "traces[0].extra.sample_comments"})) {
        acquisition_of(ctx).comment = std::move(comment->text);
        record_origin(ctx, "acquisition.comment", comment->path);
    }

    std::optional<Duration> d;
    if (start && end && end->moment >= start->moment)
        d = Duration{end->moment - start->moment, "acquisition.started_at, acquisition.ended_at"};
    else
        d = data_duration(ctx);
    if (!d || !std::isfinite(d->seconds)) return;
    const double r6 = round_places(d->seconds, 1e6);
    if (!(r6 > 0)) return;
    acquisition_of(ctx).duration_s = d->seconds < 1 ? r6 : round_places(d->seconds, 1e3);
    record_inferred(ctx, "acquisition.duration_s", d->from);
}

} // namespace tarnwhistle::core::experiment
