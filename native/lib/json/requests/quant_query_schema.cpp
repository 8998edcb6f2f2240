#include "lib/json/requests/quant_query_schema.hpp"

#include <string>

namespace tarnwhistle::native::json {

namespace {

namespace cj = core::json;

constexpr std::string_view kDialect = "https://json-schema.org/draft/2020-12/schema";

enum class Form {
    Boolean,
    Number,      // number or null
    U32,         // unsigned 32-bit
    OptU32,      // unsigned 32-bit or null
    OptSize,     // unsigned machine word or null
    OptText,     // text or null
    Text,        // text
    OptPair,     // pair of numbers or null
    Numbers,     // list of numbers
    Texts,       // list of texts
    U32s,        // list of unsigned 32-bit
    Pairs,       // list of pairs
    Compounds,   // list of Compound
    OptPolarity, // Polarity or null
};

struct Property {
    std::string_view name;
    Form form;
    std::string_view doc;
};

cj::Value types(std::string_view type, bool nullable) {
    if (!nullable) return cj::Value(type);
    cj::Array list;
    list.emplace_back(type);
    list.emplace_back("null");
    return list;
}

cj::Object number_schema() {
    cj::Object o;
    o.push_back("type", "number");
    o.push_back("format", "double");
    return o;
}

cj::Object pair_schema(bool nullable) {
    cj::Object o;
    o.push_back("type", types("array", nullable));
    o.push_back("items", number_schema());
    o.push_back("maxItems", std::uint64_t{2});
    o.push_back("minItems", std::uint64_t{2});
    return o;
}

cj::Object ref(std::string_view name) {
    cj::Object o;
    o.push_back("$ref", "#/$defs/" + std::string(name));
    return o;
}

cj::Object property(const Property& p) {
    cj::Object o;
    o.push_back("description", p.doc);
    const auto integer = [&](std::string_view format, bool nullable) {
        o.push_back("type", types("integer", nullable));
        o.push_back("format", format);
        o.push_back("minimum", std::uint64_t{0});
    };
    const auto list = [&](cj::Object items) {
        o.push_back("type", "array");
        o.push_back("items", std::move(items));
        o.push_back("default", cj::Array{});
    };
    switch (p.form) {
    case Form::Boolean:
        o.push_back("type", "boolean");
        o.push_back("default", false);
        break;
    case Form::Number:
        o.push_back("type", types("number", true));
        o.push_back("format", "double");
        break;
    case Form::U32:
        integer("uint32", false);
        o.push_back("default", std::uint64_t{0});
        break;
    case Form::OptU32:
        integer("uint32", true);
        break;
    case Form::OptSize:
        integer("uint", true);
        break;
    case Form::OptText:
        o.push_back("type", types("string", true));
        break;
    case Form::Text:
        o.push_back("type", "string");
        break;
    case Form::OptPair:
        for (auto& m : pair_schema(true))
            o.push_back(m.key, m.value);
        break;
    case Form::Numbers:
        list(number_schema());
        break;
    case Form::Texts: {
        cj::Object items;
        items.push_back("type", "string");
        list(std::move(items));
        break;
    }
    case Form::U32s: {
        cj::Object items;
        items.push_back("type", "integer");
        items.push_back("format", "uint32");
        items.push_back("minimum", std::uint64_t{0});
        list(std::move(items));
        break;
    }
    case Form::Pairs:
        list(pair_schema(false));
        break;
    case Form::Compounds:
        list(ref("Compound"));
        break;
    case Form::OptPolarity: {
        cj::Array any;
        any.emplace_back(ref("Polarity"));
        cj::Object null_type;
        null_type.push_back("type", "null");
        any.emplace_back(std::move(null_type));
        o.push_back("anyOf", std::move(any));
        break;
    }
    }
    return o;
}

constexpr Property kSelection[] = {
    {"tic", Form::Boolean,
     "Total-ion chromatogram (the default for mass-spectrometry files when nothing else is "
     "chosen)."},
    {"bpc", Form::Boolean, "Base-peak chromatogram."},
    {"mz", Form::Numbers,
     "Extracted-ion chromatograms at these m/z values (one streaming pass for all)."},
    {"ppm", Form::Number, "XIC tolerance (half-width) in ppm. Default 10."},
    {"da", Form::Number, "XIC tolerance in m/z units instead of ppm."},
    {"transitions", Form::Texts,
     "SRM/MRM transitions as `\"Q1>Q3\"` strings, e.g. `\"279.2>179.2\"`."},
    {"transition_tol", Form::Number, "Q1/Q3 tolerance of transitions, m/z units. Default 0.5."},
    {"traces", Form::U32s,
     "Stored chromatograms or detector signals (UV/DAD, FID, TCD, stored TIC/SRM): trace "
     "indices from tarnwhistle_info → traces[]."},
    {"channel", Form::OptU32,
     "Channel of the traces (e.g. one DAD wavelength). Default: the first signal channel."},
    {"sweep", Form::OptU32,
     "Sweep of the traces (one spectrum of a map or series, one injection). Default 0."},
    {"run", Form::U32, "Spectra run. Default 0."},
    {"ms_level", Form::OptU32, "MS level of the scans. Default 1 (2 with `precursor`)."},
    {"polarity", Form::OptText, "`positive` or `negative`: only scans of this polarity."},
    {"scan_filter", Form::OptText,
     "Only scans whose scan filter/description contains this text (case-insensitive)."},
    {"precursor", Form::Number, "Only MS/MS scans of this precursor m/z (product-ion XIC)."},
    {"precursor_tol", Form::Number, "Precursor tolerance, m/z units. Default 0.5."},
    {"rt_range", Form::OptPair, "Retention-time range `[start, end]`, minutes."},
    {"mz_range", Form::OptPair, "TIC/BPC over this m/z range only, `[low, high]`."},
    {"profile", Form::Boolean,
     "Use profile data where scans store both profile and centroids. Default false (the\n"
     "instrument's centroids)."},
    {"aggregate", Form::OptText, "`sum` (default) or `max` of the points inside an XIC window."},
};

constexpr Property kChromatogramOwn[] = {
    {"max_points", Form::OptSize,
     "Points returned per chromatogram (the most intense point of each of N equal slices).\n"
     "Default 500, max 20000; the summary (apex, integral) always covers every point."},
};

constexpr Property kPeaksOwn[] = {
    {"smooth", Form::OptU32, "Savitzky–Golay window in points (below 5: none). Default automatic."},
    {"min_snr", Form::Number, "Detection threshold, height / noise σ. Default 3."},
    {"min_height", Form::Number, "Detection threshold in signal units."},
    {"min_width", Form::Number, "Smallest width at half height, minutes."},
    {"baseline", Form::OptText,
     "Baseline under detected peaks: `auto` (default), `drop`, `valley` or `tangent`; or the\n"
     "baseline under `x_range` windows and manual integrations: `linear` (default: a straight\n"
     "line between the window's ends) or `none` (area of the signal itself)."},
    {"area_seconds", Form::Boolean,
     "Areas in signal × seconds instead of signal × minutes. Default false."},
    {"rt", Form::Number,
     "Expected retention time (minutes): also report the peak there as `picked`."},
    {"window", Form::Number,
     "Half-width of the `rt` window (and of compounds without one), minutes. Default 0.5."},
    {"pick", Form::OptText, "`largest` (default) or `nearest` peak in the window."},
    {"integrate", Form::Pairs, "Manual integrations `[[start, end], ...]` in minutes."},
    {"x_range", Form::Pairs,
     "Axis windows `[[a, b], ...]` to integrate, in the axis's own units (either order): on a\n"
     "spectrum (IR/Raman cm⁻¹, UV nm, NMR ppm) each is a region under `spectra[].regions` (area\n"
     "with the `baseline`, area without it, maximum, centroid, the bands inside); on a\n"
     "chromatogram a manual integration in minutes."},
    {"compounds", Form::Compounds,
     "Targeted compounds: `[{name, mz? | q1+q3? | trace?, rt?, window?, ppm?, polarity?, "
     "ms_level?, precursor?}]`; one result row each under `compounds`."},
    {"summary_only", Form::Boolean,
     "Leave out the full peak tables (keep compounds, picked and manual results). Default "
     "false."},
};

constexpr Property kCompound[] = {
    {"name", Form::Text, "Name, reported in the results."},
    {"mz", Form::Number, "XIC m/z (with `precursor_mz`: a product ion in MS/MS scans)."},
    {"q1", Form::Number, "SRM/MRM precursor (Q1) m/z."},
    {"q3", Form::Number, "SRM/MRM product (Q3) m/z."},
    {"rt_min", Form::Number,
     "Expected retention time, minutes (absent: the largest peak of the chromatogram)."},
    {"rt_window_min", Form::Number, "Half-width of the retention-time window, minutes."},
    {"ppm", Form::Number, "XIC tolerance, ppm."},
    {"da", Form::Number, "XIC tolerance, Da (instead of ppm)."},
    {"polarity", Form::OptPolarity, "Scan polarity."},
    {"ms_level", Form::OptU32, "MS level of the scans."},
    {"precursor_mz", Form::Number, "Precursor m/z of the MS/MS scans (product-ion XIC)."},
    {"trace", Form::OptU32, "Detector trace index (for UV, FID, … quantitation)."},
    {"channel", Form::OptU32, "Channel of that trace."},
};

template <std::size_t N> void add_properties(cj::Object& props, const Property (&list)[N]) {
    for (const Property& p : list)
        props.push_back(std::string(p.name), property(p));
}

cj::Object document(std::string_view title, std::string_view description) {
    cj::Object o;
    o.push_back("$schema", kDialect);
    o.push_back("title", title);
    o.push_back("description", description);
    o.push_back("type", "object");
    return o;
}

cj::Value polarity_schema() {
    cj::Array one_of;
    for (const auto& [value, doc] :
         {std::pair<std::string_view, std::string_view>{"positive", "Positive-ion scans."},
          {"negative", "Negative-ion scans."}}) {
        cj::Object v;
        v.push_back("type", "string");
        v.push_back("const", value);
        v.push_back("description", doc);
        one_of.emplace_back(std::move(v));
    }
    cj::Object o;
    o.push_back("description", "Polarity filter.");
    o.push_back("oneOf", std::move(one_of));
    return o;
}

cj::Value compound_schema() {
    cj::Object o;
    o.push_back("description", "One compound of a targeted method.");
    o.push_back("type", "object");
    cj::Object props;
    add_properties(props, kCompound);
    o.push_back("properties", std::move(props));
    cj::Array required;
    required.emplace_back("name");
    o.push_back("required", std::move(required));
    return o;
}

} // namespace

cj::Value chromatogram_query_schema() {
    cj::Object root = document("ChromatogramQuery", "An `analyze chromatogram` query.");
    cj::Object props;
    add_properties(props, kSelection);
    add_properties(props, kChromatogramOwn);
    root.push_back("properties", std::move(props));
    return root;
}

cj::Value peaks_query_schema() {
    cj::Object root = document("PeaksQuery", "An `analyze peaks` query.");
    cj::Object props;
    add_properties(props, kSelection);
    add_properties(props, kPeaksOwn);
    root.push_back("properties", std::move(props));
    cj::Object defs;
    defs.push_back("Compound", compound_schema());
    defs.push_back("Polarity", polarity_schema());
    root.push_back("$defs", std::move(defs));
    return root;
}

} // namespace tarnwhistle::native::json
