#include "fcs/column_summary.hpp"

#include <algorithm>

#include "core/text/ascii.hpp"
#include "core/text/white_space.hpp"
#include "fcs/layout.hpp"

namespace tarnwhistle::fcs::dataset {

using core::JsonValue;
using keywords::DataType;
using keywords::FcsParameter;
using keywords::FieldBits;
namespace json = core::json;

namespace {

template <class T> void put(core::ExtraMap& extra, const char* key, const std::optional<T>& value) {
    if (value) extra[key] = JsonValue(*value);
}

std::optional<std::string_view> measure_of(std::string_view name) {
    const auto u = core::text::to_ascii_upper(core::text::trim_white_space(name));
    const std::string_view v(u);
    if (v.size() < 2) return std::nullopt;
    if (v.ends_with("-A") || v.ends_with(" AREA")) return "area";
    if (v.ends_with("-H") || v.ends_with(" HEIGHT")) return "height";
    if (v.ends_with("-W") || v.ends_with(" WIDTH")) return "width";
    return std::nullopt;
}

std::string_view spectral_override(const ColumnContext& context, const FcsParameter& p,
                                   std::string_view kind) {
    const auto name = core::text::trim_white_space(p.name);
    if (std::find(context.unmixed.begin(), context.unmixed.end(), name) != context.unmixed.end()) {
        return "unmixed_fluorescence";
    }
    if (p.feature && *p.feature != "Area" && *p.feature != "Width" && *p.feature != "Height") {
        return "imaging_feature";
    }
    if (p.detector && kind != "time" && kind != "scatter") return "spectral_detector";
    return kind;
}

// Channel kind, pulse measure, laser, metal tag and marker.
void parameter_tags(core::ExtraMap& extra, const file::FcsDataSet& ds, const ColumnContext& context,
                    const FcsParameter& p) {
    const auto kind = vendor::parameter_kind(p, context.family);
    extra["channel_kind"] = context.family == vendor::WriterFamily::BdSpectral
                                ? spectral_override(context, p, kind)
                                : kind;
    if (kind != "mass") put(extra, "measure", measure_of(p.name));
    if (kind == "spectral_detector") {
        if (const auto code = vendor::cytek_laser_code(p.name)) {
            extra["laser"] = vendor::cytek_laser_name(ds, *code);
        }
    }
    if (const auto channel = vendor::isotope_channel(p.name)) {
        json::Object tag;
        tag.push_back("element", channel->element);
        tag.push_back("mass", channel->mass);
        tag.push_back("isotope", channel->label());
        extra["metal_tag"] = std::move(tag);
        if (p.long_name) {
            put(extra, "marker",
                vendor::marker_after_label(*p.long_name, channel->element, channel->mass));
        }
    }
}

} // namespace

ColumnContext column_context(const file::FcsDataSet& data_set) {
    ColumnContext context;
    context.family = vendor::detect_family(data_set);
    if (context.family == vendor::WriterFamily::BdSpectral) {
        context.unmixed = vendor::bd_spectral_unmixed_list(data_set);
    }
    return context;
}

std::string column_dtype(std::optional<DataType> type, const FieldBits& bits) {
    if (!type) return "unknown";
    switch (*type) {
    case DataType::I: {
        if (bits.kind != FieldBits::Kind::Bits) return "unknown";
        const auto b = bits.bits;
        return b <= 8 ? "uint8" : b <= 16 ? "uint16" : b <= 32 ? "uint32" : "uint64";
    }
    case DataType::F:
        return "float32";
    case DataType::D:
    case DataType::A:
        return "float64";
    }
    return "unknown";
}

core::ColumnInfo column_info(const file::FcsDataSet& ds, const ColumnContext& context,
                             std::uint32_t position, const FcsParameter& p) {
    const auto type = file::effective_type(p, ds.datatype);
    core::ColumnInfo column;
    column.index = position;
    column.name = p.name;
    column.label = p.long_name;
    column.dtype = column_dtype(type, p.bits);
    if (p.range) {
        const double high = type == DataType::I ? std::max(0.0, *p.range - 1.0) : *p.range;
        column.range = std::make_pair(0.0, high);
    }
    auto& extra = column.extra;
    if (p.bits.kind == FieldBits::Kind::Bits) extra["bits"] = p.bits.bits;
    if (p.bits.kind == FieldBits::Kind::Free) extra["bits"] = "*";
    put(extra, "range_keyword", p.range_text);
    if (type == DataType::I) {
        const auto full = layout::width_mask(p);
        const auto mask = layout::integer_mask(p);
        if (mask != full) extra["bit_mask"] = mask;
    }
    if (p.amplification) {
        json::Object amplification;
        amplification.push_back("decades", p.amplification->first);
        amplification.push_back("offset", p.amplification->second);
        extra["amplification"] = std::move(amplification);
    }
    put(extra, "gain", p.gain);
    put(extra, "detector_voltage", p.voltage);
    if (!p.wavelengths.empty()) {
        extra["excitation_wavelength_nm"] = json::Array(p.wavelengths.begin(), p.wavelengths.end());
    }
    put(extra, "excitation_power_mw", p.power);
    put(extra, "filter", p.filter);
    put(extra, "detector_type", p.detector_type);
    put(extra, "percent_emitted", p.percent_emitted);
    put(extra, "display_scale", p.display);
    put(extra, "calibration", p.calibration);
    parameter_tags(extra, ds, context, p);
    put(extra, "parameter_type", p.type);
    put(extra, "detector", p.detector);
    put(extra, "feature", p.feature);
    put(extra, "dye", p.tag);
    put(extra, "analyte", p.analyte);
    if (p.datatype) extra["datatype"] = std::string(1, keywords::datatype_letter(*p.datatype));
    return column;
}

} // namespace tarnwhistle::fcs::dataset
