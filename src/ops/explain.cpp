#include "ops/explain.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/text/white_space.hpp"
#include "ops/explain_text.hpp"

namespace tarnwhistle::ops::explain {

namespace {

bool same_geometry(const core::ImageInfo& a, const core::ImageInfo& b) {
    return a.size_x == b.size_x && a.size_y == b.size_y && a.size_z == b.size_z &&
           a.size_c == b.size_c && a.size_t == b.size_t &&
           a.samples_per_pixel == b.samples_per_pixel && a.pixel_type == b.pixel_type;
}

bool is_fluorescence(const core::ChannelInfo& c) {
    if (c.fluorophore || c.excitation_nm) return true;
    if (!c.acquisition_mode) return false;
    std::string mode = *c.acquisition_mode;
    for (char& ch : mode)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return mode.find("fluor") != std::string::npos || mode.find("confocal") != std::string::npos ||
           mode.find("photon") != std::string::npos;
}

std::string image_summary(const core::FileInfo& info) {
    const core::ImageInfo& first = info.images.front();
    std::string subject = "It is";
    if (info.images.size() > 1) {
        const bool all_same = std::all_of(info.images.begin(), info.images.end(),
                                          [&](const auto& i) { return same_geometry(i, first); });
        subject = all_same ? "Each is" : "The first is";
    }
    std::vector<std::string> words;
    if (first.samples_per_pixel < 3) {
        if (first.size_c >= 2) words.push_back(fmt::format("{}-channel", first.size_c));
        if (std::any_of(first.channels.begin(), first.channels.end(), is_fluorescence))
            words.emplace_back("fluorescence");
    } else {
        words.emplace_back("colour (RGB)");
    }
    if (first.size_y == 1)
        words.emplace_back("line scan");
    else if (first.size_z < 2 && first.size_t < 2)
        words.emplace_back("image");
    else if (first.size_z < 2)
        words.push_back(fmt::format("time series ({} time points)", first.size_t));
    else if (first.size_t < 2)
        words.push_back(fmt::format("z-stack ({} slices)", first.size_z));
    else
        words.push_back(fmt::format("time-lapse z-stack ({} slices \u00d7 {} time points)",
                                    first.size_z, first.size_t));
    const std::string joined = join(words, " ");
    std::string description = fmt::format("{} {} of {} \u00d7 {} pixels", article(joined), joined,
                                          first.size_x, first.size_y);
    if (first.physical_size.x)
        description += " at " + format_length_um(*first.physical_size.x) + " per pixel";
    std::string out = " " + subject + " " + description;
    // The date is the first ten bytes; a text whose tenth byte splits a character has none.
    if (first.acquired_at && first.acquired_at->size() >= 10 && (*first.acquired_at)[4] == '-' &&
        (first.acquired_at->size() == 10 ||
         (static_cast<unsigned char>((*first.acquired_at)[10]) & 0xC0) != 0x80))
        out += ", acquired on " + first.acquired_at->substr(0, 10);
    return out + ".";
}

std::string recording_paragraph(const core::TraceInfo& t) {
    const std::string name = t.name ? fmt::format(" (\u201c{}\u201d)", *t.name) : "";
    std::string p =
        fmt::format("Recording {}{}: {}", t.index, name, count_noun(t.channels.size(), "channel"));
    if (!t.channels.empty()) {
        std::vector<std::string> labels;
        for (std::size_t i = 0; i < t.channels.size() && i < 8; ++i) {
            const auto& c = t.channels[i];
            labels.push_back(c.unit ? fmt::format("{} in {}", c.name, *c.unit) : c.name);
        }
        p += " (" + join(labels, ", ") + ")";
    }
    const double rate = t.sample_rate_hz;
    if (rate > 0) {
        std::string rate_text;
        if (rate >= 1'000'000)
            rate_text = format_number(rate / 1'000'000) + " MHz";
        else if (rate >= 1000)
            rate_text = format_number(rate / 1000) + " kHz";
        else
            rate_text = format_number(rate) + " Hz";
        const std::string sweeps = t.sweep_count < 2 ? std::string("one continuous stretch")
                                                     : fmt::format("{} sweeps", t.sweep_count);
        p += fmt::format(" sampled at {}; {} of {} samples ({})", rate_text, sweeps,
                         group_thousands(t.sample_count),
                         format_duration(static_cast<double>(t.sample_count) / rate));
        if (t.sweep_count > 1) p += " each";
    }
    return p + ".";
}

std::string run_paragraph(const core::SpectraInfo& r) {
    const std::string name = r.name ? fmt::format(" (\u201c{}\u201d)", *r.name) : "";
    std::string p =
        fmt::format("Run {}{}: {}", r.index, name, count_noun(r.scan_count, "mass spectrum"));
    if (!r.ms_levels.empty()) {
        std::vector<std::string> levels;
        for (const auto l : r.ms_levels)
            levels.push_back(fmt::format("MS{}", l));
        p +=
            fmt::format(" at level{} {}", r.ms_levels.size() > 1 ? "s" : "", join(levels, " and "));
        if (std::any_of(r.ms_levels.begin(), r.ms_levels.end(), [](auto l) { return l > 1; }))
            p += " (MS2 and above are fragment spectra of selected ions)";
    }
    if (r.rt_range_s)
        p += fmt::format(", over {} to {} of retention time", format_duration(r.rt_range_s->first),
                         format_duration(r.rt_range_s->second));
    if (r.instrument && (r.instrument->manufacturer || r.instrument->model)) {
        std::vector<std::string> who;
        if (r.instrument->manufacturer) who.push_back(*r.instrument->manufacturer);
        if (r.instrument->model) who.push_back(*r.instrument->model);
        p += ", on a " + join(who, " ");
    }
    return p + ".";
}

std::string cmd(std::string_view text, std::string_view quoted) {
    return fmt::format(fmt::runtime(text), quoted);
}

std::vector<std::string> family_commands(const core::FileInfo& info, std::string_view q,
                                         const std::vector<std::string>& already) {
    std::vector<std::string> f;
    const std::string& family = info.format.family;
    const bool any_well = std::any_of(info.images.begin(), info.images.end(), [](const auto& i) {
        return i.extra.find("well") != i.extra.end();
    });
    if (!info.images.empty() && !any_well) {
        const bool rgb = std::any_of(info.images.begin(), info.images.end(),
                                     [](const auto& i) { return i.samples_per_pixel > 2; });
        f.push_back(cmd(rgb ? "tarnwhistle stats {} --json   # intensity statistics; "
                              "channels[].components[] = red, green, blue"
                            : "tarnwhistle stats {} --json   # intensity per channel: mean, "
                              "percentiles, saturated_count",
                        q));
    }
    if (!info.spectra.empty()) {
        f.push_back(
            cmd("tarnwhistle analyze chromatogram {} --tic --json   # the TIC and its apex; "
                "--mz M --ppm 10 for an extracted-ion chromatogram",
                q));
        f.push_back(cmd("tarnwhistle analyze peaks {} --json   # integrated peaks (RT, area, "
                        "height, area %)",
                        q));
    }
    if (!info.traces.empty()) {
        if (family == "nmr") {
            f.push_back(cmd("tarnwhistle analyze nmr-peaks {} --json   # peak list and the tallest "
                            "peak (ppm); --integrate A:B for integrals",
                            q));
        } else if (family == "qpcr") {
            f.push_back(cmd("tarnwhistle analyze qpcr {} --json   # Cq, Tm and task per well and "
                            "target; --ddcq for fold changes",
                            q));
        } else if (family == "spectroscopy") {
            f.push_back(cmd("tarnwhistle trace {} --json   # argmax_axis_value = position of the "
                            "strongest band",
                            q));
        } else if (family == "chromatography") {
            f.push_back(cmd("tarnwhistle analyze peaks {} --json   # integrated peaks (RT, area, "
                            "height, area %, S/N)",
                            q));
            f.push_back(cmd("tarnwhistle trace {} --json   # argmax_axis_value = retention time "
                            "(min) of the highest point",
                            q));
        } else if (family == "electrophysiology") {
            if (info.format.id == "abf" || info.format.id == "atf") {
                f.push_back(
                    cmd("tarnwhistle analyze ephys-features {} --json   # action potentials "
                        "per sweep, rheobase, input resistance, tau",
                        q));
            } else if (std::any_of(info.traces.begin(), info.traces.end(),
                                   [](const auto& t) { return t.sample_rate_hz >= 20000; })) {
                f.push_back(cmd("tarnwhistle analyze spikes {} --json   # extracellular spike "
                                "counts and rates per channel (pick the broadband --trace)",
                                q));
            }
            f.push_back(cmd("tarnwhistle trace {} --tidy --json   # min, max, mean and time of the "
                            "maximum for every sweep and channel",
                            q));
        } else if (family == "mass-spectrometry") {
            f.push_back(cmd("tarnwhistle analyze peaks {} --trace 0 --json   # peaks of the first "
                            "detector trace (UV/DAD)",
                            q));
        }
    }
    if (!info.tables.empty()) {
        if (family == "qpcr" && info.traces.empty()) {
            f.push_back(cmd("tarnwhistle analyze qpcr {} --json   # Cq, Tm and task per well and "
                            "target",
                            q));
        } else if (family == "plate-reader") {
            f.push_back(cmd("tarnwhistle analyze assay-wells {} --json   # per-well values with "
                            "roles, blanks, replicate CV",
                            q));
            f.push_back(cmd("tarnwhistle analyze assay-curve {} --json   # standard curve and "
                            "back-calculated concentrations",
                            q));
        } else if (family == "flow-cytometry") {
            f.push_back(
                cmd("tarnwhistle table {} --tidy --json   # events, median, mean and sd per "
                    "parameter",
                    q));
        }
    }
    const bool per_well = std::any_of(already.begin(), already.end(), [](const std::string& s) {
        return s.find("--per well") != std::string::npos;
    });
    if (per_well)
        std::erase_if(f, [](const std::string& s) { return s.starts_with("tarnwhistle stats"); });
    return f;
}

std::string caveat_of_note(std::string_view note) {
    std::string n(core::text::trim_white_space(note));
    std::size_t word_end = 0;
    while (word_end < n.size() &&
           !core::text::is_white_space(static_cast<unsigned char>(n[word_end])))
        ++word_end;
    const bool lower_word =
        std::all_of(n.begin(), n.begin() + static_cast<std::ptrdiff_t>(word_end),
                    [](char c) { return c >= 'a' && c <= 'z'; });
    if (n.empty() || lower_word) n = capitalize(n);
    if (n.empty() || (n.back() != '.' && n.back() != '!' && n.back() != '?')) n += '.';
    return n;
}

} // namespace

ExplainReport explain(const core::FileInfo& info) {
    ExplainReport report;
    const std::string q = shell_quote(info.path);
    const std::string version =
        info.format_version ? fmt::format(" (format version {})", *info.format_version) : "";
    std::string family;
    if (!info.format.family.empty()) {
        family = " " + info.format.family;
        std::replace(family.begin(), family.end(), '-', ' ');
    }
    const std::string opening =
        fmt::format("{} {}{} file{}, {}", article(info.format.name), info.format.name, family,
                    version, size_text(info.size_bytes));
    std::vector<std::string> holdings;
    if (!info.images.empty()) holdings.push_back(count_noun(info.images.size(), "image"));
    if (!info.tables.empty()) holdings.push_back(count_noun(info.tables.size(), "data set"));
    if (!info.traces.empty()) holdings.push_back(count_noun(info.traces.size(), "recording"));
    if (!info.spectra.empty())
        holdings.push_back(count_noun(info.spectra.size(), "acquisition run"));
    const std::string held =
        holdings.empty() ? std::string("no data the reader could describe") : join_and(holdings);
    report.summary = capitalize(fmt::format("{}, holding {}.", opening, held));

    if (!info.images.empty()) {
        report.summary += image_summary(info);
        describe_images(info, q, report);
        for (const auto& t : info.tables)
            describe_table(info, t, report);
    } else if (!info.tables.empty()) {
        const bool flow = info.format.family == "flow-cytometry";
        const auto& t = info.tables.front();
        report.summary += fmt::format(" {} {} \u00d7 {}.",
                                      info.tables.size() == 1 ? "It holds" : "The first holds",
                                      count_noun(t.row_count, flow ? "event" : "row"),
                                      count_noun(t.columns.size(), flow ? "parameter" : "column"));
        for (const auto& table : info.tables)
            describe_table(info, table, report);
    }
    for (const auto& t : info.traces)
        report.paragraphs.push_back(recording_paragraph(t));
    for (const auto& r : info.spectra)
        report.paragraphs.push_back(run_paragraph(r));

    auto& commands = report.suggested_commands;
    if (!info.tables.empty()) {
        commands.push_back(cmd("tarnwhistle export {} --format csv --labels   # events as a "
                               "spreadsheet (one row per event)",
                               q));
        if (info.tables.size() > 1)
            commands.push_back(fmt::format("tarnwhistle export {} --format csv --table 1   # the "
                                           "second of {} data sets",
                                           q, info.tables.size()));
        if (std::any_of(info.tables.begin(), info.tables.end(),
                        [](const auto& t) { return t.row_count > 100'000; }))
            commands.push_back(cmd("tarnwhistle export {} --format csv --rows 0-9999   # the first "
                                   "10,000 events only",
                                   q));
        if (info.format.family == "flow-cytometry") {
            if (std::any_of(info.tables.begin(), info.tables.end(), [](const auto& t) {
                    return t.extra.find("spillover") != t.extra.end();
                }))
                commands.push_back(cmd("tarnwhistle table {} --compensate --transform logicle "
                                       "--json   # compensated, logicle-scaled events",
                                       q));
            commands.push_back(cmd("tarnwhistle analyze gate {} --workspace analysis.wsp   # "
                                   "population counts from a FlowJo workspace (or --gatingml)",
                                   q));
        }
    }
    std::vector<std::string> f = family_commands(info, q, commands);
    f.insert(f.end(), commands.begin(), commands.end());
    commands = std::move(f);
    commands.push_back(cmd("tarnwhistle check {}", q));
    commands.push_back(cmd("tarnwhistle info {} --view full --json", q));

    for (const auto& note : info.notes)
        report.caveats.push_back(caveat_of_note(note));
    if (info.format.confidence != core::ReaderConfidence::High) {
        const std::string gaps =
            info.format.known_gaps.empty()
                ? std::string()
                : fmt::format(" ({} known gaps)", info.format.known_gaps.size());
        report.caveats.push_back(fmt::format(
            "Tarnwhistle's {} reader has {} confidence{}; `tarnwhistle self formats` lists what it "
            "does not handle yet.",
            info.format.name,
            info.format.confidence == core::ReaderConfidence::Medium ? "medium" : "low", gaps));
    }
    dedup_keep_first(report.caveats);
    dedup_keep_first(report.suggested_commands);
    return report;
}

} // namespace tarnwhistle::ops::explain
