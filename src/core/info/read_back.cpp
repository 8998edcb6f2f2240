#include "core/info/read_back.hpp"

#include <array>
#include <concepts>
#include <map>
#include <span>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "core/number_text.hpp"

namespace tarnwhistle::core::info {
namespace {

// Where a value lies: directly under the output's own keys, or under the file-summary keys, whose
// readers also take an enum written as {"spelling": {}}.
enum class Route : std::uint8_t { Direct, Buffered };
enum class Presence : std::uint8_t { Required, Optional, Defaulted };

using ReadResult = Result<void>;

tl::unexpected<Error> read_fail(std::string message) {
    return fail(error::other_error(std::move(message)));
}

std::string found(const json::Value& v) {
    switch (v.kind()) {
    case json::ValueKind::Null:
        return "null";
    case json::ValueKind::Bool:
        return fmt::format("boolean `{}`", *v.as_bool());
    case json::ValueKind::Int:
        return fmt::format("integer `{}`", *v.as_int());
    case json::ValueKind::UInt:
        return fmt::format("integer `{}`", *v.as_uint());
    case json::ValueKind::Float:
        return fmt::format("floating point `{}`", *v.as_float());
    case json::ValueKind::String:
        return fmt::format("string \"{}\"", *v.as_string());
    case json::ValueKind::Array:
        return "sequence";
    case json::ValueKind::Object:
        return "map";
    }
    return "value";
}

template <class T> struct Field {
    std::string_view key;
    Presence presence = Presence::Required;
    bool array_default = false; // its position may be missing from the array form
    bool buffered = false;      // read on the buffered route
    ReadResult (*read)(T&, json::Value&&, Route) = nullptr;
};

template <class T> struct Record {
    std::string_view name;
    std::span<const Field<T>> fields;
    bool object_only = false;
};

// Every reader is declared before the templates that call it.
ReadResult read_into(json::Value&& v, std::string& out, Route);
ReadResult read_into(json::Value&& v, std::uint32_t& out, Route);
ReadResult read_into(json::Value&& v, std::uint64_t& out, Route);
ReadResult read_into(json::Value&& v, double& out, Route);
ReadResult read_into(json::Value&& v, bool& out, Route);
ReadResult read_into(json::Value&& v, JsonValue& out, Route);
ReadResult read_into(json::Value&& v, ExtraMap& out, Route);
ReadResult read_into(json::Value&& v, std::pair<double, double>& out, Route);

#define TW_RECORD(T) const Record<T>& record_of(std::type_identity<T>);
TW_RECORD(InfoOutput)
TW_RECORD(FormatDescriptor)
TW_RECORD(InstrumentInfo)
TW_RECORD(ColumnInfo)
TW_RECORD(TableInfo)
TW_RECORD(SignalChannelInfo)
TW_RECORD(TraceInfo)
TW_RECORD(SpectraInfo)
TW_RECORD(PhysicalSize)
TW_RECORD(ChannelInfo)
TW_RECORD(ObjectiveInfo)
TW_RECORD(MosaicInfo)
TW_RECORD(ResolutionLevel)
TW_RECORD(ImageInfo)
TW_RECORD(Experiment)
TW_RECORD(Sample)
TW_RECORD(ExperimentInstrument)
TW_RECORD(Method)
TW_RECORD(Acquisition)
TW_RECORD(Measurement)
TW_RECORD(Quantity)
TW_RECORD(Term)
TW_RECORD(Origin)
TW_RECORD(AcquisitionState)
TW_RECORD(PlateSummary)
TW_RECORD(PlateWell)
TW_RECORD(Assurance)
TW_RECORD(VariantFeature)
TW_RECORD(Undecoded)
TW_RECORD(Assumed)
TW_RECORD(Calibration)
TW_RECORD(InferredFields)
TW_RECORD(InferredValue)
TW_RECORD(Withheld)
#undef TW_RECORD

#define TW_ENUM(E, ...)                                                                            \
    std::span<const std::string_view> enum_names(std::type_identity<E>) {                          \
        static constexpr std::string_view names[] = {__VA_ARGS__};                                 \
        return names;                                                                              \
    }
TW_ENUM(ReaderConfidence, "high", "medium", "low")
TW_ENUM(AssuranceLevel, "validated", "partially_validated", "unvalidated")
TW_ENUM(ValidationStatus, "validated", "seen", "unseen")
TW_ENUM(CalibrationStatus, "applied", "not_applied", "available")
TW_ENUM(OutputKind, "metadata", "pixels", "spectra", "traces", "tables")
TW_ENUM(VariantKind, "format_version", "writer", "writer_version", "instrument", "codec",
        "sample_layout", "layout", "acquisition", "dialect", "record", "field", "derivation")
TW_ENUM(MeasurementKind, "image", "table", "trace", "spectra")
TW_ENUM(EvidenceKind, "spec", "vendor-impl", "prior-art", "inferred")
TW_ENUM(AcquisitionStateKind, "in_progress", "interrupted")
TW_ENUM(PixelType, "int8", "int16", "int32", "uint8", "uint16", "uint32", "float", "double",
        "int64", "uint64", "complex", "double-complex")
#undef TW_ENUM

template <class T>
concept HasRecord = requires {
    record_of(std::type_identity<T>{});
};
template <class E>
concept HasNames = std::is_enum_v<E> && requires {
    enum_names(std::type_identity<E>{});
};

std::string unknown_variant(std::string_view text, std::span<const std::string_view> names) {
    std::string list;
    if (names.size() == 2) {
        list = fmt::format("`{}` or `{}`", names[0], names[1]);
    } else {
        list = "one of ";
        for (std::size_t i = 0; i < names.size(); ++i)
            list += fmt::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
    }
    return fmt::format("unknown variant `{}`, expected {}", text, list);
}

// A string naming the value, or an object whose one key names it with null as its value (on the
// buffered route also an empty object).
template <HasNames E> ReadResult read_into(json::Value&& v, E& out, Route route) {
    const std::span<const std::string_view> names = enum_names(std::type_identity<E>{});
    std::string_view text;
    if (const std::string* s = v.as_string()) {
        text = *s;
    } else if (const json::Object* o = v.as_object()) {
        if (o->size() != 1) return read_fail("invalid value: map, expected map with a single key");
        text = (*o)[0].key;
    } else {
        return read_fail(fmt::format("invalid type: {}, expected string or map", found(v)));
    }
    std::size_t i = 0;
    while (i < names.size() && names[i] != text)
        ++i;
    if (i == names.size()) return read_fail(unknown_variant(text, names));
    if (const json::Object* o = v.as_object()) {
        const json::Value& unit = (*o)[0].value;
        const json::Object* inner = unit.as_object();
        const bool empty_object = route == Route::Buffered && inner && inner->empty();
        if (!unit.is_null() && !empty_object)
            return read_fail(fmt::format("invalid type: {}, expected unit", found(unit)));
    }
    out = static_cast<E>(i);
    return {};
}

template <class T> ReadResult read_into(json::Value&& v, std::optional<T>& out, Route route) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    T inner{};
    TW_CHECK(read_into(std::move(v), inner, route));
    out = std::move(inner);
    return {};
}

template <class T> ReadResult read_into(json::Value&& v, std::vector<T>& out, Route route) {
    json::Array* array = v.as_array();
    if (!array) return read_fail(fmt::format("invalid type: {}, expected a sequence", found(v)));
    out.clear();
    out.reserve(array->size());
    for (json::Value& element : *array) {
        T item{};
        TW_CHECK(read_into(std::move(element), item, route));
        out.push_back(std::move(item));
    }
    return {};
}

// A key-ordered map of records (parameters, provenance); a repeated key keeps its later value.
template <class T>
ReadResult read_into(json::Value&& v, std::map<std::string, T, std::less<>>& out, Route route) {
    json::Object* object = v.as_object();
    if (!object) return read_fail(fmt::format("invalid type: {}, expected a map", found(v)));
    out.clear();
    for (json::Member& member : *object) {
        T item{};
        TW_CHECK(read_into(std::move(member.value), item, route));
        out.insert_or_assign(std::move(member.key), std::move(item));
    }
    return {};
}

template <class T>
ReadResult read_field(const Field<T>& field, T& out, json::Value&& value, Route route) {
    if (field.presence == Presence::Optional && value.is_null()) return {};
    return field.read(out, std::move(value), field.buffered ? Route::Buffered : route);
}

template <class T>
ReadResult read_object(json::Object& object, T& out, const Record<T>& record, Route route) {
    const auto& fields = record.fields;
    std::uint64_t seen = 0;
    for (json::Member& member : object) {
        std::size_t i = 0;
        while (i < fields.size() && fields[i].key != member.key)
            ++i;
        if (i == fields.size()) continue;
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (seen & bit) return read_fail(fmt::format("duplicate field `{}`", member.key));
        seen |= bit;
        TW_CHECK(read_field(fields[i], out, std::move(member.value), route));
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!(seen & (std::uint64_t{1} << i)) && fields[i].presence == Presence::Required)
            return read_fail(fmt::format("missing field `{}`", fields[i].key));
    }
    return {};
}

