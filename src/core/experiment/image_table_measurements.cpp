// Image and table measurements: an image's description from its technique, channels, stack, time
// series, mosaic and pixel grid; a table as a peak table, a cytometry event table, the reads of a
// plate or a plain table.

#include <algorithm>

#include "core/experiment/imaging_technique.hpp"
#include "core/experiment/measurement_text.hpp"
#include "core/experiment/measurements.hpp"
#include "core/experiment/terms.hpp"
#include "core/text/white_space.hpp"
#include "core/units/quantity.hpp"

namespace tarnwhistle::core::experiment {
namespace {

constexpr std::string_view kEllipsis = "\u2026";
constexpr std::string_view kTimes = " \u00D7 ";

std::string channel_label(const ChannelInfo& c) {
    if (c.fluorophore) return *c.fluorophore;
    if (c.name) return *c.name;
    return "channel " + std::to_string(c.index);
}

bool channels_listed(std::string_view family, const ImageInfo& image) {
    if (image.channels.empty()) return false;
    if (image.size_c != 1) return true;
    for (const ChannelInfo& c : image.channels)
        if (c.fluorophore || (c.name && family != "electron-microscopy")) return true;
    return false;
}

std::string join(const std::vector<std::string>& texts, std::string_view separator,
                 std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < texts.size() && i < limit; ++i) {
        if (i > 0) out += separator;
        out += texts[i];
    }
    return out;
}

// Micrometres as a length parameter: nm for electron microscopy, else µm.
Quantity length_quantity(std::string_view family, double um) {
    if (family == "electron-microscopy") return units::quantity("nm", um * 1000);
    return units::quantity("\u00B5m", um);
}

const JsonValue* extra_member(const ExtraMap& extra, std::string_view key) {
    const auto it = extra.find(key);
    return it == extra.end() ? nullptr : &it->second;
}

// A JSON integer of zero or more.
std::optional<std::uint64_t> non_negative_integer(const JsonValue* v) {
    std::uint64_t n = 0;
    if (v != nullptr && v->get_u64(n)) return n;
    return std::nullopt;
}

// A JSON number of any kind as a double.
std::optional<double> number_of(const JsonValue* v) {
    double d = 0;
    if (v != nullptr && v->get_f64(d)) return d;
    return std::nullopt;
}

struct Read {
    std::string description;
    std::optional<std::string_view> accession;
    std::optional<double> absorbance_wavelength;
};

Read describe_read(const JsonValue& read) {
    const json::Object* o = read.as_object();
    const JsonValue* mode_value = o != nullptr ? o->find("mode") : nullptr;
    const std::string* mode = mode_value != nullptr ? mode_value->as_string() : nullptr;
    if (mode == nullptr) return {"unknown", std::nullopt, std::nullopt};
    if (*mode == "absorbance") {
        if (auto wl = number_of(o->find("wavelength_nm")))
            return {"absorbance at " + number_text(*wl) + " nm", "CHMO:0000292", wl};
        return {"absorbance", "CHMO:0000292", std::nullopt};
    }
    if (*mode == "fluorescence") {
        const auto ex = number_of(o->find("excitation_nm"));
        const auto em = number_of(o->find("emission_nm"));
        if (ex && em)
            return {"fluorescence (ex " + number_text(*ex) + " nm / em " + number_text(*em) +
                        " nm)",
                    "CHMO:0000060", std::nullopt};
        return {"fluorescence", "CHMO:0000060", std::nullopt};
    }
    if (*mode == "luminescence") return {"luminescence", "CHMO:0000057", std::nullopt};
    return {*mode, std::nullopt, std::nullopt};
}

Measurement plate_measurement(const TableInfo& table) {
    Measurement m;
    m.kind = MeasurementKind::Table;
    m.indices = {table.index};
    std::vector<std::string> descriptions;
    std::vector<Term> terms;
    std::vector<double> wavelengths;
    if (const JsonValue* reads = extra_member(table.extra, "reads")) {
        if (const json::Array* list = reads->as_array()) {
            for (const JsonValue& read : *list) {
                if (const json::Object* o = read.as_object()) {
                    const JsonValue* calculated = o->find("calculated");
                    if (calculated != nullptr && calculated->as_bool() != nullptr &&
                        *calculated->as_bool())
                        continue;
                }
                Read r = describe_read(read);
                if (r.absorbance_wavelength) wavelengths.push_back(*r.absorbance_wavelength);
                if (std::find(descriptions.begin(), descriptions.end(), r.description) ==
                    descriptions.end())
                    descriptions.push_back(std::move(r.description));
                if (!r.accession) continue;
                auto term = ms_term(*r.accession);
                if (term && std::none_of(terms.begin(), terms.end(), [&term](const Term& t) {
                        return t.id == term->id && t.label == term->label;
                    }))
                    terms.push_back(std::move(*term));
            }
        }
    }
    if (!terms.empty()) {
        m.technique = std::move(terms.front());
        m.terms.assign(std::make_move_iterator(terms.begin() + 1),
                       std::make_move_iterator(terms.end()));
    }
    m.what = descriptions.empty() ? std::string("plate read") : join(descriptions, "; ", SIZE_MAX);

    const auto wells = non_negative_integer(extra_member(table.extra, "wells_measured"));
    const auto plate = non_negative_integer(extra_member(table.extra, "plate_well_count"));
    if (wells && plate && *wells < *plate) {
        m.what +=
            ", " + grouped_integer_text(*wells) + " of " + grouped_integer_text(*plate) + " wells";
    } else if (wells || plate) {
        m.what += ", " + count_text(wells ? *wells : *plate, "well", "wells");
    }
    if (wells || plate) m.parameters["wells"] = count_quantity(wells ? *wells : *plate);

    const JsonValue* read_type = extra_member(table.extra, "read_type");
    const std::string* type = read_type != nullptr ? read_type->as_string() : nullptr;
    if (type != nullptr && *type == "kinetic") {
        m.what += ", kinetic";
        const JsonValue* points = extra_member(table.extra, "kinetic_points");
        if (points == nullptr) points = extra_member(table.extra, "time_points");
        std::optional<std::uint64_t> n;
        if (points != nullptr && points->as_array() != nullptr)
            n = points->as_array()->size();
        else
            n = non_negative_integer(points);
        if (n) {
            m.what += " (" + std::to_string(*n) + " reads per well)";
            m.parameters["reads_per_well"] = count_quantity(*n);
        }
    } else if (type != nullptr && *type == "spectrum") {
        m.what += ", spectral scan";
    }

    if (auto t = number_of(extra_member(table.extra, "temperature_c")); t && *t > 0) {
        m.what += ", " + number_text(*t) + " \u00B0C";
        m.parameters["temperature"] = units::quantity("\u00B0C", *t);
    }
    if (wavelengths.size() == 1) m.parameters["wavelength"] = units::quantity("nm", wavelengths[0]);
    return m;
}

Measurement cytometry_measurement(const TableInfo& table) {
    Measurement m;
    m.kind = MeasurementKind::Table;
    m.indices = {table.index};
    std::vector<std::string> names;
    names.reserve(table.columns.size());
    for (const ColumnInfo& c : table.columns) {
        if (c.label && !text::trim_white_space(*c.label).empty())
            names.push_back(*c.label);
        else
            names.push_back(c.name);
    }
    m.what = "flow cytometry, " + count_text(table.row_count, "event", "events") +
             std::string(kTimes) + count_text(names.size(), "parameter", "parameters") + " (" +
             join(names, ", ", 8) + (names.size() >= 9 ? ", " + std::string(kEllipsis) : "") + ")";
    m.technique = ms_term("CHMO:0000061");
    m.parameters["events"] = count_quantity(table.row_count);
    m.parameters["parameters"] = text_list_quantity(names);
    return m;
}

} // namespace

