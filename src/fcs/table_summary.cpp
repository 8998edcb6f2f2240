#include "fcs/table_summary.hpp"

#include <algorithm>
#include <array>
#include <map>

#include <fmt/format.h>

#include "core/number_parse.hpp"
#include "core/text/ascii.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"
#include "fcs/column_summary.hpp"
#include "fcs/datetime.hpp"
#include "fcs/keyword_lookup.hpp"
#include "fcs/summary_spillover.hpp"
#include "fcs/vendor.hpp"

namespace tarnwhistle::fcs::dataset {

using core::JsonValue;
using file::ByteOrder;
namespace json = core::json;

namespace {

constexpr std::size_t kValueLimit = 1024;

void put(core::ExtraMap& extra, const char* key, std::optional<JsonValue> value) {
    if (value) extra[key] = std::move(*value);
}

std::optional<JsonValue> text_value(const file::FcsDataSet& ds, std::string_view keyword) {
    auto text = keyword_text(ds, keyword);
    if (!text) return std::nullopt;
    return JsonValue(std::move(*text));
}

struct ModelMaker {
    std::string_view word, manufacturer;
};

constexpr std::array<ModelMaker, 16> kModelMakers{{
    {"GALLIOS", "Beckman Coulter"},
    {"NAVIOS", "Beckman Coulter"},
    {"CYTOMICS", "Beckman Coulter"},
    {"DXFLEX", "Beckman Coulter"},
    {"CYTOFLEX", "Beckman Coulter"},
    {"MOFLO", "Beckman Coulter"},
    {"ACCURI", "BD Biosciences"},
    {"FACS", "BD Biosciences"},
    {"LSR", "BD Biosciences"},
    {"ATTUNE", "Thermo Fisher Scientific"},
    {"NOVOCYTE", "Agilent Technologies"},
    {"MACSQUANT", "Miltenyi Biotec"},
    {"GUAVA", "Cytek Biosciences (Guava)"},
    {"PARTEC", "Sysmex Partec"},
    {"CYFLOW", "Sysmex Partec"},
    {"APOGEE", "Apogee Flow Systems"},
}};

bool is_alnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::optional<JsonValue> instrument(const file::FcsDataSet& ds, bool has_family) {
    json::Object object;
    if (auto model = keyword_text(ds, "$CYT")) object.push_back("model", std::move(*model));
    if (auto serial = keyword_text(ds, "$CYTSN")) {
        object.push_back("serial_number", std::move(*serial));
    }
    // A recognised writer family names its vendor in `platform` instead.
    if (!has_family) {
        if (auto maker = manufacturer_from_model(ds)) {
            object.push_back("manufacturer", std::move(*maker));
        }
    }
    if (object.empty()) return std::nullopt;
    return JsonValue(std::move(object));
}

void acquisition_times(core::ExtraMap& extra, const file::FcsDataSet& ds) {
    const auto date_raw = keyword_raw(ds, "$DATE");
    const auto date = date_raw ? datetime::parse_date(*date_raw) : std::nullopt;
    const auto btim = keyword_raw(ds, "$BTIM");
    const auto etim = keyword_raw(ds, "$ETIM");
    if (date) {
        extra["acquisition_date"] = datetime::format_date(*date);
        const auto start = btim ? datetime::parse_time(*btim) : std::nullopt;
        const auto end = etim ? datetime::parse_time(*etim) : std::nullopt;
        if (start) extra["acquisition_start"] = datetime::format_date(*date) + "T" + *start;
        if (end) {
            // An end clock before the start clock means the run went past midnight.
            const auto end_date = start && *end < *start ? datetime::next_day(*date) : *date;
            extra["acquisition_end"] = datetime::format_date(end_date) + "T" + *end;
        }
    } else {
        const auto stamp =
            [](const std::optional<std::string_view>& raw) -> std::optional<JsonValue> {
            if (!raw) return std::nullopt;
            const auto both = datetime::parse_date_time(*raw);
            if (!both) return std::nullopt;
            return JsonValue(datetime::format_date(both->date) + "T" + both->time);
        };
        put(extra, "acquisition_start", stamp(btim));
        put(extra, "acquisition_end", stamp(etim));
    }
    put(extra, "acquisition_start", text_value(ds, "$BEGINDATETIME"));
    put(extra, "acquisition_end", text_value(ds, "$ENDDATETIME"));
}

std::optional<JsonValue> last_modified(const file::FcsDataSet& ds) {
    const auto text = keyword_text(ds, "$LAST_MODIFIED");
    if (!text) return std::nullopt;
    const auto space = text->find(' ');
    if (space == std::string::npos) return std::nullopt;
    const auto date = datetime::parse_date(std::string_view(*text).substr(0, space));
    const auto time = datetime::parse_time(std::string_view(*text).substr(space + 1));
    if (!date || !time) return std::nullopt;
    return JsonValue(datetime::format_date(*date) + "T" + *time);
}

std::optional<JsonValue> event_count(const file::FcsDataSet& ds, std::string_view keyword) {
    const auto text = keyword_text(ds, keyword);
    if (!text) return std::nullopt;
    const auto n = core::parse_integer<std::uint64_t>(*text);
    if (!n) return std::nullopt;
    return JsonValue(*n);
}

std::optional<JsonValue> trigger(const file::FcsDataSet& ds) {
    const auto raw = keyword_raw(ds, "$TR");
    if (!raw) return std::nullopt;
    const auto comma = raw->find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    json::Object object;
    object.push_back("parameter", core::text::trim_white_space(raw->substr(0, comma)));
    const auto threshold = core::text::trim_white_space(raw->substr(comma + 1));
    const auto number = threshold.empty() ? std::nullopt : keywords::parse_finite(threshold);
    object.push_back("threshold", number ? JsonValue(*number) : JsonValue(threshold));
    return JsonValue(std::move(object));
}

std::optional<JsonValue> spillover(const file::FcsDataSet& ds) {
    const auto facts = file_spillover(ds);
    if (!facts) return std::nullopt;
    json::Object object;
    object.push_back("keyword", facts->keyword);
    object.push_back("parameters", json::Array(facts->parameters.begin(), facts->parameters.end()));
    json::Array rows;
    for (const auto& row : facts->matrix)
        rows.emplace_back(json::Array(row.begin(), row.end()));
    object.push_back("matrix", std::move(rows));
    return JsonValue(std::move(object));
}

std::optional<JsonValue> segment(const std::optional<file::KeywordSegment>& s) {
    if (!s) return std::nullopt;
    json::Object object;
    object.push_back("offset", s->begin);
    object.push_back("size", s->end - s->begin + 1);
    object.push_back("keyword_count",
                     s->keywords
                         ? JsonValue(static_cast<std::uint64_t>(s->keywords->entries().size()))
                         : JsonValue(nullptr));
    object.push_back("note", s->note ? JsonValue(*s->note) : JsonValue(nullptr));
    return JsonValue(std::move(object));
}

// Long values are cut on a character boundary; the vendor tree keeps them whole.
std::string shown_value(const std::string& value) {
    if (value.size() <= kValueLimit) return value;
    std::size_t cut = kValueLimit;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
        --cut;
    return fmt::format("{}\u2026 ({} bytes; full value in `info --view full` vendor tree)",
                       std::string_view(value).substr(0, cut), value.size());
}

std::optional<JsonValue> vendor_keywords(const file::FcsDataSet& ds) {
    std::map<std::string, std::map<std::string, std::string>> groups;
    const auto add = [&](const keywords::KeywordList& list) {
        for (const auto& entry : list.entries()) {
            if (entry.key.starts_with('$')) continue;
            groups[vendor_keyword_group(entry.key)][entry.key] = shown_value(entry.value);
        }
    };
    add(ds.keywords);
    if (ds.supplemental && ds.supplemental->keywords) add(*ds.supplemental->keywords);
    if (groups.empty()) return std::nullopt;
    json::Object object;
    for (auto& [group, members] : groups) {
        json::Object inner;
        inner.reserve(members.size());
        for (auto& [key, value] : members)
            inner.push_back(key, std::move(value));
        object.push_back(group, std::move(inner));
    }
    return JsonValue(std::move(object));
}

std::string_view byte_order_text(const ByteOrder& order) {
    if (order.kind == ByteOrder::Kind::Little) return "little-endian";
    if (order.kind == ByteOrder::Kind::Big) return "big-endian";
    return order.text;
}

// The standard keywords copied as text, under readable keys.
constexpr std::array<std::pair<std::string_view, const char*>, 20> kCopied{{
    {"$FIL", "file_name"},
    {"$SRC", "source"},
    {"$EXP", "experimenter"},
    {"$OP", "operator"},
    {"$INST", "institution"},
    {"$SMNO", "specimen"},
    {"$CELLS", "cells"},
    {"$PROJ", "project"},
    {"$COM", "comment"},
    {"$PLATEID", "plate_id"},
    {"$PLATENAME", "plate_name"},
    {"$WELLID", "well_id"},
    {"$ORIGINALITY", "originality"},
    {"$LAST_MODIFIER", "last_modifier"},
    {"$CARRIERID", "carrier_id"},
    {"$CARRIERTYPE", "carrier_type"},
    {"$LOCATIONID", "location_id"},
    {"$FLOWRATE", "flow_rate"},
    {"$UNSTAINEDCENTERS", "unstained_centers"},
    {"$UNSTAINEDINFO", "unstained_info"},
}};

} // namespace

std::optional<std::string> manufacturer_from_model(const file::FcsDataSet& ds) {
    const auto model = keyword_text(ds, "$CYT");
    if (!model) return std::nullopt;
    const auto upper = core::text::to_ascii_upper(*model);
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < upper.size()) {
        while (pos < upper.size() && !is_alnum(upper[pos]))
            ++pos;
        const auto begin = pos;
        while (pos < upper.size() && is_alnum(upper[pos]))
            ++pos;
        if (pos > begin) words.push_back(std::string_view(upper).substr(begin, pos - begin));
    }
    for (const auto& row : kModelMakers) {
        const bool begins_word = std::any_of(words.begin(), words.end(), [&](std::string_view w) {
            return w.starts_with(row.word);
        });
        // Long model words are distinctive enough to count inside a word.
        const bool inside = row.word.size() >= 6 && upper.find(row.word) != std::string::npos;
        if (begins_word || inside) return std::string(row.manufacturer);
    }
    return std::nullopt;
}

