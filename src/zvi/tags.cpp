#include "zvi/tags.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "core/byte_cursor.hpp"
#include "core/saturating.hpp"
#include "core/text/single_byte.hpp"
#include "core/text/utf16.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::zvi::tags {

namespace {

constexpr std::uint32_t kMaxText = 16 * 1024 * 1024;
constexpr std::size_t kReserve = 4096;

template <class T> std::optional<T> at(std::span<const std::uint8_t> b, std::size_t pos) {
    return core::load<T>(b, pos, core::Endian::Little);
}

} // namespace

std::optional<std::pair<TagValue, std::size_t>> read_variant(std::span<const std::uint8_t> b,
                                                             std::size_t p) {
    const auto code = at<std::uint16_t>(b, p);
    if (!code) return std::nullopt;
    const std::size_t v = p + 2;
    const auto fixed = [&](std::size_t n,
                           TagValue value) -> std::optional<std::pair<TagValue, std::size_t>> {
        return std::pair{std::move(value), v + n};
    };
    switch (*code) {
    case 0:
    case 1:
        return fixed(0, Empty{});
    case 16:
        if (auto x = at<std::int8_t>(b, v)) return fixed(1, std::int64_t{*x});
        return std::nullopt;
    case 17:
        if (auto x = at<std::uint8_t>(b, v)) return fixed(1, std::int64_t{*x});
        return std::nullopt;
    case 2:
        if (auto x = at<std::int16_t>(b, v)) return fixed(2, std::int64_t{*x});
        return std::nullopt;
    case 18:
        if (auto x = at<std::uint16_t>(b, v)) return fixed(2, std::int64_t{*x});
        return std::nullopt;
    case 11:
        if (auto x = at<std::int16_t>(b, v)) return fixed(2, *x != 0);
        return std::nullopt;
    case 3:
    case 10:
    case 22:
        if (auto x = at<std::int32_t>(b, v)) return fixed(4, std::int64_t{*x});
        return std::nullopt;
    case 19:
    case 23:
        if (auto x = at<std::uint32_t>(b, v)) return fixed(4, std::int64_t{*x});
        return std::nullopt;
    case 4:
        if (auto x = at<float>(b, v)) return fixed(4, static_cast<double>(*x));
        return std::nullopt;
    case 5:
        if (auto x = at<double>(b, v)) return fixed(8, *x);
        return std::nullopt;
    case 6:
        if (auto x = at<std::int64_t>(b, v)) return fixed(8, static_cast<double>(*x) / 10'000.0);
        return std::nullopt;
    case 7:
        if (auto x = at<double>(b, v)) return fixed(8, Date{*x});
        return std::nullopt;
    case 20:
        if (auto x = at<std::int64_t>(b, v)) return fixed(8, *x);
        return std::nullopt;
    case 21:
        if (auto x = at<std::uint64_t>(b, v))
            return fixed(8, static_cast<std::int64_t>(std::min<std::uint64_t>(*x, INT64_MAX)));
        return std::nullopt;
    case 9:
    case 13:
    case 14:
        if (v + 16 > b.size()) return std::nullopt;
        return fixed(16, Opaque{});
    case 8:
    case 30:
    case 65:
    case 66:
    case 67:
    case 68:
    case 69:
    case 70: {
        const auto m = at<std::uint32_t>(b, v);
        if (!m || *m > kMaxText || v + 4 + std::size_t{*m} > b.size()) return std::nullopt;
        const auto bytes = b.subspan(v + 4, *m);
        const std::size_t next = p + 6 + *m;
        if (*code == 8) return std::pair{TagValue(core::text::decode_utf16z(bytes)), next};
        if (*code == 30) {
            const auto nul = std::find(bytes.begin(), bytes.end(), 0);
            return std::pair{TagValue(core::text::latin1_to_string(
                                 bytes.first(static_cast<std::size_t>(nul - bytes.begin())))),
                             next};
        }
        return std::pair{TagValue(Blob{*m}), next};
    }
    default:
        return std::nullopt;
    }
}

std::optional<std::int64_t> integer_of(const TagValue& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (const auto* f = std::get_if<double>(&v); f && std::isfinite(*f) && std::trunc(*f) == *f)
        return core::saturating_cast<std::int64_t>(*f);
    return std::nullopt;
}

std::optional<double> number_of(const TagValue& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* f = std::get_if<double>(&v)) return *f;
    if (const auto* d = std::get_if<Date>(&v)) return d->days;
    return std::nullopt;
}

