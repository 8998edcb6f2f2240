#include "zarr_store/document.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/json/parse.hpp"
#include "core/json/writer.hpp"

namespace tarnwhistle::zarr_store {
namespace {

using core::json::Array;
using core::json::Object;
using core::json::Value;
using core::json::ValueKind;

void indent(std::string& out, std::size_t depth) {
    out.push_back('\n');
    out.append(depth * 2, ' ');
}

void append_pretty(std::string& out, const Value& v, std::size_t depth) {
    switch (v.kind()) {
    case ValueKind::Array: {
        const auto& a = *v.as_array();
        if (a.empty()) {
            out += "[]";
            return;
        }
        // Arrays of plain numbers (shapes, scales) stay on one line.
        bool flat = true;
        for (const auto& e : a)
            flat = flat && (e.is_number() || e.is_null());
        out.push_back('[');
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (i) out += flat ? ", " : ",";
            if (!flat) indent(out, depth + 1);
            append_pretty(out, a[i], depth + 1);
        }
        if (!flat) indent(out, depth);
        out.push_back(']');
        return;
    }
    case ValueKind::Object: {
        const auto& o = *v.as_object();
        if (o.empty()) {
            out += "{}";
            return;
        }
        out.push_back('{');
        for (std::size_t i = 0; i < o.size(); ++i) {
            if (i) out.push_back(',');
            indent(out, depth + 1);
            core::json::append_string(out, o[i].key);
            out += ": ";
            append_pretty(out, o[i].value, depth + 1);
        }
        indent(out, depth);
        out.push_back('}');
        return;
    }
    default:
        core::json::append_value(out, v);
    }
}

core::Error bad(std::string message) {
    return core::error::other_error(std::move(message));
}

core::Result<Value> parse_text(std::string_view text, std::string_view what) {
    auto v = core::json::parse(text);
    if (!v) return tl::unexpected(bad(fmt::format("{} is not JSON: {}", what, v.error().text())));
    if (!v->as_object()) return tl::unexpected(bad(fmt::format("{} is not a JSON object", what)));
    return std::move(*v);
}

core::Result<std::vector<std::uint64_t>> extents(const Value* v, std::string_view what) {
    if (v == nullptr || !v->as_array()) {
        return tl::unexpected(bad(fmt::format("`{}` is missing or not a list", what)));
    }
    std::vector<std::uint64_t> out;
    if (v->as_array()->size() > kMaxDimensions) {
        return tl::unexpected(
            bad(fmt::format("`{}` has more than {} entries", what, kMaxDimensions)));
    }
    for (const auto& e : *v->as_array()) {
        std::uint64_t n = 0;
        if (!e.get_u64(n)) {
            return tl::unexpected(bad(fmt::format("`{}` holds a value that is not a count", what)));
        }
        out.push_back(n);
    }
    return out;
}

template <class T> void put(std::vector<std::uint8_t>& out, T value) {
    out.resize(sizeof(T));
    std::memcpy(out.data(), &value, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) {
        std::reverse(out.begin(), out.end());
    }
}

// One element's little-endian bytes for a fill value: a number, or for floats "NaN",
// "Infinity", "-Infinity"; null (v2: no fill value) counts as 0.
core::Result<std::vector<std::uint8_t>> fill_bytes(const Value& fill, DataType type) {
    std::vector<std::uint8_t> out;
    const bool is_float = type == DataType::Float32 || type == DataType::Float64;
    double d = 0;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    bool have_int = false;
    if (fill.is_null()) {
        have_int = true;
    } else if (const auto* s = fill.as_string()) {
        if (!is_float) return tl::unexpected(bad(fmt::format("fill value \"{}\"", *s)));
        if (*s == "NaN")
            d = std::numeric_limits<double>::quiet_NaN();
        else if (*s == "Infinity")
            d = std::numeric_limits<double>::infinity();
        else if (*s == "-Infinity")
            d = -std::numeric_limits<double>::infinity();
        else
            return tl::unexpected(bad(fmt::format("fill value \"{}\"", *s)));
    } else if (fill.get_i64(i)) {
        have_int = true;
        u = static_cast<std::uint64_t>(i);
        d = static_cast<double>(i);
    } else if (fill.get_u64(u)) {
        have_int = true;
        i = static_cast<std::int64_t>(u);
        d = static_cast<double>(u);
    } else if (!fill.get_f64(d) || !is_float) {
        return tl::unexpected(bad("the fill value does not fit the data type"));
    }
    (void)have_int;
    switch (type) {
    case DataType::Int8:
        put(out, static_cast<std::int8_t>(i));
        break;
    case DataType::Int16:
        put(out, static_cast<std::int16_t>(i));
        break;
    case DataType::Int32:
        put(out, static_cast<std::int32_t>(i));
        break;
    case DataType::Int64:
        put(out, i);
        break;
    case DataType::Uint8:
        put(out, static_cast<std::uint8_t>(u));
        break;
    case DataType::Uint16:
        put(out, static_cast<std::uint16_t>(u));
        break;
    case DataType::Uint32:
        put(out, static_cast<std::uint32_t>(u));
        break;
    case DataType::Uint64:
        put(out, u);
        break;
    case DataType::Float32:
        put(out, static_cast<float>(d));
        break;
    case DataType::Float64:
        put(out, d);
        break;
    }
    return out;
}

core::Result<void> read_v3_codecs(const Value* codecs, ArrayMeta& meta) {
    if (codecs == nullptr || !codecs->as_array()) {
        return tl::unexpected(bad("`codecs` is missing or not a list"));
    }
    bool bytes_seen = false;
    for (const auto& c : *codecs->as_array()) {
        const auto* obj = c.as_object();
        const Value* name_v = obj ? obj->find("name") : nullptr;
        const std::string* name = name_v ? name_v->as_string() : nullptr;
        if (name == nullptr) return tl::unexpected(bad("a codec without a name"));
        const Value* conf_v = obj->find("configuration");
        const Object* conf = conf_v ? conf_v->as_object() : nullptr;
        if (*name == "bytes") {
            if (bytes_seen) return tl::unexpected(bad("two bytes codecs"));
            bytes_seen = true;
            const Value* endian = conf ? conf->find("endian") : nullptr;
            if (endian != nullptr) {
                const auto* e = endian->as_string();
                if (e == nullptr || (*e != "little" && *e != "big")) {
                    return tl::unexpected(bad("the bytes codec names an unknown endianness"));
                }
                meta.big_endian = *e == "big";
            } else if (meta.element_size() > 1) {
                return tl::unexpected(bad("the bytes codec gives no endianness"));
            }
        } else if (*name == "gzip") {
            if (!bytes_seen || meta.compressor != Compressor::None) {
                return tl::unexpected(bad("the gzip codec is out of place in the codec chain"));
            }
            meta.compressor = Compressor::Gzip;
            std::int64_t level = 0;
            const Value* l = conf ? conf->find("level") : nullptr;
            if (l != nullptr && l->get_i64(level)) meta.level = static_cast<int>(level);
        } else {
            return tl::unexpected(bad(fmt::format("unsupported codec \"{}\"", *name)));
        }
    }
    if (!bytes_seen) return tl::unexpected(bad("the codec chain has no bytes codec"));
    return {};
}

} // namespace

