#include <fmt/format.h>

#include <algorithm>

#include "core/experiment/setters.hpp"
#include "core/text/unicode_case.hpp"
#include "core/text/white_space.hpp"
#include "ops/explain.hpp"
#include "ops/explain_text.hpp"

namespace tarnwhistle::ops::explain {

namespace cj = core::json;

namespace {

// Appends where in the file the value at `path` (or its closest recorded parent) was read.
void add_source(const core::Experiment& e, std::string_view path,
                std::vector<std::string>& fields) {
    if (const core::Origin* o = core::experiment::get_path(e.provenance, path))
        fields.push_back(o->from);
}

std::string sentence(std::string_view clause) {
    return capitalize(clause) + ".";
}

std::string index_text(const std::vector<std::uint32_t>& indices) {
    if (indices.empty()) return {};
    if (indices.size() == 1) return std::to_string(indices[0]);
    if (indices.size() <= 6) {
        std::vector<std::string> parts;
        for (const auto i : indices)
            parts.push_back(std::to_string(i));
        return join(parts, ", ");
    }
    return fmt::format("{}\u2013{}", indices.front(), indices.back());
}

ExplainAnswer technique_answer(const core::Experiment& e) {
    std::vector<std::string> parts;
    if (e.method && e.method->technique)
        parts.push_back(
            fmt::format("Technique: {} ({})", e.method->technique->label, e.method->technique->id));
    static constexpr std::string_view kKinds[] = {"images", "tables", "traces", "spectra"};
    for (std::size_t i = 0; i < e.measurements.size() && i < 4; ++i) {
        const auto& m = e.measurements[i];
        parts.push_back(fmt::format("{} {}: {}", kKinds[static_cast<std::size_t>(m.kind)],
                                    index_text(m.indices), m.what));
    }
    ExplainAnswer a{"technique",
                    parts.empty() ? std::string("The reader could not describe what was measured.")
                                  : join(parts, ". ") + ".",
                    {"experiment.method.technique", "experiment.measurements"}};
    return a;
}

ExplainAnswer sample_answer(const core::Experiment& e) {
    ExplainAnswer a{"sample", {}, {}};
    for (const std::string_view p :
         {"sample.id", "sample.name", "sample.well", "sample.barcode", "sample.sequence_position"})
        add_source(e, p, a.fields);
    const auto s = sample_sentence(e);
    a.answer =
        s ? sentence(*s) : "The file does not record a sample identifier, name, well or barcode.";
    return a;
}

ExplainAnswer method_answer(const core::Experiment& e, const core::FileInfo& info, bool tables) {
    ExplainAnswer a{"method", {}, {}};
    add_source(e, "method.name", a.fields);
    add_source(e, "method.technique", a.fields);
    if (e.method)
        for (const auto& [name, q] : e.method->parameters)
            add_source(e, "method.parameters." + name, a.fields);
    const auto m = method_sentence(e);
    a.answer = m ? sentence(*m) : "The file records no method name or settings.";
    if (!tables) return a;
    const core::QuantityMap* params = e.method ? &e.method->parameters : nullptr;
    const auto param = [&](std::string_view key) -> const cj::Value* {
        if (!params) return nullptr;
        const auto it = params->find(key);
        return it == params->end() ? nullptr : &it->second.value;
    };
    std::optional<std::string> g, o;
    if (const cj::Value* grad = param("gradient");
        grad && grad->as_array() && !grad->as_array()->empty()) {
        const auto steps = gradient_steps(*grad->as_array());
        if (!steps.empty()) {
            g = fmt::format("Gradient ({}): {}.", count_noun(steps.size(), "step"),
                            join(steps, "; "));
            if (const cj::Value* solvents = param("solvents"); solvents && solvents->as_object()) {
                std::vector<std::string> named;
                for (const auto& s : *solvents->as_object())
                    if (s.value.as_string())
                        named.push_back(fmt::format("{} = {}", s.key, *s.value.as_string()));
                if (!named.empty()) *g += " Solvents: " + join(named, ", ") + ".";
            }
        }
    }
    if (const cj::Value* oven = param("oven_program"); oven && oven->as_array()) {
        const auto segments = oven_segments(*oven->as_array());
        if (!segments.empty()) o = "Oven program: " + join(segments, "; ") + ".";
    }
    if (g || o) {
        if (g) a.answer += " " + *g;
        if (o) a.answer += " " + *o;
        return a;
    }
    a.answer +=
        " No gradient table (solvent composition over time) was found in a form Tarnwhistle reads";
    std::optional<std::uint64_t> embedded;
    if (!info.spectra.empty()) {
        const auto it = info.spectra.front().extra.find("method_summary");
        if (it != info.spectra.front().extra.end() && it->second.as_object()) {
            const cj::Value* n = it->second.as_object()->find("embedded_method_bytes");
            std::uint64_t bytes = 0;
            if (n && (n->as_uint() || (n->as_int() && *n->as_int() >= 0)) && n->get_u64(bytes))
                embedded = bytes;
        }
    }
    if (embedded)
        a.answer += fmt::format(
            "; the file embeds the instrument method ({}): `tarnwhistle info FILE --view "
            "full --json` shows each device's method text under "
            "`vendor.instrument_method.text`.",
            size_text(*embedded));
    else
        a.answer += "; only the method's name and length are recorded here.";
    return a;
}

ExplainAnswer run_length_answer(const core::Experiment& e, const core::FileInfo& info) {
    ExplainAnswer a{"run_length", {}, {}};
    std::vector<std::string> parts;
    if (e.acquisition && e.acquisition->duration_s) {
        parts.push_back("The recorded data span " + format_duration(*e.acquisition->duration_s));
        add_source(e, "acquisition.duration_s", a.fields);
    }
    if (e.method) {
        if (const auto it = e.method->parameters.find("method_length");
            it != e.method->parameters.end()) {
            if (const auto t = quantity_text(it->second)) {
                parts.push_back("the method is set to run " + *t);
                a.fields.emplace_back("spectra[0].extra.method_summary.method_length_min");
            }
        }
    }
    if (!info.spectra.empty() && info.spectra.front().rt_range_s) {
        const auto& r = *info.spectra.front().rt_range_s;
        parts.push_back(fmt::format("scans run from {} to {} retention time",
                                    format_duration(r.first), format_duration(r.second)));
        a.fields.emplace_back("spectra[0].rt_range_s");
    }
    a.answer = parts.empty() ? "The file does not record how long the acquisition ran."
                             : sentence(join(parts, "; "));
    return a;
}

ExplainAnswer instrument_answer(const core::Experiment& e) {
    ExplainAnswer a{"instrument", {}, {}};
    if (!e.instrument) {
        a.answer = "The file does not record the instrument.";
        return a;
    }
    const auto& in = *e.instrument;
    std::vector<std::string> head;
    if (in.vendor) head.push_back(*in.vendor);
    if (in.model) head.push_back(*in.model);
    std::string t = head.empty() ? std::string("The instrument's make and model are not recorded")
                                 : "Acquired on " + join(head, " ");
    if (in.kind) t += fmt::format(" ({}, {})", in.kind->label, in.kind->id);
    if (in.serial) t += ", serial number " + *in.serial;
    if (in.software)
        t += ", with " + *in.software + (in.software_version ? " " + *in.software_version : "");
    a.answer = t + ".";
    for (const std::string_view p :
         {"instrument.vendor", "instrument.model", "instrument.serial", "instrument.software"})
        add_source(e, p, a.fields);
    return a;
}

ExplainAnswer polarity_answer(const core::Experiment& e) {
    ExplainAnswer a{"polarity", {}, {}};
    std::optional<std::string> text;
    if (e.method) {
        if (const auto it = e.method->parameters.find("polarity"); it != e.method->parameters.end())
            text = json_value_text(it->second.value);
    }
    if (text && text->find(',') != std::string::npos)
        a.answer =
            fmt::format("Both polarities were acquired ({}): the instrument switched between "
                        "positive and negative mode.",
                        *text);
    else if (text)
        a.answer = fmt::format("The run was acquired in {} ion mode.", *text);
    else
        a.answer = "The file does not record the ion polarity.";
    add_source(e, "method.parameters.polarity", a.fields);
    return a;
}

bool same_channel_lists(const std::vector<core::ChannelInfo>& a,
                        const std::vector<core::ChannelInfo>& b) {
    const auto eq = [](const core::ChannelInfo& x, const core::ChannelInfo& y) {
        return x.index == y.index && x.name == y.name && x.fluorophore == y.fluorophore &&
               x.excitation_nm == y.excitation_nm && x.emission_nm == y.emission_nm &&
               x.emission_range_nm == y.emission_range_nm &&
               x.emission_band_start_nm == y.emission_band_start_nm &&
               x.emission_band_end_nm == y.emission_band_end_nm &&
               x.emission_band_center_nm == y.emission_band_center_nm && x.color == y.color &&
               x.acquisition_mode == y.acquisition_mode && x.exposure_ms == y.exposure_ms;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), eq);
}

} // namespace