std::string vendor_keyword_group(std::string_view key) {
    const auto t = core::text::trim_white_space(key);
    const auto dollar = t.find('$');
    if (dollar != std::string_view::npos && dollar != 0) {
        auto group = t.substr(0, dollar);
        while (!group.empty() && group.back() == '_')
            group.remove_suffix(1);
        return std::string(group);
    }
    if (t.empty()) return " ";
    if (!is_alnum(t.front())) {
        const auto cp = core::text::decode_utf8_at(t, 0);
        return std::string(t.substr(0, cp ? cp->length : 1));
    }
    std::size_t letters = 0;
    while (letters < t.size() && is_letter(t[letters]))
        ++letters;
    std::size_t digits = letters;
    while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9')
        ++digits;
    if (letters > 0 && digits > letters && (digits == t.size() || is_letter(t[digits]))) {
        return core::text::to_ascii_upper(t.substr(0, letters)) + "n";
    }
    return core::text::to_ascii_upper(t.substr(0, t.find_first_of(" -_")));
}

core::TableInfo table_info(const file::FcsDataSet& ds) {
    core::TableInfo table;
    table.index = ds.index;
    table.name = keyword_text(ds, "$FIL");
    table.row_count = ds.tot.value_or(0);
    const auto context = column_context(ds);
    table.columns.reserve(ds.parameters.size());
    for (std::size_t i = 0; i < ds.parameters.size(); ++i) {
        table.columns.push_back(
            column_info(ds, context, static_cast<std::uint32_t>(i), ds.parameters[i]));
    }
    auto& extra = table.extra;
    extra["fcs_version"] = ds.header.version;
    extra["data_set_offset"] = ds.start;
    if (ds.datatype) extra["datatype"] = std::string(1, keywords::datatype_letter(*ds.datatype));
    if (ds.byte_order) extra["byte_order"] = byte_order_text(*ds.byte_order);
    if (ds.mode) {
        static constexpr std::array<const char*, 3> kModes{"L", "C", "U"};
        extra["mode"] = kModes[static_cast<std::size_t>(*ds.mode)];
    }
    if (const auto width = file::event_size(ds)) extra["event_width_bytes"] = *width;
    put(extra, "instrument", instrument(ds, context.family.has_value()));
    put(extra, "software", text_value(ds, "CREATOR"));
    put(extra, "system", text_value(ds, "$SYS"));
    acquisition_times(extra, ds);
    for (const auto& [keyword, key] : kCopied)
        put(extra, key, text_value(ds, keyword));
    put(extra, "last_modified", last_modified(ds));
    if (const auto volume = keyword_number(ds, "$VOL")) extra["volume_nl"] = *volume;
    if (const auto step = keyword_number(ds, "$TIMESTEP")) extra["timestep_s"] = *step;
    put(extra, "events_lost", event_count(ds, "$LOST"));
    put(extra, "events_aborted", event_count(ds, "$ABRT"));
    put(extra, "trigger", trigger(ds));
    put(extra, "spillover", spillover(ds));
    put(extra, "supplemental_text", segment(ds.supplemental));
    put(extra, "analysis_segment", segment(ds.analysis));
    if (auto platform = vendor::platform_facts(ds)) extra["platform"] = std::move(*platform);
    put(extra, "vendor_keywords", vendor_keywords(ds));
    return table;
}

} // namespace tarnwhistle::fcs::dataset