std::string pretty_json(const Value& value) {
    std::string out;
    append_pretty(out, value, 0);
    out.push_back('\n');
    return out;
}

Value group_document(const Object& attributes) {
    Object doc;
    doc.push_back("zarr_format", 3);
    doc.push_back("node_type", "group");
    if (!attributes.empty()) doc.push_back("attributes", attributes);
    return doc;
}

Value array_document(const ArrayMeta& meta) {
    Object doc;
    doc.push_back("zarr_format", 3);
    doc.push_back("node_type", "array");
    Array shape;
    for (const auto s : meta.shape)
        shape.emplace_back(s);
    doc.push_back("shape", std::move(shape));
    doc.push_back("data_type", std::string(data_type_name(meta.data_type)));
    Array chunks;
    for (const auto c : meta.chunks)
        chunks.emplace_back(c);
    Object grid_conf;
    grid_conf.push_back("chunk_shape", std::move(chunks));
    Object grid;
    grid.push_back("name", "regular");
    grid.push_back("configuration", std::move(grid_conf));
    doc.push_back("chunk_grid", std::move(grid));
    Object key_conf;
    key_conf.push_back("separator", std::string(1, meta.separator));
    Object keys;
    keys.push_back("name", meta.key_prefix_c ? "default" : "v2");
    keys.push_back("configuration", std::move(key_conf));
    doc.push_back("chunk_key_encoding", std::move(keys));
    doc.push_back("fill_value", meta.fill_value);
    Array codecs;
    Object bytes_conf;
    bytes_conf.push_back("endian", meta.big_endian ? "big" : "little");
    Object bytes;
    bytes.push_back("name", "bytes");
    bytes.push_back("configuration", std::move(bytes_conf));
    codecs.emplace_back(std::move(bytes));
    if (meta.compressor == Compressor::Gzip) {
        Object gz_conf;
        gz_conf.push_back("level", meta.level);
        Object gz;
        gz.push_back("name", "gzip");
        gz.push_back("configuration", std::move(gz_conf));
        codecs.emplace_back(std::move(gz));
    }
    doc.push_back("codecs", std::move(codecs));
    if (!meta.attributes.empty()) doc.push_back("attributes", meta.attributes);
    if (!meta.dimension_names.empty()) {
        Array names;
        for (const auto& n : meta.dimension_names)
            names.emplace_back(n);
        doc.push_back("dimension_names", std::move(names));
    }
    return doc;
}