ExplainAnswer acquisition_answer(const core::Experiment& e) {
    ExplainAnswer a{"acquired", {}, {}};
    const core::Acquisition* acq = e.acquisition ? &*e.acquisition : nullptr;
    for (const std::string_view p :
         {"acquisition.started_at", "acquisition.ended_at", "acquisition.saved_at"}) {
        const std::optional<std::string>* v = nullptr;
        if (acq)
            v = p.ends_with("started_at") ? &acq->started_at
                : p.ends_with("ended_at") ? &acq->ended_at
                                          : &acq->saved_at;
        if (v && *v) add_source(e, p, a.fields);
    }
    const auto zone = [](const std::string& t) {
        return shows_zone(t) && (t.ends_with('Z') || t.size() >= 20)
                   ? std::string(" (UTC or the recorded offset)")
                   : std::string(" (local time; no zone recorded)");
    };
    if (acq && acq->started_at && acq->ended_at)
        a.answer = fmt::format("Acquired from {} to {}{}.", short_timestamp(*acq->started_at),
                               short_timestamp(*acq->ended_at), zone(*acq->started_at));
    else if (acq && acq->started_at)
        a.answer = fmt::format("Acquisition started {}{}.", short_timestamp(*acq->started_at),
                               zone(*acq->started_at));
    else if (acq && acq->saved_at)
        a.answer = fmt::format(
            "The file does not record when it was acquired; it was saved {}{}, after the "
            "measurement.",
            short_timestamp(*acq->saved_at), zone(*acq->saved_at));
    else
        a.answer = "The file does not record when it was acquired.";
    return a;
}