Measurement image_measurement(std::string_view family, const ImageInfo& image) {
    Measurement m;
    m.kind = MeasurementKind::Image;
    m.indices = {image.index};
    const ImagingTechnique technique = imaging_technique(family, image);
    m.technique = ms_term(technique.accession);
    m.terms = image_terms(family, image);
    std::string& what = m.what;
    what = technique.short_label;

    if (image.samples_per_pixel >= 3) {
        what += ", colour (RGB)";
    } else if (channels_listed(family, image)) {
        std::vector<std::string> labels;
        labels.reserve(image.channels.size());
        for (const ChannelInfo& c : image.channels)
            labels.push_back(channel_label(c));
        what += ", " + count_text(image.size_c, "channel", "channels") + " (" +
                join(labels, ", ", 6) + (labels.size() >= 7 ? ", " + std::string(kEllipsis) : "") +
                ")";
        m.parameters["channels"] = text_list_quantity(labels);
    } else if (image.channels.empty() && image.size_c >= 2) {
        what += ", " + count_text(image.size_c, "channel", "channels");
    }

    if (image.size_z >= 2) {
        what += ", " + std::to_string(image.size_z) + " z-slices";
        m.parameters["z_slices"] = count_quantity(image.size_z);
        if (const auto z = image.physical_size.z) {
            what += " " + length_text(*z) + " apart";
            m.parameters["z_step"] = length_quantity(family, *z);
        }
    }
    if (image.size_t >= 2) {
        what += ", " + std::to_string(image.size_t) + " time points";
        m.parameters["time_points"] = count_quantity(image.size_t);
        if (const auto dt = image.time_increment_s; dt && *dt > 0) {
            what += " every " + duration_text(*dt);
            m.parameters["time_interval"] = units::quantity("s", *dt);
        }
    }
    if (image.mosaic)
        what += ", mosaic of " + count_text(image.mosaic->tile_count, "tile", "tiles");
    what += ", " + std::to_string(image.size_x) + std::string(kTimes) +
            std::to_string(image.size_y) + " px";
    if (const auto x = image.physical_size.x) {
        what += " at " + length_text(*x) + "/px";
        m.parameters["pixel_size"] = length_quantity(family, *x);
    }
    return m;
}

Measurement table_measurement(std::string_view family, const TableInfo& table) {
    if (family == "flow-cytometry") return cytometry_measurement(table);
    if (family == "plate-reader") return plate_measurement(table);
    Measurement m;
    m.kind = MeasurementKind::Table;
    m.indices = {table.index};
    if (family == "chromatography" && table.name && *table.name == "peaks")
        m.what = "peak table";
    else if (table.name)
        m.what = "table \u201C" + *table.name + "\u201D";
    else
        m.what = "table";
    m.what += ", " + count_text(table.row_count, "row", "rows") + std::string(kTimes) +
              count_text(table.columns.size(), "column", "columns");
    m.parameters["rows"] = count_quantity(table.row_count);
    return m;
}

} // namespace tarnwhistle::core::experiment