core::Result<ArrayMeta> parse_v3_array(std::string_view text) {
    TW_TRY(doc, parse_text(text, "zarr.json"));
    const Object& o = *doc.as_object();
    std::int64_t format = 0;
    const Value* f = o.find("zarr_format");
    if (f == nullptr || !f->get_i64(format) || format != 3) {
        return tl::unexpected(bad("zarr.json does not declare zarr_format 3"));
    }
    const Value* node = o.find("node_type");
    if (node == nullptr || !node->as_string() || *node->as_string() != "array") {
        return tl::unexpected(bad("zarr.json does not describe an array"));
    }
    ArrayMeta meta;
    meta.zarr_format = 3;
    TW_TRY(shape, extents(o.find("shape"), "shape"));
    meta.shape = std::move(shape);
    const Value* dt = o.find("data_type");
    const auto type = dt && dt->as_string() ? data_type_from_name(*dt->as_string()) : std::nullopt;
    if (!type) return tl::unexpected(bad("unsupported or missing data_type"));
    meta.data_type = *type;
    const Value* grid = o.find("chunk_grid");
    const Object* g = grid ? grid->as_object() : nullptr;
    const Value* gname = g ? g->find("name") : nullptr;
    if (!gname || !gname->as_string() || *gname->as_string() != "regular") {
        return tl::unexpected(bad("the chunk grid is not regular"));
    }
    const Value* gconf = g->find("configuration");
    TW_TRY(chunks,
           extents(gconf && gconf->as_object() ? gconf->as_object()->find("chunk_shape") : nullptr,
                   "chunk_shape"));
    meta.chunks = std::move(chunks);
    if (const Value* keys = o.find("chunk_key_encoding")) {
        const Object* k = keys->as_object();
        const Value* kname = k ? k->find("name") : nullptr;
        if (!kname || !kname->as_string() ||
            (*kname->as_string() != "default" && *kname->as_string() != "v2")) {
            return tl::unexpected(bad("unsupported chunk_key_encoding"));
        }
        meta.key_prefix_c = *kname->as_string() == "default";
        meta.separator = meta.key_prefix_c ? '/' : '.';
        const Value* kconf = k->find("configuration");
        const Value* sep =
            kconf && kconf->as_object() ? kconf->as_object()->find("separator") : nullptr;
        if (sep != nullptr) {
            const auto* s = sep->as_string();
            if (s == nullptr || s->size() != 1) {
                return tl::unexpected(bad("unsupported chunk key separator"));
            }
            meta.separator = (*s)[0];
        }
    }
    if (const Value* st = o.find("storage_transformers")) {
        if (!st->as_array() || !st->as_array()->empty()) {
            return tl::unexpected(bad("storage transformers are not supported"));
        }
    }
    TW_CHECK(read_v3_codecs(o.find("codecs"), meta));
    const Value* fill = o.find("fill_value");
    if (fill == nullptr) return tl::unexpected(bad("zarr.json has no fill_value"));
    meta.fill_value = *fill;
    TW_TRY(fb, fill_bytes(*fill, meta.data_type));
    meta.fill_bytes = std::move(fb);
    if (const Value* names = o.find("dimension_names"); names && names->as_array()) {
        for (const auto& n : *names->as_array())
            meta.dimension_names.push_back(n.as_string() ? *n.as_string() : std::string());
    }
    if (const Value* attrs = o.find("attributes"); attrs && attrs->as_object()) {
        meta.attributes = *attrs->as_object();
    }
    TW_CHECK(check_meta(meta));
    return meta;
}