template <class T>
ReadResult read_array(json::Array& array, T& out, const Record<T>& record, Route route) {
    const auto& fields = record.fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i < array.size()) {
            TW_CHECK(read_field(fields[i], out, std::move(array[i]), route));
        } else if (!fields[i].array_default) {
            return read_fail(fmt::format("invalid length {}, expected struct {} with {} elements",
                                         i, record.name, fields.size()));
        }
    }
    if (array.size() > fields.size()) {
        return read_fail(
            route == Route::Buffered
                ? fmt::format("invalid length {}, expected {} elements in sequence", array.size(),
                              fields.size())
                : fmt::format("invalid length {}, expected fewer elements in array", array.size()));
    }
    return {};
}

template <HasRecord T> ReadResult read_into(json::Value&& v, T& out, Route route) {
    const Record<T>& record = record_of(std::type_identity<T>{});
    if (json::Object* object = v.as_object()) return read_object(*object, out, record, route);
    if (json::Array* array = v.as_array(); array && !record.object_only)
        return read_array(*array, out, record, route);
    return read_fail(fmt::format("invalid type: {}, expected struct {}", found(v), record.name));
}

ReadResult read_into(json::Value&& v, std::string& out, Route) {
    std::string* s = v.as_string();
    if (!s) return read_fail(fmt::format("invalid type: {}, expected a string", found(v)));
    out = std::move(*s);
    return {};
}

