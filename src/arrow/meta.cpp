#include "arrow/meta.hpp"

#include <charconv>
#include <unordered_map>

#include "core/assurance_kinds.hpp"
#include "core/json/writer.hpp"

namespace tarnwhistle::arrow::meta {

namespace cj = core::json;

namespace {

void put_optional(cj::Object& o, std::string_view key, const std::optional<std::string>& v) {
    if (v) o.push_back(std::string(key), cj::Value(*v));
}

cj::Value pair_value(const std::pair<double, double>& p) {
    return cj::Value(cj::Array{cj::Value(p.first), cj::Value(p.second)});
}

// The bracket of a provenance path names the member: empty (every member), a decimal index, or
// "kind=" and a kind.
bool bracket_matches(std::string_view inside, const ProvenanceSelector& selector) {
    if (inside.empty()) return true;
    if (inside.starts_with("kind=")) {
        return selector.kind && inside.substr(5) == *selector.kind;
    }
    std::string_view digits = inside;
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return false;
    std::uint32_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    return ec == std::errc() && end == digits.data() + digits.size() && n == selector.index;
}

} // namespace

void set_metadata_text(col::Metadata& metadata, std::string_view key,
                       const std::optional<std::string>& value) {
    if (value && !value->empty()) col::set_metadata(metadata, std::string(key), *value);
}

void unique_field_names(std::vector<std::string>& names) {
    std::unordered_map<std::string, std::uint64_t> used;
    for (std::string& name : names) {
        std::string candidate = name;
        for (auto it = used.find(candidate); it != used.end(); it = used.find(candidate)) {
            candidate = name + "_" + std::to_string(++it->second);
        }
        used.emplace(candidate, 0);
        name = std::move(candidate);
    }
}

col::Field documented_field(std::string name, col::TypeId type, bool nullable,
                            std::optional<std::string> unit, std::string label) {
    col::Field f{std::move(name), type, nullable, {}};
    set_metadata_text(f.metadata, "unit", unit);
    set_metadata_text(f.metadata, "label", label);
    return f;
}

std::optional<std::string> column_provenance(const core::ProvenanceMap& provenance,
                                             const ProvenanceSelector& selector,
                                             std::span<const std::string_view> suffixes) {
    cj::Object matched;
    for (const auto& [path, kind] : provenance) {
        const std::string_view p = path;
        if (p.size() <= selector.collection.size() || !p.starts_with(selector.collection) ||
            p[selector.collection.size()] != '[')
            continue;
        const std::size_t open = selector.collection.size();
        const std::size_t close = p.find(']', open);
        if (close == std::string_view::npos) continue;
        if (!bracket_matches(p.substr(open + 1, close - open - 1), selector)) continue;
        const std::string_view rest = p.substr(close + 1);
        bool suffix = false;
        for (const std::string_view s : suffixes)
            suffix = suffix || rest.starts_with(s);
        if (!suffix) continue;
        matched.push_back(path, cj::Value(core::evidence_kind_name(kind)));
    }
    if (matched.empty()) return std::nullopt;
    return compact(cj::Value(std::move(matched)));
}

std::string compact(const cj::Value& value) {
    std::string out;
    cj::Writer w(out);
    w.value(value);
    return out;
}

cj::Object extra_object(const core::ExtraMap& extra) {
    cj::Object o;
    o.reserve(extra.size());
    for (const auto& [k, v] : extra)
        o.push_back(k, v);
    return o;
}

std::string scaling_text(double scale, double offset) {
    return compact(cj::Value(cj::Array{cj::Value(scale), cj::Value(offset)}));
}

cj::Object table_object(const core::TableInfo& table) {
    cj::Object o;
    o.push_back("index", cj::Value(table.index));
    put_optional(o, "name", table.name);
    o.push_back("row_count", cj::Value(table.row_count));
    cj::Array columns;
    columns.reserve(table.columns.size());
    for (const core::ColumnInfo& c : table.columns) {
        cj::Object col;
        col.push_back("index", cj::Value(c.index));
        col.push_back("name", cj::Value(c.name));
        put_optional(col, "label", c.label);
        col.push_back("dtype", cj::Value(c.dtype));
        put_optional(col, "unit", c.unit);
        if (c.range) col.push_back("range", pair_value(*c.range));
        if (!c.extra.empty()) col.push_back("extra", cj::Value(extra_object(c.extra)));
        columns.emplace_back(std::move(col));
    }
    o.push_back("columns", cj::Value(std::move(columns)));
    if (!table.extra.empty()) o.push_back("extra", cj::Value(extra_object(table.extra)));
    return o;
}

cj::Object trace_object(const core::TraceInfo& trace) {
    cj::Object o;
    o.push_back("index", cj::Value(trace.index));
    put_optional(o, "name", trace.name);
    o.push_back("sample_rate_hz", cj::Value(trace.sample_rate_hz));
    o.push_back("sample_count", cj::Value(trace.sample_count));
    o.push_back("sweep_count", cj::Value(trace.sweep_count));
    cj::Array channels;
    channels.reserve(trace.channels.size());
    for (const core::SignalChannelInfo& c : trace.channels) {
        cj::Object ch;
        ch.push_back("index", cj::Value(c.index));
        ch.push_back("name", cj::Value(c.name));
        put_optional(ch, "unit", c.unit);
        ch.push_back("dtype", cj::Value(c.dtype));
        ch.push_back("scale", cj::Value(c.scale));
        ch.push_back("offset", cj::Value(c.offset));
        if (!c.extra.empty()) ch.push_back("extra", cj::Value(extra_object(c.extra)));
        channels.emplace_back(std::move(ch));
    }
    o.push_back("channels", cj::Value(std::move(channels)));
    if (trace.start_s) o.push_back("start_s", cj::Value(*trace.start_s));
    if (!trace.extra.empty()) o.push_back("extra", cj::Value(extra_object(trace.extra)));
    return o;
}

cj::Object instrument_value(const core::InstrumentInfo& instrument) {
    cj::Object o;
    put_optional(o, "manufacturer", instrument.manufacturer);
    put_optional(o, "model", instrument.model);
    put_optional(o, "software", instrument.software);
    put_optional(o, "software_version", instrument.software_version);
    put_optional(o, "detector", instrument.detector);
    return o;
}

cj::Object spectra_object(const core::SpectraInfo& run) {
    cj::Object o;
    o.push_back("index", cj::Value(run.index));
    put_optional(o, "name", run.name);
    o.push_back("scan_count", cj::Value(run.scan_count));
    cj::Array levels;
    levels.reserve(run.ms_levels.size());
    for (const std::uint32_t l : run.ms_levels)
        levels.emplace_back(l);
    o.push_back("ms_levels", cj::Value(std::move(levels)));
    if (run.rt_range_s) o.push_back("rt_range_s", pair_value(*run.rt_range_s));
    if (run.instrument) o.push_back("instrument", cj::Value(instrument_value(*run.instrument)));
    if (!run.extra.empty()) o.push_back("extra", cj::Value(extra_object(run.extra)));
    return o;
}

} // namespace tarnwhistle::arrow::meta
