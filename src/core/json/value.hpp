#pragma once
// A JSON value tree: null, booleans, 64-bit integers kept apart from floats, strings, arrays and
// objects that keep the order in which their members were inserted.

#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarnwhistle::core::json {

class Value;
struct Member;
using Array = std::vector<Value>;

// Ascending order of the keys' bytes, each byte taken as unsigned: "B" < "a" < "ab" < "\xC3\xA9".
struct KeyLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return key_less(a, b); }
    static bool key_less(std::string_view a, std::string_view b);
};
inline bool key_less(std::string_view a, std::string_view b) {
    return KeyLess::key_less(a, b);
}

// An object's members in insertion order. Lookups are linear: objects written by this system are
// small, and the reader checks duplicate keys of large objects with its own index.
class Object {
public:
    using iterator = std::vector<Member>::iterator;
    using const_iterator = std::vector<Member>::const_iterator;

    // Out of line: Member is not complete yet where Value holds an Object.
    Object();
    ~Object();
    Object(const Object&);
    Object(Object&&) noexcept;
    Object& operator=(const Object&);
    Object& operator=(Object&&) noexcept;

    std::size_t size() const;
    bool empty() const;
    void reserve(std::size_t n);
    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;
    const Member& operator[](std::size_t i) const;
    Member& operator[](std::size_t i);

    // The value of the member named `key`, or null when there is none.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    // Replaces the value of an existing member in place, or appends a new member last.
    Value& set(std::string key, Value value);
    // Appends without looking for an existing member; the caller knows the key is new.
    Value& push_back(std::string key, Value value);
    // Removes the member named `key` by moving the last member into its place (the order of the
    // other members changes: callers rely on exactly this order). Returns whether one was removed.
    bool erase(std::string_view key);

    // Reorders the members in ascending byte order of their keys (stable for equal keys).
    void sort_by_key();

    friend bool operator==(const Object& a, const Object& b);

private:
    std::vector<Member> members_;
};

// A map keyed by text whose keys iterate in ascending unsigned byte order: the form of `extra`,
// parameter and evidence maps.
using SortedMap = std::map<std::string, Value, KeyLess>;

enum class ValueKind : std::uint8_t { Null, Bool, Int, UInt, Float, String, Array, Object };

class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    template <std::signed_integral T> Value(T i) : v_(static_cast<std::int64_t>(i)) {}
    template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>) Value(T u) : v_(static_cast<std::uint64_t>(u)) {}
    Value(double d) : v_(d) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Object o) : v_(std::move(o)) {}

    ValueKind kind() const { return static_cast<ValueKind>(v_.index()); }
    bool is_null() const { return kind() == ValueKind::Null; }
    bool is_integer() const { return kind() == ValueKind::Int || kind() == ValueKind::UInt; }
    bool is_number() const { return is_integer() || kind() == ValueKind::Float; }

    // Each accessor answers null when the value is of another kind.
    const bool* as_bool() const { return std::get_if<bool>(&v_); }
    const std::int64_t* as_int() const { return std::get_if<std::int64_t>(&v_); }
    const std::uint64_t* as_uint() const { return std::get_if<std::uint64_t>(&v_); }
    const double* as_float() const { return std::get_if<double>(&v_); }
    const std::string* as_string() const { return std::get_if<std::string>(&v_); }
    std::string* as_string() { return std::get_if<std::string>(&v_); }
    const Array* as_array() const { return std::get_if<Array>(&v_); }
    Array* as_array() { return std::get_if<Array>(&v_); }
    const Object* as_object() const { return std::get_if<Object>(&v_); }
    Object* as_object() { return std::get_if<Object>(&v_); }

    // An integer of either kind that fits the asked type; false for floats, even whole ones.
    bool get_u64(std::uint64_t& out) const;
    bool get_i64(std::int64_t& out) const;
    // Any number as a double (integers beyond 2^53 are rounded).
    bool get_f64(double& out) const;

    // Integers compare by value whatever their kind; an integer never equals a float.
    friend bool operator==(const Value& a, const Value& b);

private:
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array,
                 Object>
        v_;
};

struct Member {
    std::string key;
    Value value;
};

// Defined here, where Member is complete.
inline std::size_t Object::size() const {
    return members_.size();
}
inline bool Object::empty() const {
    return members_.empty();
}
inline void Object::reserve(std::size_t n) {
    members_.reserve(n);
}
inline Object::iterator Object::begin() {
    return members_.begin();
}
inline Object::iterator Object::end() {
    return members_.end();
}
inline Object::const_iterator Object::begin() const {
    return members_.begin();
}
inline Object::const_iterator Object::end() const {
    return members_.end();
}
inline const Member& Object::operator[](std::size_t i) const {
    return members_[i];
}
inline Member& Object::operator[](std::size_t i) {
    return members_[i];
}

} // namespace tarnwhistle::core::json