template <std::unsigned_integral U> ReadResult read_unsigned(const json::Value& v, U& out) {
    constexpr int bits = sizeof(U) * 8;
    if (const std::uint64_t* u = v.as_uint()) {
        if (*u > std::numeric_limits<U>::max())
            return read_fail(fmt::format("invalid value: integer `{}`, expected u{}", *u, bits));
        out = static_cast<U>(*u);
        return {};
    }
    if (const std::int64_t* i = v.as_int()) {
        if (*i < 0 || static_cast<std::uint64_t>(*i) > std::numeric_limits<U>::max())
            return read_fail(fmt::format("invalid value: integer `{}`, expected u{}", *i, bits));
        out = static_cast<U>(*i);
        return {};
    }
    return read_fail(fmt::format("invalid type: {}, expected u{}", found(v), bits));
}

ReadResult read_into(json::Value&& v, std::uint32_t& out, Route) {
    return read_unsigned(v, out);
}
ReadResult read_into(json::Value&& v, std::uint64_t& out, Route) {
    return read_unsigned(v, out);
}

ReadResult read_into(json::Value&& v, double& out, Route) {
    if (!v.get_f64(out)) return read_fail(fmt::format("invalid type: {}, expected f64", found(v)));
    return {};
}

ReadResult read_into(json::Value&& v, bool& out, Route) {
    const bool* b = v.as_bool();
    if (!b) return read_fail(fmt::format("invalid type: {}, expected a boolean", found(v)));
    out = *b;
    return {};
}

ReadResult read_into(json::Value&& v, JsonValue& out, Route) {
    out = std::move(v);
    return {};
}

