#include <fmt/format.h>

#include <algorithm>

#include "core/text/white_space.hpp"
#include "ops/explain.hpp"
#include "ops/explain_text.hpp"

namespace tarnwhistle::ops::explain {

namespace {

namespace cj = core::json;

const cj::Value* member(const core::ExtraMap& extra, std::string_view key) {
    const auto it = extra.find(key);
    return it == extra.end() ? nullptr : &it->second;
}

const std::string* text_of(const cj::Value* v) {
    return v ? v->as_string() : nullptr;
}

const std::string* nonblank(const cj::Value* v) {
    const std::string* s = text_of(v);
    return s && !core::text::trim_white_space(*s).empty() ? s : nullptr;
}

std::optional<std::uint64_t> integer(const cj::Value* v) {
    std::uint64_t n = 0;
    if (v && (v->as_uint() || (v->as_int() && *v->as_int() >= 0)) && v->get_u64(n)) return n;
    return std::nullopt;
}

const cj::Value* field(const cj::Value* object, std::string_view key) {
    const cj::Object* o = object ? object->as_object() : nullptr;
    return o ? o->find(key) : nullptr;
}

std::string role_sentence(const core::TableInfo& t) {
    const auto& cols = t.columns;
    const bool all_kinds = std::all_of(cols.begin(), cols.end(), [](const core::ColumnInfo& c) {
        return text_of(member(c.extra, "channel_kind")) != nullptr;
    });
    std::vector<std::string> items;
    if (all_kinds) {
        static constexpr std::pair<std::string_view, std::string_view> kKinds[] = {
            {"scatter", "scatter (cell size and granularity)"},
            {"fluorescence", "fluorescence"},
            {"spectral_detector", "full-spectrum detector"},
            {"unmixed_fluorescence", "unmixed fluorescence"},
            {"imaging_feature", "image-derived feature"},
            {"mass", "metal-isotope (mass)"},
            {"gaussian_parameter", "pulse-shape (Gaussian) parameter"},
            {"event_length", "event length"},
            {"background", "background"},
            {"other", "other"},
        };
        bool time = false;
        for (const auto& entry : kKinds) {
            const std::string_view kind = entry.first;
            const auto n = std::count_if(cols.begin(), cols.end(), [&](const core::ColumnInfo& c) {
                return *text_of(member(c.extra, "channel_kind")) == kind;
            });
            if (n > 0) items.push_back(fmt::format("{} {}", n, entry.second));
        }
        for (const auto& c : cols)
            time = time || *text_of(member(c.extra, "channel_kind")) == "time";
        if (time) items.emplace_back("a time stamp");
        return fmt::format("By role, these are {}.", join_and(items));
    }
    const auto upper = [](std::string s) {
        for (char& ch : s)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        return s;
    };
    std::size_t scatter = 0;
    bool time = false;
    for (const auto& c : cols) {
        const std::string n = upper(c.name);
        if (n.starts_with("FSC") || n.starts_with("SSC") || n.starts_with("FS ") ||
            n.starts_with("SS "))
            ++scatter;
        time = time || n.starts_with("TIME");
    }
    if (scatter > 0) {
        items.push_back(fmt::format("{} scatter (cell size and granularity)", scatter));
        const std::size_t rest = cols.size() - scatter - (time ? 1 : 0);
        if (rest > 0) items.push_back(fmt::format("{} fluorescence or other", rest));
    }
    if (time) items.emplace_back("a time stamp");
    if (items.empty()) return {};
    return fmt::format("By name, these are {}.", join_and(items));
}

} // namespace

std::vector<std::string> laser_detector_counts(const cj::Object& lasers) {
    std::vector<std::string> out;
    for (const auto& m : lasers)
        out.push_back(
            fmt::format("{} {}", m.key, m.value.as_array() ? m.value.as_array()->size() : 0));
    return out;
}

void describe_table(const core::FileInfo& info, const core::TableInfo& t, ExplainReport& report) {
    const bool flow = info.format.family == "flow-cytometry";
    const cj::Value* platform = member(t.extra, "platform");
    const std::string* technology = text_of(field(platform, "technology"));
    const bool mass = technology && *technology == "mass";
    const bool spectral = technology && *technology == "spectral";

    std::string p = fmt::format("Data set {}{} holds {}", t.index,
                                t.name ? fmt::format(" (\u201c{}\u201d)", *t.name) : std::string(),
                                count_noun(t.row_count, flow ? "event" : "row"));
    if (mass)
        p += " (cells or particles that reached the mass spectrometer)";
    else if (flow)
        p += " (cells or particles that passed the laser)";
    p += ", each measured on " + count_noun(t.columns.size(), flow ? "parameter" : "column");
    if (!t.columns.empty()) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < t.columns.size() && i < 16; ++i) {
            const auto& c = t.columns[i];
            const bool labelled =
                c.label && !core::text::trim_white_space(*c.label).empty() && *c.label != c.name;
            names.push_back(labelled ? fmt::format("{} ({})", c.name, *c.label) : c.name);
        }
        p += ": " + join(names, ", ");
        if (t.columns.size() > 16) p += fmt::format(" and {} more", t.columns.size() - 16);
    }
    p += ".";
    if (flow && !t.columns.empty()) {
        const std::string roles = role_sentence(t);
        if (!roles.empty()) p += " " + roles;
    }
    report.paragraphs.push_back(std::move(p));

    std::vector<std::string> clauses;
    const std::string* model = text_of(field(member(t.extra, "instrument"), "model"));
    const std::string* vendor = text_of(field(platform, "vendor"));
    if (model && vendor)
        clauses.push_back(fmt::format("measured on the cytometer {} ({})", *model, *vendor));
    else if (vendor)
        clauses.push_back(fmt::format("measured on a {} cytometer", *vendor));
    else if (model)
        clauses.push_back(fmt::format("measured on the cytometer {}", *model));
    if (const std::string* software = nonblank(member(t.extra, "software")))
        clauses.push_back("recorded by " + *software);
    const std::string* start = nonblank(member(t.extra, "acquisition_start"));
    if (start) {
        const std::string zone = shows_zone(*start) ? " UTC" : " (local time)";
        const std::string* end = nonblank(member(t.extra, "acquisition_end"));
        if (end && *end != *start)
            clauses.push_back(fmt::format("acquired from {} to {}{}", short_timestamp(*start),
                                          short_timestamp(*end), zone));
        else
            clauses.push_back(fmt::format("acquired {}{}", short_timestamp(*start), zone));
    } else if (const std::string* date = nonblank(member(t.extra, "acquisition_date"))) {
        clauses.push_back("acquired on " + *date);
    }
    for (const std::string_view key :
         {"specimen", "cells", "experimenter", "operator", "institution"}) {
        if (const std::string* v = nonblank(member(t.extra, key)))
            clauses.push_back(fmt::format("{}: {}", key, *v));
    }
    if (const cj::Value* volume = member(t.extra, "volume_nl"); volume && volume->is_number()) {
        double v = 0;
        volume->get_f64(v);
        const std::string amount =
            v >= 1000 ? format_number(v / 1000) + " \u00b5L" : format_number(v) + " nL";
        clauses.push_back(amount + " of sample analysed");
    }
    if (!clauses.empty())
        report.paragraphs.push_back(fmt::format("Data set {}: {}.", t.index, join(clauses, "; ")));

    if (mass) {
        const std::uint64_t channels = integer(field(platform, "mass_channel_count")).value_or(0);
        std::vector<std::string> markers;
        if (const cj::Value* by = field(platform, "markers_by_isotope"); by && by->as_object()) {
            for (const auto& m : *by->as_object()) {
                if (markers.size() >= 10) break;
                if (m.value.as_string())
                    markers.push_back(fmt::format("{} ({})", *m.value.as_string(), m.key));
            }
        }
        std::string mp =
            fmt::format("Data set {} is mass cytometry (CyTOF): antibodies carry metal isotopes, "
                        "and each event's "
                        "metals are counted by time-of-flight mass spectrometry. It has {}",
                        t.index, count_noun(channels, "metal channel"));
        if (!markers.empty()) mp += "; markers include " + join(markers, ", ");
        report.paragraphs.push_back(mp + ".");
        report.caveats.emplace_back("Mass-cytometry values are ion counts; analyses usually take "
                                    "arcsinh(x / 5) first (`tarnwhistle table FILE --transform "
                                    "arcsinh-cofactor:5`).");
    } else if (spectral) {
        std::string sp =
            fmt::format("Data set {} comes from a full-spectrum (spectral) cytometer{}", t.index,
                        vendor ? " by " + *vendor : std::string());
        if (const auto n = integer(field(platform, "detector_count"))) {
            sp += fmt::format(": each event is measured on {} detectors", *n);
            const cj::Value* lasers = field(platform, "detectors_by_laser");
            if (lasers && lasers->as_object() && !lasers->as_object()->empty())
                sp += " across the lasers (" +
                      join(laser_detector_counts(*lasers->as_object()), ", ") + ")";
        }
        sp += ". Fluorochrome abundances come from unmixing those spectra against single-stain "
              "reference controls";
        const cj::Value* stored = field(field(platform, "unmixing"), "stored");
        if (stored && stored->as_bool())
            sp += *stored->as_bool()
                      ? "; this file already holds unmixed values."
                      : "; this file holds the raw detector signals, not unmixed values.";
        else
            sp += ".";
        report.paragraphs.push_back(std::move(sp));
    }

    static constexpr std::string_view kRawValues =
        "Event values are raw detector readings: not compensated and not transformed (log/logicle) "
        "for display; `tarnwhistle table FILE --compensate --transform logicle` does both, and "
        "`tarnwhistle analyze gate FILE --workspace W.wsp` counts FlowJo populations.";
    if (const cj::Value* spill = member(t.extra, "spillover")) {
        const cj::Value* params = field(spill, "parameters");
        const std::size_t n = params && params->as_array() ? params->as_array()->size() : 0;
        const std::string* keyword = text_of(field(spill, "keyword"));
        const std::string count = std::to_string(n);
        report.paragraphs.push_back(
            fmt::format("{} {} \u00d7 {} compensation (spillover) matrix is stored (keyword {}): "
                        "it says how much of "
                        "each fluorochrome's light leaks into the other detectors. Tarnwhistle "
                        "returns raw values "
                        "unless asked: `tarnwhistle table FILE --compensate` applies it.",
                        capitalize(article(count)), n, n, keyword ? *keyword : std::string("?")));
        if (flow && !mass) report.caveats.emplace_back(kRawValues);
    } else if (flow && !mass) {
        report.caveats.push_back(
            fmt::format("Data set {} carries no compensation (spillover) matrix; "
                        "compensate from single-stain controls if the dyes overlap.",
                        t.index));
        report.caveats.emplace_back(kRawValues);
    }
    const bool zone_noted =
        std::any_of(info.notes.begin(), info.notes.end(),
                    [](const std::string& n) { return n.find("time zone") != std::string::npos; });
    if (start && !shows_zone(*start) && !zone_noted)
        report.caveats.emplace_back(
            "FCS times are local clock times: the file records no time zone.");
}

} // namespace tarnwhistle::ops::explain
