// The measurement of one mass-spectrometry run: technique, polarity, ion source, scans, MS
// levels, acquisition scheme, analysers, retention-time and m/z ranges.

#include <algorithm>
#include <cmath>

#include "core/experiment/classifiers.hpp"
#include "core/experiment/instrument_components.hpp"
#include "core/experiment/measurement_text.hpp"
#include "core/experiment/measurements.hpp"
#include "core/experiment/terms.hpp"
#include "core/text/ascii.hpp"
#include "core/units/quantity.hpp"

namespace tarnwhistle::core::experiment {
namespace {

constexpr std::string_view kEnDash = "\u2013";

void add_term(std::vector<Term>& terms, std::string_view accession) {
    if (auto term = ms_term(accession)) terms.push_back(std::move(*term));
}

std::optional<std::string_view> ion_source_accession(std::string_view source) {
    if (source == "EI") return "MS:1000389";
    if (source == "APCI") return "MS:1000070";
    if (source == "ESI") return "MS:1000073";
    if (source == "MALDI") return "MS:1000075";
    if (source == "nanoESI") return "MS:1000398";
    return std::nullopt;
}

std::optional<std::string_view> analyser_accession(const std::string& t, const std::string& model) {
    const auto has = [&t](std::string_view n) { return t.find(n) != std::string::npos; };
    if (t == "ftms")
        return model.find("orbitrap") != std::string::npos ||
                       model.find("exactive") != std::string::npos
                   ? "MS:1000484"
                   : "MS:1000079";
    if (has("orbitrap")) return "MS:1000484";
    if (has("cyclotron")) return "MS:1000079";
    if (t == "itms" || has("ion trap")) return "MS:1000264";
    if (has("time-of-flight") || t == "tof" || has("tofms")) return "MS:1000084";
    if (has("quadrupole") || t == "tqms" || t == "sqms") return "MS:1000081";
    return std::nullopt;
}

std::vector<std::string> analyser_texts(const ExtraMap& extra) {
    std::vector<std::string> texts;
    if (const JsonValue* v = present_member(extra, "analyzers"))
        if (const json::Array* a = v->as_array()) texts = lowercase_texts(*a);
    if (const JsonValue* v = present_member(extra, "mass_analyzer"))
        if (const std::string* s = v->as_string()) texts.push_back(text::to_ascii_lower(*s));
    for (const json::Array* terms : component_terms(extra, "analyzer"))
        for (std::string& t : lowercase_texts(*terms))
            texts.push_back(std::move(t));
    return texts;
}

// Rounded to the millisecond, half away from zero.
double round_ms(double seconds) {
    return std::round(seconds * 1000) / 1000;
}

JsonValue number_pair(double a, double b) {
    return json::Array{units::quantity_number(a), units::quantity_number(b)};
}

} // namespace

Measurement ms_measurement(const DerivationContext& ctx, const SpectraInfo& run) {
    Measurement m;
    m.kind = MeasurementKind::Spectra;
    m.indices = {run.index};
    const MsTechnique technique = ms_technique(ctx, run);
    m.what = technique.label;
    m.technique = ms_term(technique.chmo);

    const auto polarity = polarities(run.extra);
    if (polarity.size() == 2)
        m.what += ", positive and negative mode (switching)";
    else if (polarity.size() == 1)
        m.what += ", " + polarity[0] + " mode";
    for (const std::string& p : polarity)
        add_term(m.terms, p == "positive" ? "MS:1000130" : "MS:1000129");
    if (!polarity.empty()) m.parameters["polarity"] = text_list_quantity(polarity);

    const auto sources = ion_sources(run.extra);
    if (!sources.empty()) {
        const std::string& first = sources.front();
        m.what += ", " + first;
        if (auto accession = ion_source_accession(first)) add_term(m.terms, *accession);
        m.parameters["ion_source"] = Quantity{JsonValue(first), std::nullopt, std::nullopt};
    }

    m.what += ", " + count_text(run.scan_count, "scan", "scans");
    m.parameters["scans"] = count_quantity(run.scan_count);

    if (!run.ms_levels.empty()) {
        m.what += ", ";
        json::Array levels;
        for (std::size_t i = 0; i < run.ms_levels.size(); ++i) {
            if (i > 0) m.what += '+';
            m.what += "MS" + std::to_string(run.ms_levels[i]);
            levels.emplace_back(run.ms_levels[i]);
        }
        m.parameters["ms_levels"] =
            Quantity{JsonValue(std::move(levels)), std::nullopt, std::nullopt};
        const auto has_level = [&run](auto test) {
            return std::any_of(run.ms_levels.begin(), run.ms_levels.end(), test);
        };
        if (has_level([](std::uint32_t l) { return l == 1; })) add_term(m.terms, "MS:1000579");
        if (has_level([](std::uint32_t l) { return l >= 2; })) add_term(m.terms, "MS:1000580");
    }

    if (const JsonValue* v = present_member(run.extra, "acquisition"))
        if (const std::string* acquisition = v->as_string()) {
            const std::string upper = text::to_ascii_upper(*acquisition);
            if (upper.find("DDA") != std::string::npos)
                add_term(m.terms, "MS:1003221");
            else if (upper.find("DIA") != std::string::npos)
                add_term(m.terms, "MS:1003215");
            m.what += ", " + *acquisition;
        }

    const std::string model =
        run.instrument && run.instrument->model ? text::to_ascii_lower(*run.instrument->model) : "";
    std::vector<std::string_view> analysers;
    for (const std::string& t : analyser_texts(run.extra))
        if (auto accession = analyser_accession(t, model);
            accession &&
            std::find(analysers.begin(), analysers.end(), *accession) == analysers.end())
            analysers.push_back(*accession);
    if (analysers.empty() && model.find("tof") != std::string::npos)
        analysers.push_back("MS:1000084");
    for (std::string_view accession : analysers)
        add_term(m.terms, accession);

    if (run.rt_range_s && run.rt_range_s->second > 0) {
        const auto [start, end] = *run.rt_range_s;
        if (end >= 120)
            m.what += ", retention time " + number_text(start / 60) + std::string(kEnDash) +
                      number_text(end / 60) + " min";
        else
            m.what += ", retention time " + number_text(start) + std::string(kEnDash) +
                      number_text(end) + " s";
        m.parameters["retention_time_range"] =
            Quantity{number_pair(round_ms(start), round_ms(end)), "s", "s"};
    }

    const auto range_it = run.extra.find("mz_range");
    const JsonValue* range = range_it != run.extra.end()
                                 ? &range_it->second
                                 : present_member(run.extra, "mz_acquisition_range");
    const json::Array* bounds = range != nullptr ? range->as_array() : nullptr;
    double lo = 0;
    double hi = 0;
    if (bounds != nullptr && bounds->size() >= 2 && (*bounds)[0].get_f64(lo) &&
        (*bounds)[1].get_f64(hi)) {
        m.what += ", m/z " + number_text(lo) + std::string(kEnDash) + number_text(hi);
        const Quantity unit = units::quantity("m/z", 0);
        m.parameters["mz_range"] = Quantity{number_pair(lo, hi), unit.unit, unit.ucum};
    }
    return m;
}

} // namespace tarnwhistle::core::experiment