std::optional<TagSet> parse_tags(std::span<const std::uint8_t> b) {
    auto header = read_variant(b, 0);
    if (!header) return std::nullopt;
    const auto h = integer_of(header->first);
    if (!h) return std::nullopt;
    auto count = read_variant(b, header->second);
    if (!count) return std::nullopt;
    const auto n = integer_of(count->first);
    if (!n || *n < 0) return std::nullopt;
    TagSet set;
    set.header = *h;
    set.entries.reserve(static_cast<std::size_t>(std::min<std::int64_t>(*n, kReserve)));
    std::size_t pos = count->second;
    for (std::int64_t k = 0; k < *n; ++k) {
        auto value = read_variant(b, pos);
        if (!value) break;
        auto id = read_variant(b, value->second);
        if (!id) break;
        const auto id_value = integer_of(id->first);
        if (!id_value) break;
        auto attribute = read_variant(b, id->second);
        if (!attribute) break;
        const std::uint32_t tag_id = *id_value < 0 || *id_value >= 4'294'967'295
                                         ? 4'294'967'295u
                                         : static_cast<std::uint32_t>(*id_value);
        set.entries.push_back(
            {std::move(value->first), tag_id, integer_of(attribute->first).value_or(0)});
        pos = attribute->second;
    }
    set.unread = *n - static_cast<std::int64_t>(set.entries.size());
    return set;
}

const Tag* first(const TagSet& set, std::uint32_t id) {
    for (const Tag& t : set.entries)
        if (t.id == id) return &t;
    return nullptr;
}

std::optional<std::int64_t> tag_integer(const TagSet& set, std::uint32_t id) {
    const Tag* t = first(set, id);
    return t ? integer_of(t->value) : std::nullopt;
}

std::optional<double> tag_number(const TagSet& set, std::uint32_t id) {
    const Tag* t = first(set, id);
    return t ? number_of(t->value) : std::nullopt;
}

std::optional<std::string> tag_text(const TagSet& set, std::uint32_t id) {
    const Tag* t = first(set, id);
    const auto* s = t ? std::get_if<std::string>(&t->value) : nullptr;
    if (!s) return std::nullopt;
    const auto trimmed = core::text::trim_white_space(*s);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string> tag_text_as_stored(const TagSet& set, std::uint32_t id) {
    const Tag* t = first(set, id);
    const auto* s = t ? std::get_if<std::string>(&t->value) : nullptr;
    if (!s || core::text::trim_white_space(*s).empty()) return std::nullopt;
    return *s;
}

core::json::Value tags_json(const TagSet& set) {
    std::map<std::uint32_t, const Tag*> by_id;
    for (const Tag& t : set.entries)
        by_id.emplace(t.id, &t);
    core::json::Object o;
    for (const auto& [id, tag] : by_id) {
        core::json::Value v = std::visit(
            [](const auto& x) -> core::json::Value {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, bool> ||
                              std::is_same_v<T, std::string>)
                    return core::json::Value(x);
                else if constexpr (std::is_same_v<T, double>)
                    return std::isfinite(x) ? core::json::Value(x) : core::json::Value(nullptr);
                else if constexpr (std::is_same_v<T, Date>)
                    return std::isfinite(x.days) ? core::json::Value(x.days)
                                                 : core::json::Value(nullptr);
                else if constexpr (std::is_same_v<T, Blob>) {
                    core::json::Object b;
                    b.push_back("bytes", core::json::Value(x.bytes));
                    return core::json::Value(std::move(b));
                } else
                    return core::json::Value(nullptr);
            },
            tag->value);
        o.push_back(std::to_string(id), std::move(v));
    }
    return core::json::Value(std::move(o));
}

} // namespace tarnwhistle::zvi::tags