ExplainAnswer channels_answer(const core::FileInfo& info) {
    ExplainAnswer a{"channels", {}, {}};
    std::vector<std::string> parts;
    const auto chosen = std::find_if(info.images.begin(), info.images.end(),
                                     [](const auto& im) { return !im.channels.empty(); });
    if (chosen != info.images.end()) {
        a.fields.push_back(fmt::format("images[{}].channels", chosen->index));
        for (const auto& c : chosen->channels) {
            std::vector<std::string> attrs;
            if (c.fluorophore) attrs.push_back("dye " + *c.fluorophore);
            if (c.excitation_nm)
                attrs.push_back(fmt::format("excitation {} nm", whole_number(*c.excitation_nm)));
            if (c.emission_nm)
                attrs.push_back(fmt::format("emission {} nm", whole_number(*c.emission_nm)));
            else if (c.emission_range_nm)
                attrs.push_back(fmt::format("detection {}\u2013{} nm",
                                            whole_number(c.emission_range_nm->first),
                                            whole_number(c.emission_range_nm->second)));
            if (c.acquisition_mode) attrs.push_back(core::text::to_lower(*c.acquisition_mode));
            const std::string name =
                c.name ? fmt::format(" \u201c{}\u201d", *c.name) : std::string();
            parts.push_back(
                attrs.empty() ? fmt::format("channel {}{}", c.index, name)
                              : fmt::format("channel {}{} ({})", c.index, name, join(attrs, ", ")));
        }
        if (std::any_of(info.images.begin(), info.images.end(), [&](const auto& im) {
                return !same_channel_lists(im.channels, chosen->channels);
            }))
            parts.emplace_back("other images have different channels (see `info`)");
    } else if (!info.tables.empty()) {
        const auto& t = info.tables.front();
        const auto reads = t.extra.find("reads");
        if (reads != t.extra.end() && reads->second.as_array()) {
            a.fields.push_back(fmt::format("tables[{}].extra.reads", t.index));
            for (const auto& r : *reads->second.as_array()) {
                const cj::Object* o = r.as_object();
                const cj::Value* label = o ? o->find("label") : nullptr;
                if (label && label->as_string())
                    parts.push_back(fmt::format("read \u201c{}\u201d", *label->as_string()));
            }
        } else {
            for (const auto& c : t.columns) {
                if (c.label && !core::text::trim_white_space(*c.label).empty() &&
                    *c.label != c.name)
                    parts.push_back(fmt::format("{} is \u201c{}\u201d", c.name, *c.label));
            }
            if (!parts.empty()) {
                a.fields.push_back(fmt::format("tables[{}].columns[].label", t.index));
            } else if (!t.columns.empty()) {
                std::vector<std::string> names;
                for (const auto& c : t.columns)
                    names.push_back(c.name);
                a.fields.push_back(fmt::format("tables[{}].columns[].name", t.index));
                parts.push_back(
                    fmt::format("columns {} (no stain labels recorded)", join(names, ", ")));
            }
        }
    } else if (!info.traces.empty()) {
        for (std::size_t i = 0; i < info.traces.size() && i < 8; ++i) {
            const auto& t = info.traces[i];
            std::string at;
            if (const auto it = t.extra.find("wavelength_nm");
                it != t.extra.end() && it->second.is_number()) {
                double w = 0;
                it->second.get_f64(w);
                at = fmt::format(" at {} nm", whole_number(w));
            }
            parts.push_back(
                fmt::format("trace {} \u201c{}\u201d{}", t.index, t.name.value_or("?"), at));
        }
        a.fields.emplace_back("traces[].name");
    }
    a.answer = parts.empty() ? "The file records no channels, dyes or detection wavelengths."
                             : sentence(join(parts, "; "));
    return a;
}

