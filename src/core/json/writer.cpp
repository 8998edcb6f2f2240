#include "core/json/writer.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/number_text.hpp"

namespace tarnwhistle::core::json {
namespace {

// For each byte: 0 when written as is, else the letter after the backslash ('u' for \u00xx).
constexpr std::array<char, 256> make_escape_table() {
    std::array<char, 256> t{};
    for (int c = 0; c < 0x20; ++c)
        t[static_cast<std::size_t>(c)] = 'u';
    t['"'] = '"';
    t['\\'] = '\\';
    t['\b'] = 'b';
    t['\t'] = 't';
    t['\n'] = 'n';
    t['\f'] = 'f';
    t['\r'] = 'r';
    return t;
}
constexpr std::array<char, 256> kEscape = make_escape_table();

// Decimal exponents written in plain notation; the others are written in scientific notation.
constexpr int kPlainMinExponent = -5;
constexpr int kPlainMaxExponent = 15;

// Formats a finite double into buf (at least 64 bytes) and answers its length. Digits are moved
// in fixed blocks of 20 bytes (a library call per number would cost more than the copy).
std::size_t format_double(char* buf, double value) {
    const ShortestDecimal d = shortest_decimal(value);
    char digits[40] = {};
    std::memcpy(digits, d.digits, sizeof d.digits);
    char* p = buf;
    if (d.negative) *p++ = '-';
    const int n = d.digit_count;
    const int e = d.exponent;
    const auto copy = [&p, &digits](int from, int count) {
        std::memcpy(p, digits + from, 20);
        p += count;
    };
    if (e >= kPlainMinExponent && e <= kPlainMaxExponent) {
        if (e < 0) {
            std::memcpy(p, "0.00000", 8);
            p += 1 - e;
            copy(0, n);
        } else if (n <= e + 1) {
            copy(0, n);
            std::memcpy(p, "0000000000000000", 16);
            p += e + 1 - n;
            *p++ = '.';
            *p++ = '0';
        } else {
            copy(0, e + 1);
            *p++ = '.';
            copy(e + 1, n - e - 1);
        }
    } else {
        *p++ = digits[0];
        if (n > 1) {
            *p++ = '.';
            copy(1, n - 1);
        }
        *p++ = 'e';
        *p++ = e < 0 ? '-' : '+';
        p = std::to_chars(p, p + 4, e < 0 ? -e : e).ptr;
    }
    return static_cast<std::size_t>(p - buf);
}

} // namespace

void append_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    const char* p = text.data();
    const char* const end = p + text.size();
    const char* run = p;
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        const char e = kEscape[c];
        if (e == 0) continue;
        out.append(run, p);
        run = p + 1;
        if (e == 'u') {
            const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            out.append(u, sizeof u);
        } else {
            const char s[2] = {'\\', e};
            out.append(s, sizeof s);
        }
    }
    out.append(run, end);
    out.push_back('"');
}

void append_double(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    char buf[64];
    // Whole values below 2^53 are exact integers whose shortest digits are their own, and they
    // stay in plain notation: write them without the general digit search.
    if (value == std::trunc(value) && std::fabs(value) < 0x1p53 && value != 0.0) {
        char* p = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(value)).ptr;
        *p++ = '.';
        *p++ = '0';
        out.append(buf, p);
        return;
    }
    out.append(buf, format_double(buf, value));
}

void append_int(std::string& out, std::int64_t value) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void append_uint(std::string& out, std::uint64_t value) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void Writer::separate_deep() {
    const std::size_t i = depth_ - 1 - kInlineLevels;
    if (deep_flags_[i])
        out_->push_back(',');
    else
        deep_flags_[i] = true;
}

void Writer::open(char c) {
    before_value();
    out_->push_back(c);
    const std::size_t level = depth_++;
    if (level < 128)
        inline_flags_[level / 64] &= ~(std::uint64_t{1} << (level % 64));
    else if (level - 128 < deep_flags_.size())
        deep_flags_[level - 128] = false;
    else
        deep_flags_.push_back(false);
}

void Writer::close(char c) {
    assert(depth_ > 0 && !after_key_);
    out_->push_back(c);
    --depth_;
}

void Writer::key(std::string_view name) {
    assert(depth_ > 0 && !after_key_);
    separate();
    append_string(*out_, name);
    out_->push_back(':');
    after_key_ = true;
}

void Writer::null() {
    before_value();
    out_->append("null");
}

void Writer::value(bool b) {
    before_value();
    out_->append(b ? "true" : "false");
}

void Writer::value(double d) {
    before_value();
    append_double(*out_, d);
}

void Writer::value(std::string_view s) {
    before_value();
    append_string(*out_, s);
}

void Writer::value(const std::pair<double, double>& p) {
    begin_array();
    value(p.first);
    value(p.second);
    end_array();
}

void Writer::value(const Value& v) {
    switch (v.kind()) {
    case ValueKind::Null:
        null();
        return;
    case ValueKind::Bool:
        value(*v.as_bool());
        return;
    case ValueKind::Int:
        value(*v.as_int());
        return;
    case ValueKind::UInt:
        value(*v.as_uint());
        return;
    case ValueKind::Float:
        value(*v.as_float());
        return;
    case ValueKind::String:
        value(std::string_view(*v.as_string()));
        return;
    case ValueKind::Array:
        value(*v.as_array());
        return;
    case ValueKind::Object:
        value(*v.as_object());
        return;
    }
}

void Writer::value(const Object& object) {
    begin_object();
    for (const Member& m : object)
        field(m.key, m.value);
    end_object();
}

void Writer::value(const SortedMap& map) {
    begin_object();
    for (const auto& [k, v] : map)
        field(k, v);
    end_object();
}

void Writer::sorted_object(const Object& object) {
    std::vector<const Member*> order;
    order.reserve(object.size());
    for (const Member& m : object)
        order.push_back(&m);
    std::stable_sort(order.begin(), order.end(),
                     [](const Member* a, const Member* b) { return key_less(a->key, b->key); });
    begin_object();
    for (const Member* m : order)
        field(m->key, m->value);
    end_object();
}

void append_value(std::string& out, const Value& v) {
    Writer w(out);
    w.value(v);
}

std::string to_text(const Value& v) {
    std::string out;
    append_value(out, v);
    return out;
}

} // namespace tarnwhistle::core::json