ReadResult read_into(json::Value&& v, ExtraMap& out, Route) {
    json::Object* object = v.as_object();
    if (!object) return read_fail(fmt::format("invalid type: {}, expected a map", found(v)));
    out.clear();
    for (json::Member& member : *object)
        out.insert_or_assign(std::move(member.key), std::move(member.value));
    return {};
}

ReadResult read_into(json::Value&& v, std::pair<double, double>& out, Route route) {
    json::Array* array = v.as_array();
    if (!array) return read_fail(fmt::format("invalid type: {}, expected a sequence", found(v)));
    if (array->size() < 2)
        return read_fail(
            fmt::format("invalid length {}, expected an array of length 2", array->size()));
    if (array->size() > 2)
        return read_fail(
            fmt::format("invalid length {}, expected 2 elements in sequence", array->size()));
    TW_CHECK(read_into(std::move((*array)[0]), out.first, route));
    return read_into(std::move((*array)[1]), out.second, route);
}

// Field descriptors from member pointers.
template <class M> struct MemberOf;
template <class C, class F> struct MemberOf<F C::*> { using Class = C; };
template <auto P> using ClassOf = typename MemberOf<decltype(P)>::Class;

template <auto P> ReadResult read_member(ClassOf<P>& record, json::Value&& v, Route route) {
    return read_into(std::move(v), record.*P, route);
}

constexpr Presence R = Presence::Required;
constexpr Presence O = Presence::Optional;
constexpr Presence D = Presence::Defaulted;

// A field; `array_default` lets an optional field's position be left out of the array form.
template <auto P>
constexpr Field<ClassOf<P>> f(std::string_view key, Presence presence, bool array_default = false,
                              bool buffered = false) {
    return {key, presence, array_default || presence == Presence::Defaulted, buffered,
            &read_member<P>};
}
// An optional field that the array form may leave out.
template <auto P> constexpr Field<ClassOf<P>> od(std::string_view key) {
    return f<P>(key, O, true);
}
// A file-summary field of the output, read on the buffered route.
template <auto P> constexpr Field<InfoOutput> summary(std::string_view key, Presence presence) {
    return f<P>(key, presence, false, true);
}

#define TW_DEFINE_RECORD(T, NAME, OBJECT_ONLY, ...)                                                \
    const Record<T>& record_of(std::type_identity<T>) {                                            \
        static constexpr Field<T> fields[] = {__VA_ARGS__};                                        \
        static constexpr Record<T> record{NAME, fields, OBJECT_ONLY};                              \
        return record;                                                                             \
    }

using IO = InfoOutput;
TW_DEFINE_RECORD(InfoOutput, "InfoOutput", true, summary<&IO::path>("path", R),
                 summary<&IO::size_bytes>("size_bytes", R), summary<&IO::format>("format", R),
                 summary<&IO::format_version>("format_version", O),
                 summary<&IO::images>("images", R), summary<&IO::tables>("tables", D),
                 summary<&IO::spectra>("spectra", D), summary<&IO::traces>("traces", D),
                 summary<&IO::plane_count>("plane_count", R), summary<&IO::notes>("notes", D),
                 f<&IO::experiment>("experiment", O), f<&IO::acquisition>("acquisition", O),
                 f<&IO::plate>("plate", O), f<&IO::images_total>("images_total", O),
                 f<&IO::assurance>("assurance", O))

using FD = FormatDescriptor;
TW_DEFINE_RECORD(FormatDescriptor, "FormatDescriptor", false, f<&FD::id>("id", R),
                 f<&FD::name>("name", R), f<&FD::vendor>("vendor", R),
                 f<&FD::extensions>("extensions", R), f<&FD::family>("family", R),
                 f<&FD::can_read>("can_read", R), f<&FD::can_write>("can_write", R),
                 f<&FD::confidence>("confidence", R), f<&FD::known_gaps>("known_gaps", R))

using II = InstrumentInfo;
TW_DEFINE_RECORD(InstrumentInfo, "InstrumentInfo", false, f<&II::manufacturer>("manufacturer", O),
                 f<&II::model>("model", O), f<&II::software>("software", O),
                 f<&II::software_version>("software_version", O), f<&II::detector>("detector", O))