ExplainAnswer ms_levels_answer(const core::FileInfo& info) {
    ExplainAnswer a{"ms_levels", {}, {}};
    if (info.spectra.empty()) {
        a.answer = "The file holds no mass spectra.";
        return a;
    }
    const auto& r = info.spectra.front();
    const cj::Object* counts = nullptr;
    if (const auto it = r.extra.find("ms_level_counts"); it != r.extra.end())
        counts = it->second.as_object();
    std::vector<std::string> parts;
    for (const auto level : r.ms_levels) {
        const cj::Value* c = counts ? counts->find(std::to_string(level)) : nullptr;
        std::uint64_t n = 0;
        if (c && (c->as_uint() || (c->as_int() && *c->as_int() >= 0)) && c->get_u64(n))
            parts.push_back(fmt::format("MS{}: {}", level, count_noun(n, "scan")));
        else
            parts.push_back(fmt::format("MS{}", level));
    }
    a.answer = parts.empty() ? std::string("The file does not list the MS levels of its scans.")
                             : "MS levels present: " + join(parts, "; ") + ".";
    if (std::any_of(r.ms_levels.begin(), r.ms_levels.end(), [](auto l) { return l > 1; }))
        a.answer +=
            " MS1 and MS/MS scans are interleaved, so do not assume the first scans are MS1: "
            "`tarnwhistle spectrum FILE --ms-level 2 --spectrum 0` returns the first MS/MS scan "
            "(with its precursor m/z).";
    a.fields.push_back(fmt::format("spectra[{}].ms_levels", r.index));
    if (counts) a.fields.push_back(fmt::format("spectra[{}].extra.ms_level_counts", r.index));
    return a;
}

