#include "core/experiment/method_parameters.hpp"

#include <algorithm>
#include <cmath>

#include "core/experiment/classifiers.hpp"
#include "core/experiment/steps.hpp"
#include "core/info/values.hpp"
#include "core/saturating.hpp"
#include "core/text/words.hpp"
#include "core/units/quantity.hpp"

namespace tarnwhistle::core::experiment {
namespace {

using Kind = ParameterKind;

constexpr ParameterRule kNmr[] = {
    {"nucleus", "traces[0].extra.nucleus", Kind::Text},
    {"pulse_program", "traces[0].extra.pulse_program", Kind::Text},
    {"spectrometer_frequency", "traces[0].extra.spectrometer_frequency_mhz", Kind::Number, "MHz"},
    {"temperature", "traces[0].extra.temperature_k", Kind::Number, "K"},
    {"solvent", "traces[0].extra.solvent", Kind::Text},
    {"probe", "traces[0].extra.probe", Kind::Text},
    {"scans", "traces[0].extra.scans", Kind::Count},
    {"dummy_scans", "traces[0].extra.dummy_scans", Kind::Count},
    {"spectral_width", "traces[0].extra.spectral_width_ppm", Kind::Number, "ppm"},
};

constexpr ParameterRule kSpectroscopy[] = {
    {"nucleus", "traces[0].extra.nucleus", Kind::Text},
    {"spectrometer_frequency", "traces[0].extra.observe_frequency_mhz", Kind::Number, "MHz"},
    {"solvent", "traces[0].extra.solvent", Kind::Text},
    {"data_type", "traces[0].extra.data_type", Kind::Text},
};

constexpr ParameterRule kPlateReader[] = {
    {"read_type", "tables[0].extra.read_type", Kind::Text},
    {"read_modes", "tables[0].extra.read_modes", Kind::Value},
    {"plate_type", "tables[0].extra.plate_type", Kind::Text},
    {"temperature", "tables[0].extra.temperature_c", Kind::Number, "\u00B0C"},
};

constexpr ParameterRule kCytometryFirst[] = {
    {"cytometry_technology", "tables[0].extra.platform.technology", Kind::Text},
    {"spectral_detectors", "tables[0].extra.platform.detector_count", Kind::Count},
    {"mass_channels", "tables[0].extra.platform.mass_channel_count", Kind::Count},
};

constexpr ParameterRule kCytometrySecond[] = {
    {"volume", "tables[0].extra.volume_nl", Kind::Number, "nL"},
    {"timestep", "tables[0].extra.timestep_s", Kind::Number, "s"},
    {"compensation_matrix", "tables[0].extra.spillover", Kind::Flag},
};

constexpr ParameterRule kElectrophysiology[] = {
    {"acquisition_mode", "traces[0].extra.acquisition_mode", Kind::Text},
};

Quantity plain(JsonValue value) {
    return Quantity{std::move(value), std::nullopt, std::nullopt};
}

bool has_parameter(const DerivationContext& ctx, std::string_view name) {
    const auto& method = ctx.experiment.method;
    return method && method->parameters.find(name) != method->parameters.end();
}

std::optional<double> finite_number(const JsonValue& v) {
    double d = 0;
    if (v.get_f64(d) && std::isfinite(d)) return d;
    return std::nullopt;
}

void text_parameter(DerivationContext& ctx, std::string_view name, std::string_view path) {
    if (auto found = text_at(ctx, path)) put_parameter(ctx, name, plain(found->text), path);
}

// A unit-less number: integer when whole, nothing when not finite.
void unitless_parameter(DerivationContext& ctx, std::string_view name, std::optional<double> v,
                        std::string_view source) {
    if (v) put_parameter(ctx, name, plain(units::quantity_number(*v)), source);
}

// The value at `path` when it is a non-empty array (or object, when asked).
const JsonValue* non_empty_at(const DerivationContext& ctx, std::string_view path) {
    const auto found = lookup_path(ctx, path);
    if (!found) return nullptr;
    if (const json::Array* a = found->value->as_array(); a != nullptr && !a->empty())
        return found->value;
    return nullptr;
}

Quantity length_quantity(std::string_view family, double um) {
    if (family == "electron-microscopy") return units::quantity("nm", um * 1000);
    return units::quantity("\u00B5m", um);
}

void microscopy_parameters(DerivationContext& ctx, std::string_view family) {
    if (ctx.info.images.empty()) return;
    const ImageInfo& image = ctx.info.images[0];
    if (const auto& objective = image.objective) {
        unitless_parameter(ctx, "objective_magnification", objective->nominal_magnification,
                           "images[0].objective.nominal_magnification");
        unitless_parameter(ctx, "objective_na", objective->lens_na, "images[0].objective.lens_na");
        if (objective->immersion && !is_placeholder(*objective->immersion))
            put_parameter(ctx, "immersion", plain(*objective->immersion),
                          "images[0].objective.immersion");
        if (objective->model && !is_placeholder(*objective->model))
            put_parameter(ctx, "objective", plain(text::collapse_white_space(*objective->model)),
                          "images[0].objective.model");
    }
    if (const auto x = image.physical_size.x)
        put_parameter(ctx, "pixel_size", length_quantity(family, *x), "images[0].physical_size.x");
    if (const auto z = image.physical_size.z; z && image.size_z >= 2)
        put_parameter(ctx, "z_step", length_quantity(family, *z), "images[0].physical_size.z");
    if (const auto dt = image.time_increment_s; dt && image.size_t >= 2)
        put_parameter(ctx, "time_interval", units::quantity("s", *dt),
                      "images[0].time_increment_s");
    if (image.instrument && image.instrument->detector)
        put_parameter(ctx, "detector", plain(*image.instrument->detector),
                      "images[0].instrument.detector");
    if (!image.channels.empty() && image.samples_per_pixel < 3) {
        json::Array channels;
        for (const ChannelInfo& c : image.channels) {
            json::Object o;
            o.push_back("index", c.index);
            if (c.name) o.push_back("name", *c.name);
            if (c.fluorophore) o.push_back("fluorophore", *c.fluorophore);
            if (c.excitation_nm)
                o.push_back("excitation_nm", units::quantity_number(*c.excitation_nm));
            if (c.emission_nm) o.push_back("emission_nm", units::quantity_number(*c.emission_nm));
            channels.emplace_back(std::move(o));
        }
        put_parameter(ctx, "channels", plain(std::move(channels)), "images[0].channels");
    }
    struct Optic {
        std::string_view key, name, unit;
    };
    constexpr Optic kOptics[] = {{"voltage_kv", "accelerating_voltage", "kV"},
                                 {"high_tension_kv", "accelerating_voltage", "kV"},
                                 {"camera_length_m", "camera_length", "m"}};
    for (const Optic& optic : kOptics)
        if (!has_parameter(ctx, optic.name))
            number_parameter(ctx, optic.name, "images[0].extra." + std::string(optic.key),
                             optic.unit);
    if (auto found = lookup_path(ctx, "images[0].extra.magnification"))
        unitless_parameter(ctx, "magnification", finite_number(*found->value),
                           "images[0].extra.magnification");
}

void separation_parameters(DerivationContext& ctx, std::string_view family) {
    const FileInfo& info = ctx.info;
    number_parameter(ctx, "method_length", "spectra[0].extra.method_summary.method_length_min",
                     "min");
    if (const JsonValue* devices = non_empty_at(ctx, "spectra[0].extra.method_summary.devices"))
        put_parameter(ctx, "devices", plain(*devices), "spectra[0].extra.method_summary.devices");
    for (std::string_view path :
         {"spectra[0].extra.injection_volume", "traces[0].extra.injection_volume",
          "spectra[0].extra.method_file.injection_volume_ul",
          "traces[0].extra.method_file.injection_volume_ul"}) {
        const auto found = lookup_path(ctx, path);
        const auto v = found ? finite_number(*found->value) : std::nullopt;
        if (v && *v > 0) {
            put_parameter(ctx, "injection_volume", units::quantity("\u00B5L", *v), path);
            break;
        }
    }
    if (!info.spectra.empty()) {
        const SpectraInfo& s = info.spectra[0];
        if (const auto p = polarities(s.extra); !p.empty())
            put_parameter(ctx, "polarity", plain(text_list_value(p)),
                          "spectra[0].extra.polarities");
        if (!s.ms_levels.empty())
            put_parameter(ctx, "ms_levels", plain(level_list_value(s.ms_levels)),
                          "spectra[0].ms_levels");
        if (const auto sources = ion_sources(s.extra); !sources.empty())
            put_parameter(ctx, "ion_source", plain(sources.front()),
                          "spectra[0].extra.ion_sources");
        text_parameter(ctx, "acquisition_mode", "spectra[0].extra.acquisition");
    }
    if (const auto sep = separation(ctx))
        put_parameter(ctx, "separation", plain(*sep), "traces[0].extra.separation");
    if (family == "chromatography") {
        std::vector<std::string> labels;
        for (const TraceInfo& t : info.traces)
            if (const auto d = chromatography_detector(t))
                if (std::find(labels.begin(), labels.end(), d->label) == labels.end())
                    labels.emplace_back(d->label);
        if (!labels.empty())
            put_parameter(ctx, "detectors", plain(text_list_value(labels)),
                          "traces[].extra.detector");
    }
    number_parameter(ctx, "run_time", "traces[0].extra.run_time_s", "s");

    std::string method_file;
    if (lookup_path(ctx, "spectra[0].extra.method_file"))
        method_file = "spectra[0].extra.method_file";
    else if (lookup_path(ctx, "traces[0].extra.method_file"))
        method_file = "traces[0].extra.method_file";
    if (!method_file.empty()) {
        const std::string oven = method_file + ".oven_program";
        if (const JsonValue* program = non_empty_at(ctx, oven))
            put_parameter(ctx, "oven_program", plain(*program), oven);
        if (!has_parameter(ctx, "method_length"))
            number_parameter(ctx, "method_length", method_file + ".run_time_min", "min");
        text_parameter(ctx, "column", method_file + ".column");
        text_parameter(ctx, "inlet_mode", method_file + ".inlet_mode");
    }

    for (std::string_view path :
         {"spectra[0].extra.method_summary.gradient", "traces[0].extra.method_file.gradient",
          "spectra[0].extra.method_file.gradient"}) {
        const auto found = lookup_path(ctx, path);
        if (!found) continue;
        if (const json::Object* g = found->value->as_object()) {
            const JsonValue* steps = g->find("steps");
            if (steps != nullptr && steps->as_array() != nullptr && !steps->as_array()->empty())
                put_parameter(ctx, "gradient", plain(*steps), path);
            const JsonValue* solvents = g->find("solvents");
            if (solvents != nullptr && solvents->as_object() != nullptr &&
                !solvents->as_object()->empty())
                put_parameter(ctx, "solvents", plain(*solvents), path);
        }
        break;
    }
    text_parameter(ctx, "tune_method", "traces[0].extra.tune_method");
    text_parameter(ctx, "inlet_method", "traces[0].extra.inlet_method");
}

} // namespace

JsonValue text_list_value(const std::vector<std::string>& texts) {
    json::Array a;
    a.reserve(texts.size());
    for (const std::string& t : texts)
        a.emplace_back(t);
    return a;
}

JsonValue level_list_value(const std::vector<std::uint32_t>& levels) {
    json::Array a;
    a.reserve(levels.size());
    for (std::uint32_t l : levels)
        a.emplace_back(l);
    return a;
}

JsonValue array_value(const std::vector<JsonValue>& values) {
    return json::Array(values.begin(), values.end());
}

void put_parameter(DerivationContext& ctx, std::string_view name, Quantity q,
                   std::string_view source) {
    if (q.value.is_null()) return;
    if (!ctx.experiment.method) ctx.experiment.method.emplace();
    ctx.experiment.method->parameters.insert_or_assign(std::string(name), std::move(q));
    record_origin(ctx, "method.parameters." + std::string(name), source);
}

void number_parameter(DerivationContext& ctx, std::string_view name, std::string_view path,
                      std::string_view unit) {
    const auto found = lookup_path(ctx, path);
    if (!found) return;
    if (const auto v = finite_number(*found->value))
        put_parameter(ctx, name, units::quantity(unit, *v), path);
}

void apply_parameter_rules(DerivationContext& ctx, std::span<const ParameterRule> rules) {
    for (const ParameterRule& rule : rules) {
        const auto found = lookup_path(ctx, rule.path);
        if (!found) continue;
        const JsonValue& v = *found->value;
        switch (rule.kind) {
        case Kind::Text:
            if (auto text = value_text(v)) put_parameter(ctx, rule.name, plain(*text), rule.path);
            break;
        case Kind::Number:
            if (const auto d = finite_number(v))
                put_parameter(ctx, rule.name, units::quantity(rule.unit, *d), rule.path);
            break;
        case Kind::Count:
            if (const auto d = finite_number(v))
                put_parameter(ctx, rule.name, plain(saturating_cast<std::uint64_t>(*d)), rule.path);
            break;
        case Kind::Value:
            put_parameter(ctx, rule.name, plain(v), rule.path);
            break;
        case Kind::Flag:
            put_parameter(ctx, rule.name, plain(true), rule.path);
            break;
        }
    }
}

void method_parameters(DerivationContext& ctx, std::string_view family) {
    if (family == "nmr") {
        apply_parameter_rules(ctx, kNmr);
    } else if (family == "spectroscopy") {
        apply_parameter_rules(ctx, kSpectroscopy);
    } else if (family == "plate-reader") {
        apply_parameter_rules(ctx, kPlateReader);
    } else if (family == "flow-cytometry") {
        apply_parameter_rules(ctx, kCytometryFirst);
        if (const auto trigger = lookup_path(ctx, "tables[0].extra.trigger"))
            if (const json::Object* o = trigger->value->as_object())
                if (const JsonValue* p = o->find("parameter"))
                    if (auto text = value_text(*p))
                        put_parameter(ctx, "trigger", plain(*text), "tables[0].extra.trigger");
        apply_parameter_rules(ctx, kCytometrySecond);
    } else if (family == "electrophysiology") {
        apply_parameter_rules(ctx, kElectrophysiology);
        for (const TraceInfo& t : ctx.info.traces)
            if (t.sample_rate_hz > 0) {
                put_parameter(ctx, "sample_rate", units::quantity("Hz", t.sample_rate_hz),
                              "traces[" + std::to_string(t.index) + "].sample_rate_hz");
                break;
            }
    } else if (family == "microscopy" || family == "electron-microscopy") {
        microscopy_parameters(ctx, family);
    } else if (family == "chromatography" || family == "mass-spectrometry") {
        separation_parameters(ctx, family);
    }
}

} // namespace tarnwhistle::core::experiment