using CI = ColumnInfo;
TW_DEFINE_RECORD(ColumnInfo, "ColumnInfo", false, f<&CI::index>("index", R),
                 f<&CI::name>("name", R), f<&CI::label>("label", O), f<&CI::dtype>("dtype", R),
                 f<&CI::unit>("unit", O), f<&CI::range>("range", O), f<&CI::extra>("extra", D))

using TI = TableInfo;
TW_DEFINE_RECORD(TableInfo, "TableInfo", false, f<&TI::index>("index", R), f<&TI::name>("name", O),
                 f<&TI::row_count>("row_count", R), f<&TI::columns>("columns", R),
                 f<&TI::extra>("extra", D))

using SC = SignalChannelInfo;
TW_DEFINE_RECORD(SignalChannelInfo, "SignalChannelInfo", false, f<&SC::index>("index", R),
                 f<&SC::name>("name", R), f<&SC::unit>("unit", O), f<&SC::dtype>("dtype", R),
                 f<&SC::scale>("scale", R), f<&SC::offset>("offset", R), f<&SC::extra>("extra", D))

using TR = TraceInfo;
TW_DEFINE_RECORD(TraceInfo, "TraceInfo", false, f<&TR::index>("index", R), f<&TR::name>("name", O),
                 f<&TR::sample_rate_hz>("sample_rate_hz", R),
                 f<&TR::sample_count>("sample_count", R), f<&TR::sweep_count>("sweep_count", R),
                 f<&TR::channels>("channels", R), f<&TR::start_s>("start_s", O),
                 f<&TR::extra>("extra", D))

using SI = SpectraInfo;
TW_DEFINE_RECORD(SpectraInfo, "SpectraInfo", false, f<&SI::index>("index", R),
                 f<&SI::name>("name", O), f<&SI::scan_count>("scan_count", R),
                 f<&SI::ms_levels>("ms_levels", R), f<&SI::rt_range_s>("rt_range_s", O),
                 f<&SI::instrument>("instrument", O), f<&SI::extra>("extra", D))

using PS = PhysicalSize;
TW_DEFINE_RECORD(PhysicalSize, "PhysicalSize", false, f<&PS::x>("x", O), f<&PS::y>("y", O),
                 f<&PS::z>("z", O), f<&PS::unit>("unit", R))

using CH = ChannelInfo;
TW_DEFINE_RECORD(ChannelInfo, "ChannelInfo", false, f<&CH::index>("index", R),
                 f<&CH::name>("name", O), f<&CH::fluorophore>("fluorophore", O),
                 f<&CH::excitation_nm>("excitation_nm", O), f<&CH::emission_nm>("emission_nm", O),
                 f<&CH::emission_range_nm>("emission_range_nm", O),
                 od<&CH::emission_band_start_nm>("emission_band_start_nm"),
                 od<&CH::emission_band_end_nm>("emission_band_end_nm"),
                 od<&CH::emission_band_center_nm>("emission_band_center_nm"),
                 f<&CH::color>("color", O), f<&CH::acquisition_mode>("acquisition_mode", O),
                 f<&CH::exposure_ms>("exposure_ms", O))

using OI = ObjectiveInfo;
TW_DEFINE_RECORD(ObjectiveInfo, "ObjectiveInfo", false, f<&OI::model>("model", O),
                 f<&OI::nominal_magnification>("nominal_magnification", O),
                 f<&OI::lens_na>("lens_na", O), f<&OI::immersion>("immersion", O))

using MI = MosaicInfo;
TW_DEFINE_RECORD(MosaicInfo, "MosaicInfo", false, f<&MI::tile_count>("tile_count", R),
                 f<&MI::tile_width>("tile_width", O), f<&MI::tile_height>("tile_height", O),
                 f<&MI::stitched_on_read>("stitched_on_read", R))

using RL = ResolutionLevel;
TW_DEFINE_RECORD(ResolutionLevel, "ResolutionLevel", false, f<&RL::level>("level", R),
                 f<&RL::size_x>("size_x", R), f<&RL::size_y>("size_y", R),
                 f<&RL::downsample_x>("downsample_x", R), f<&RL::downsample_y>("downsample_y", R),
                 od<&RL::tile_width>("tile_width"), od<&RL::tile_height>("tile_height"),
                 od<&RL::size_z>("size_z"))

