#pragma once
// A streaming JSON writer that appends compact text straight into a string, without a tree.
//
// Layout: no whitespace between tokens. Strings escape only the quote, the backslash and bytes
// below 0x20 (\b \t \n \f \r, else \u00xx in lower-case hex); '/', 0x7F and non-ASCII bytes are
// written as they are. Floats use their shortest round-trip digits: plain notation with a fraction
// for decimal exponents -5..15 (3.0, 0.00001), else scientific with a signed exponent (1e+16,
// 1.5e-7); NaN and infinities are written null.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/value.hpp"

namespace tarnwhistle::core::json {

// The pieces of the writer, for callers that build text by hand.
void append_string(std::string& out, std::string_view text); // quoted and escaped
void append_double(std::string& out, double value);          // "null" when not finite
void append_int(std::string& out, std::int64_t value);
void append_uint(std::string& out, std::uint64_t value);

class Writer {
public:
    explicit Writer(std::string& out) : out_(&out) {}

    std::string& text() { return *out_; }

    // Containers. Each open object or array keeps a flag saying whether a member or element has
    // been written yet; a separating comma goes before every one but the first.
    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    // The key of the next member of the open object; the value written next belongs to it.
    void key(std::string_view name);

    // A value: an array element, the value of the member whose key was just written, or the whole
    // text.
    void null();
    void value(bool b);
    template <std::signed_integral T> void value(T i) {
        before_value();
        append_int(*out_, i);
    }
    template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>) void value(T u) {
        before_value();
        append_uint(*out_, u);
    }
    void value(double d);
    void value(std::string_view s);
    void value(const std::string& s) { value(std::string_view(s)); }
    void value(const char* s) { value(std::string_view(s)); }
    // A pair: the two-element array [low, high].
    void value(const std::pair<double, double>& p);
    // A free value: object members in insertion order, integers as integers.
    void value(const Value& v);
    void value(const Object& object);
    // A sorted map: members in ascending byte order of the keys.
    void value(const SortedMap& map);
    // An object's members in ascending byte order of their keys, whatever their stored order.
    void sorted_object(const Object& object);

    template <class T> void value(const std::vector<T>& list) {
        begin_array();
        for (const auto& x : list)
            value(x);
        end_array();
    }

    // A member: key and value.
    template <class T> void field(std::string_view name, const T& v) {
        key(name);
        value(v);
    }
    void null_field(std::string_view name) {
        key(name);
        null();
    }
    // A member left out entirely when its value is absent.
    template <class T> void optional_field(std::string_view name, const std::optional<T>& v) {
        if (v) field(name, *v);
    }
    // A member written as null when its value is absent.
    template <class T> void nullable_field(std::string_view name, const std::optional<T>& v) {
        key(name);
        if (v)
            value(*v);
        else
            null();
    }
    // A list or map member left out when it has no element.
    template <class Container> void nonempty_field(std::string_view name, const Container& c) {
        if (!c.empty()) field(name, c);
    }

    // Nesting depth of open containers (0 when the text is complete).
    std::size_t depth() const { return depth_; }

private:
    void open(char c);
    void close(char c);
    void before_value() {
        if (after_key_)
            after_key_ = false;
        else
            separate();
    }
    // A comma unless this is the first member or element of the open container.
    void separate() {
        if (depth_ == 0) return;
        const std::size_t level = depth_ - 1;
        if (level >= kInlineLevels) return separate_deep();
        std::uint64_t& word = inline_flags_[level / 64];
        const std::uint64_t bit = std::uint64_t{1} << (level % 64);
        if (word & bit)
            out_->push_back(',');
        else
            word |= bit;
    }
    void separate_deep();

    static constexpr std::size_t kInlineLevels = 128;

    std::string* out_;
    std::size_t depth_ = 0;
    bool after_key_ = false;
    // Bit i is set once the container at level i holds something: the first levels without
    // allocation, the rest on the heap.
    std::uint64_t inline_flags_[kInlineLevels / 64] = {};
    std::vector<bool> deep_flags_;
};

// The compact text of a value.
std::string to_text(const Value& v);
void append_value(std::string& out, const Value& v);

} // namespace tarnwhistle::core::json
