#include "core/experiment/classifiers.hpp"

#include <algorithm>

#include "core/experiment/instrument_components.hpp"
#include "core/experiment/measurement_text.hpp"
#include "core/text/ascii.hpp"

namespace tarnwhistle::core::experiment {
namespace {

constexpr MsTechnique kImaging{"imaging mass spectrometry", "CHMO:0000053", "OBI:0003099"};
constexpr MsTechnique kGcMs{"GC-MS", "CHMO:0000497", "OBI:0003110"};
constexpr MsTechnique kLcMs{"LC-MS", "CHMO:0000524", "OBI:0003097"};
constexpr MsTechnique kLcMsMs{"LC-MS/MS", "CHMO:0000701", "OBI:0003097"};
constexpr MsTechnique kMs{"MS", "CHMO:0000470", "OBI:0000470"};
constexpr MsTechnique kTandemMs{"tandem MS", "CHMO:0000575", "OBI:0000470"};

struct DetectorRow {
    std::initializer_list<std::string_view> prefixes;
    DetectorKind kind;
};

const DetectorRow kDetectors[] = {
    {{"FID"}, {"FID", "CHMO:0001719"}},
    {{"TCD"}, {"TCD", "CHMO:0001731"}},
    {{"DAD", "PDA"}, {"diode-array (DAD)", "CHMO:0001728"}},
    {{"RID"}, {"refractive index", "CHMO:0001730"}},
    {{"FLD"}, {"fluorescence", "CHMO:0000060"}},
    {{"MWD", "VWD", "UV"}, {"UV-visible", "CHMO:0000292"}},
    {{"TIC"}, {"total ion current", "MS:1000235"}},
};

bool contains(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

const std::string* text_member(const ExtraMap& extra, std::string_view key) {
    const JsonValue* v = present_member(extra, key);
    return v != nullptr ? v->as_string() : nullptr;
}

void push_unique(std::vector<std::string>& list, std::string value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

std::string ion_source_name(const std::string& raw) {
    const std::string t = text::to_ascii_lower(raw);
    if (t == "nsi" || contains(t, "nanoelectrospray") || contains(t, "nanospray")) return "nanoESI";
    if (t == "esi" || contains(t, "electrospray")) return "ESI";
    if (contains(t, "maldi") || contains(t, "matrix-assisted")) return "MALDI";
    if (contains(t, "apci") || contains(t, "chemical ionization")) return "APCI";
    if (t == "ei" || contains(t, "electron impact") || contains(t, "electron ionization"))
        return "EI";
    return raw;
}

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Maximal runs of ASCII letters and digits.
std::vector<std::string_view> alnum_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && !is_ascii_alnum(text[i]))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && is_ascii_alnum(text[i]))
            ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

bool is_flow_injection(const ExtraMap& extra) {
    const JsonValue* summary = present_member(extra, "method_summary");
    const json::Object* object = summary != nullptr ? summary->as_object() : nullptr;
    if (object == nullptr) return false;
    const JsonValue* method = object->find("instrument_method");
    const std::string* text = method != nullptr ? method->as_string() : nullptr;
    if (text == nullptr) return false;
    std::string lower = text::to_ascii_lower(*text);
    const auto sep = lower.find_last_of("/\\");
    const std::string_view last = sep == std::string::npos
                                      ? std::string_view(lower)
                                      : std::string_view(lower).substr(sep + 1);
    for (std::string_view word : alnum_words(last))
        if (word.starts_with("fia")) return true;
    return false;
}

std::string devices_text(const ExtraMap& extra) {
    const JsonValue* summary = present_member(extra, "method_summary");
    const json::Object* object = summary != nullptr ? summary->as_object() : nullptr;
    if (object == nullptr) return {};
    const JsonValue* devices = object->find("devices");
    const json::Array* array = devices != nullptr ? devices->as_array() : nullptr;
    if (array == nullptr) return {};
    std::string out;
    for (const JsonValue& d : *array) {
        const std::string* s = d.as_string();
        if (s == nullptr) continue;
        if (!out.empty()) out += ' ';
        out += *s;
    }
    return text::to_ascii_lower(out);
}

} // namespace

std::vector<std::string> ion_sources(const ExtraMap& extra) {
    std::vector<std::string> raw;
    if (const JsonValue* v = present_member(extra, "ion_sources"))
        if (const json::Array* a = v->as_array())
            for (const JsonValue& e : *a)
                if (const std::string* s = e.as_string()) raw.push_back(*s);
    if (const std::string* s = text_member(extra, "ionisation")) raw.push_back(*s);
    if (const std::string* s = text_member(extra, "ionization")) raw.push_back(*s);
    for (const json::Array* t : component_terms(extra, "source"))
        if (!t->empty() && (*t)[0].as_string() != nullptr) raw.push_back(*(*t)[0].as_string());
    std::vector<std::string> out;
    for (const std::string& r : raw)
        push_unique(out, ion_source_name(r));
    return out;
}

std::vector<std::string> polarities(const ExtraMap& extra) {
    std::vector<std::string> texts;
    if (const JsonValue* v = present_member(extra, "polarities"))
        if (const json::Array* a = v->as_array()) texts = lowercase_texts(*a);
    if (const std::string* s = text_member(extra, "polarity"))
        texts.push_back(text::to_ascii_lower(*s));
    std::vector<std::string> out;
    for (const std::string& t : texts) {
        if (contains(t, "pos"))
            push_unique(out, "positive");
        else if (contains(t, "neg"))
            push_unique(out, "negative");
    }
    return out;
}

std::optional<std::string_view> separation(const DerivationContext& ctx) {
    const auto found = first_text(ctx, {"traces[0].extra.separation", "spectra[0].extra.separation",
                                        "traces[1].extra.separation"});
    if (!found) return std::nullopt;
    const std::string t = text::to_ascii_lower(found->text);
    if (t == "gc" || contains(t, "gas")) return "GC";
    if (t == "lc" || contains(t, "liquid")) return "LC";
    return std::nullopt;
}

MsTechnique ms_technique(const DerivationContext& ctx, const SpectraInfo& run) {
    const bool msn = std::any_of(run.ms_levels.begin(), run.ms_levels.end(),
                                 [](std::uint32_t level) { return level >= 2; });
    const std::string& format_id = ctx.info.format.id;
    const std::string& family = ctx.info.format.family;

    if (format_id == "imzml" || present_member(run.extra, "imaging") != nullptr) return kImaging;
    for (const std::string& source : ion_sources(run.extra)) {
        if (!contains(source, "MALDI")) continue;
        if (format_id == "thermo-raw" && run.scan_count > 50) return kImaging;
        break; // only the first MALDI source decides
    }

    const std::string devices = devices_text(run.extra);
    bool gas = false;
    if (family == "chromatography" && separation(ctx) == std::optional<std::string_view>("GC")) {
        gas = true;
    } else if (const std::string* ionization = text_member(run.extra, "ionization")) {
        gas = contains(text::to_ascii_lower(*ionization), "electron impact");
    }
    if (gas) return kGcMs;
    if (is_flow_injection(run.extra)) return msn ? kTandemMs : kMs;
    const bool liquid = contains(devices, "pump") || contains(devices, "lc") ||
                        format_id == "bruker-tdf" || family == "chromatography" ||
                        format_id == "waters-raw";
    if (liquid) return msn ? kLcMsMs : kLcMs;
    return msn ? kTandemMs : kMs;
}

std::optional<DetectorKind> chromatography_detector(const TraceInfo& trace) {
    std::optional<std::string_view> detector, signal, name;
    if (const std::string* s = text_member(trace.extra, "detector")) detector = *s;
    if (const std::string* s = text_member(trace.extra, "signal")) signal = *s;
    if (trace.name) name = *trace.name;
    std::string joined;
    for (const std::string& t : present_texts({detector, signal, name})) {
        if (!joined.empty()) joined += ' ';
        joined += t;
    }
    const std::string upper = text::to_ascii_upper(joined);
    const auto words = alnum_words(upper);
    for (const DetectorRow& row : kDetectors)
        for (std::string_view prefix : row.prefixes)
            for (std::string_view word : words)
                if (word.starts_with(prefix)) return row.kind;
    return std::nullopt;
}

} // namespace tarnwhistle::core::experiment