using IM = ImageInfo;
TW_DEFINE_RECORD(ImageInfo, "ImageInfo", false, f<&IM::index>("index", R), f<&IM::name>("name", O),
                 f<&IM::size_x>("size_x", R), f<&IM::size_y>("size_y", R),
                 f<&IM::size_z>("size_z", R), f<&IM::size_c>("size_c", R),
                 f<&IM::size_t>("size_t", R), f<&IM::dimension_order>("dimension_order", R),
                 f<&IM::pixel_type>("pixel_type", R),
                 f<&IM::samples_per_pixel>("samples_per_pixel", R),
                 f<&IM::physical_size>("physical_size", R),
                 f<&IM::time_increment_s>("time_increment_s", O), f<&IM::channels>("channels", R),
                 f<&IM::objective>("objective", O), f<&IM::instrument>("instrument", O),
                 f<&IM::acquired_at>("acquired_at", O), f<&IM::mosaic>("mosaic", O),
                 f<&IM::pyramid_levels>("pyramid_levels", R),
                 f<&IM::resolution_levels>("resolution_levels", D),
                 f<&IM::plane_count>("plane_count", R), f<&IM::extra>("extra", D))

using EX = Experiment;
TW_DEFINE_RECORD(Experiment, "Experiment", false, od<&EX::sample>("sample"),
                 od<&EX::instrument>("instrument"), od<&EX::method>("method"),
                 od<&EX::acquisition>("acquisition"), f<&EX::measurements>("measurements", D),
                 f<&EX::notes>("notes", D), f<&EX::provenance>("provenance", D))

using SA = Sample;
TW_DEFINE_RECORD(Sample, "Sample", false, od<&SA::id>("id"), od<&SA::name>("name"),
                 od<&SA::well>("well"), od<&SA::barcode>("barcode"),
                 od<&SA::sequence_position>("sequence_position"),
                 od<&SA::source_field>("source_field"))

using EI = ExperimentInstrument;
TW_DEFINE_RECORD(ExperimentInstrument, "ExperimentInstrument", false, od<&EI::vendor>("vendor"),
                 od<&EI::model>("model"), od<&EI::serial>("serial"), od<&EI::software>("software"),
                 od<&EI::software_version>("software_version"), od<&EI::kind>("kind"))

using ME = Method;
TW_DEFINE_RECORD(Method, "Method", false, od<&ME::name>("name"), od<&ME::technique>("technique"),
                 od<&ME::assay>("assay"), f<&ME::parameters>("parameters", D))

using AQ = Acquisition;
TW_DEFINE_RECORD(Acquisition, "Acquisition", false, od<&AQ::started_at>("started_at"),
                 od<&AQ::ended_at>("ended_at"), od<&AQ::operator_>("operator"),
                 od<&AQ::duration_s>("duration_s"), od<&AQ::comment>("comment"),
                 od<&AQ::saved_at>("saved_at"))

using MS = Measurement;
TW_DEFINE_RECORD(Measurement, "Measurement", false, f<&MS::kind>("kind", R),
                 f<&MS::indices>("indices", R), f<&MS::what>("what", R),
                 od<&MS::technique>("technique"), f<&MS::terms>("terms", D),
                 f<&MS::parameters>("parameters", D))

using QU = Quantity;
TW_DEFINE_RECORD(Quantity, "Quantity", false, f<&QU::value>("value", R), od<&QU::unit>("unit"),
                 od<&QU::ucum>("ucum"))

TW_DEFINE_RECORD(Term, "Term", false, f<&Term::id>("id", R), f<&Term::label>("label", R))

// The evidence kind under source, the text under from.
TW_DEFINE_RECORD(Origin, "Origin", false, f<&Origin::source>("source", R),
                 f<&Origin::from>("from", R))