core::Result<ArrayMeta> parse_v2_array(std::string_view zarray,
                                       std::optional<std::string_view> zattrs) {
    TW_TRY(doc, parse_text(zarray, ".zarray"));
    const Object& o = *doc.as_object();
    std::int64_t format = 0;
    const Value* f = o.find("zarr_format");
    if (f == nullptr || !f->get_i64(format) || format != 2) {
        return tl::unexpected(bad(".zarray does not declare zarr_format 2"));
    }
    ArrayMeta meta;
    meta.zarr_format = 2;
    meta.key_prefix_c = false;
    meta.separator = '.';
    TW_TRY(shape, extents(o.find("shape"), "shape"));
    meta.shape = std::move(shape);
    TW_TRY(chunks, extents(o.find("chunks"), "chunks"));
    meta.chunks = std::move(chunks);
    const Value* dt = o.find("dtype");
    const std::string* dts = dt ? dt->as_string() : nullptr;
    if (dts == nullptr || dts->size() < 3)
        return tl::unexpected(bad("unsupported or missing dtype"));
    const char order = (*dts)[0];
    const std::string_view code(dts->data() + 1, dts->size() - 1);
    struct V2Type {
        std::string_view code;
        DataType type;
    };
    static constexpr V2Type kV2[] = {{"i1", DataType::Int8},    {"i2", DataType::Int16},
                                     {"i4", DataType::Int32},   {"i8", DataType::Int64},
                                     {"u1", DataType::Uint8},   {"u2", DataType::Uint16},
                                     {"u4", DataType::Uint32},  {"u8", DataType::Uint64},
                                     {"f4", DataType::Float32}, {"f8", DataType::Float64}};
    std::optional<DataType> type;
    for (const auto& t : kV2)
        if (t.code == code) type = t.type;
    if (!type || (order != '<' && order != '>' && order != '|')) {
        return tl::unexpected(bad(fmt::format("unsupported dtype \"{}\"", *dts)));
    }
    meta.data_type = *type;
    meta.big_endian = order == '>';
    const Value* ord = o.find("order");
    if (ord != nullptr && (!ord->as_string() || *ord->as_string() != "C")) {
        return tl::unexpected(bad("only C-order arrays are supported"));
    }
    if (const Value* filters = o.find("filters"); filters && !filters->is_null()) {
        if (!filters->as_array() || !filters->as_array()->empty()) {
            return tl::unexpected(bad("filters are not supported"));
        }
    }
    if (const Value* comp = o.find("compressor"); comp && !comp->is_null()) {
        const Object* c = comp->as_object();
        const Value* id = c ? c->find("id") : nullptr;
        const std::string* ids = id ? id->as_string() : nullptr;
        if (ids == nullptr) return tl::unexpected(bad("a compressor without an id"));
        if (*ids == "gzip")
            meta.compressor = Compressor::Gzip;
        else if (*ids == "zlib")
            meta.compressor = Compressor::Zlib;
        else
            return tl::unexpected(bad(fmt::format("unsupported compressor \"{}\"", *ids)));
        std::int64_t level = 0;
        if (const Value* l = c->find("level"); l && l->get_i64(level)) {
            meta.level = static_cast<int>(level);
        }
    }
    if (const Value* sep = o.find("dimension_separator"); sep && !sep->is_null()) {
        const auto* s = sep->as_string();
        if (s == nullptr || s->size() != 1) {
            return tl::unexpected(bad("unsupported dimension_separator"));
        }
        meta.separator = (*s)[0];
    }
    const Value* fill = o.find("fill_value");
    meta.fill_value = fill ? *fill : Value();
    TW_TRY(fb, fill_bytes(meta.fill_value, meta.data_type));
    meta.fill_bytes = std::move(fb);
    if (zattrs) {
        TW_TRY(attrs, parse_text(*zattrs, ".zattrs"));
        meta.attributes = std::move(*attrs.as_object());
    }
    TW_CHECK(check_meta(meta));
    return meta;
}

} // namespace tarnwhistle::zarr_store