ExplainAnswer describe_experiment(const core::Experiment& e, const core::FileInfo& info,
                                  bool method_tables, std::string_view topic) {
    if (topic == "sample") return sample_answer(e);
    if (topic == "method") return method_answer(e, info, method_tables);
    if (topic == "run_length") return run_length_answer(e, info);
    if (topic == "instrument") return instrument_answer(e);
    if (topic == "operator") {
        ExplainAnswer a{"operator", {}, {}};
        const auto& op = e.acquisition ? e.acquisition->operator_ : std::optional<std::string>();
        a.answer = op ? fmt::format("The file records the operator (user) as \u201c{}\u201d.", *op)
                      : "The file does not record who acquired it.";
        add_source(e, "acquisition.operator", a.fields);
        return a;
    }
    if (topic == "comment") {
        ExplainAnswer a{"comment", {}, {}};
        const auto& c = e.acquisition ? e.acquisition->comment : std::optional<std::string>();
        a.answer = c ? fmt::format("The file's comment reads \u201c{}\u201d.", *c)
                     : "The file records no comment.";
        add_source(e, "acquisition.comment", a.fields);
        return a;
    }
    if (topic == "polarity") return polarity_answer(e);
    if (topic == "channels") return channels_answer(info);
    if (topic == "ms_levels") return ms_levels_answer(info);
    if (topic == "acquired") return acquisition_answer(e);
    return technique_answer(e);
}

std::vector<std::string_view> question_topics(std::string_view question, bool& method_tables) {
    static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> kTopics = {
        {"sample",
         {"sample", "specimen", "well", "barcode", "vial", "tube", "which plate", "position"}},
        {"channels",
         {"channel", "dye", "fluoro", "stain", "dapi", "gfp", "marker", "wavelength", "excitation",
          "emission", "filter", "detector"}},
        {"method",
         {"gradient", "oven", "temperature program", "solvent", "column", "method", "protocol",
          "pulse program", "pulse sequence", "settings", "parameter", "conditions"}},
        {"run_length",
         {"how long", "duration", "run length", "run time", "length of", "long was", "long is"}},
        {"polarity",
         {"polarity", "positive", "negative", "ion mode", "ionization mode", "ionisation mode"}},
        {"ms_levels",
         {"ms level", "ms/ms", "msms", "ms2", "ms1", "tandem", "fragment", "precursor"}},
        {"instrument",
         {"instrument", "machine", "microscope", "spectrometer", "cytometer", "reader", "model",
          "serial", "software"}},
        {"operator", {"who ", "operator", "user", "acquired by", "scientist"}},
        {"acquired", {"when", "date", "which day", "started", "acquired on"}},
        {"comment", {"comment", "note", "remark", "annotation"}},
        {"technique",
         {"technique", "what was measured", "what kind", "assay", "modality", "what type"}},
    };
    const std::string text = core::text::to_lower(question) + " ";
    std::vector<std::string_view> topics;
    for (const auto& [topic, keywords] : kTopics) {
        if (std::any_of(keywords.begin(), keywords.end(),
                        [&](std::string_view k) { return text.find(k) != std::string::npos; }))
            topics.push_back(topic);
    }
    if (topics.empty()) topics = {"technique", "sample", "method", "run_length"};
    method_tables = false;
    for (const std::string_view k : {"gradient", "oven", "temperature program", "solvent"})
        method_tables = method_tables || text.find(k) != std::string::npos;
    return topics;
}

} // namespace tarnwhistle::ops::explain