using AS = AcquisitionState;
TW_DEFINE_RECORD(AcquisitionState, "Acquisition", false, f<&AS::state>("state", R),
                 f<&AS::complete_planes>("complete_planes", R),
                 od<&AS::expected_planes>("expected_planes"),
                 f<&AS::modified_ago_s>("modified_ago_s", R), f<&AS::window_s>("window_s", R),
                 f<&AS::missing>("missing", R), f<&AS::tail_bytes>("tail_bytes", R),
                 f<&AS::evidence>("evidence", R))

using PL = PlateSummary;
TW_DEFINE_RECORD(PlateSummary, "PlateSummary", false, od<&PL::id>("id"), od<&PL::name>("name"),
                 od<&PL::plate_type>("plate_type"), f<&PL::rows>("rows", R),
                 f<&PL::columns>("columns", R), f<&PL::wells>("wells", R),
                 f<&PL::field_count>("field_count", R),
                 f<&PL::planes_expected>("planes_expected", R),
                 f<&PL::planes_absent>("planes_absent", D),
                 f<&PL::planes_missing>("planes_missing", D), f<&PL::complete>("complete", R),
                 f<&PL::extra>("extra", D))

using PW = PlateWell;
TW_DEFINE_RECORD(PlateWell, "PlateWell", false, f<&PW::well>("well", R), f<&PW::row>("row", R),
                 f<&PW::column>("column", R), f<&PW::row_index>("row_index", R),
                 f<&PW::column_index>("column_index", R), f<&PW::images>("images", R),
                 f<&PW::planes_missing>("planes_missing", D))

using AU = Assurance;
TW_DEFINE_RECORD(Assurance, "Assurance", false, f<&AU::level>("level", R),
                 f<&AU::summary>("summary", R), f<&AU::fingerprint>("fingerprint", R),
                 f<&AU::variant>("variant", R), f<&AU::reasons>("reasons", D),
                 f<&AU::undecoded>("undecoded", D), f<&AU::assumed>("assumed", D),
                 f<&AU::calibrations>("calibrations", D),
                 f<&AU::inferred_fields>("inferred_fields", D), f<&AU::inferred>("inferred", D),
                 f<&AU::strict_refuses>("strict_refuses", D),
                 f<&AU::strict_withholds>("strict_withholds", D),
                 f<&AU::reader_confidence>("reader_confidence", R))

using VF = VariantFeature;
TW_DEFINE_RECORD(VariantFeature, "VariantFeature", false, f<&VF::kind>("kind", R),
                 f<&VF::value>("value", R), f<&VF::scope>("scope", D), f<&VF::status>("status", R),
                 f<&VF::corpus_files>("corpus_files", R), f<&VF::sources>("sources", R))

TW_DEFINE_RECORD(Undecoded, "Undecoded", false, f<&Undecoded::structure>("structure", R),
                 f<&Undecoded::scope>("scope", D), f<&Undecoded::detail>("detail", R))

TW_DEFINE_RECORD(Assumed, "Assumed", false, f<&Assumed::field>("field", R),
                 f<&Assumed::detail>("detail", R))

using CA = Calibration;
TW_DEFINE_RECORD(Calibration, "Calibration", false, f<&CA::name>("name", R),
                 f<&CA::status>("status", R), f<&CA::scope>("scope", D),
                 f<&CA::detail>("detail", R))

using IF = InferredFields;
TW_DEFINE_RECORD(InferredFields, "InferredFields", false, f<&IF::count>("count", R),
                 f<&IF::of>("of", R), f<&IF::examples>("examples", D))

using IV = InferredValue;
TW_DEFINE_RECORD(InferredValue, "InferredValue", false, f<&IV::field>("field", R),
                 f<&IV::rule>("rule", R), f<&IV::status>("status", R), f<&IV::detail>("detail", R))

TW_DEFINE_RECORD(Withheld, "Withheld", false, f<&Withheld::field>("field", R),
                 f<&Withheld::reason>("reason", R))

#undef TW_DEFINE_RECORD

} // namespace

Result<InfoOutput> output_from_value(json::Value tree) {
    InfoOutput out;
    TW_CHECK(read_into(std::move(tree), out, Route::Direct));
    return out;
}

} // namespace tarnwhistle::core::info
