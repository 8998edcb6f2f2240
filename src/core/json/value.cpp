#include "core/json/value.hpp"

#include <algorithm>
#include <cstring>

namespace tarnwhistle::core::json {

bool KeyLess::key_less(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n); // memcmp compares unsigned bytes
    return c != 0 ? c < 0 : a.size() < b.size();
}

Object::Object() = default;
Object::~Object() = default;
Object::Object(const Object&) = default;
Object::Object(Object&&) noexcept = default;
Object& Object::operator=(const Object&) = default;
Object& Object::operator=(Object&&) noexcept = default;

const Value* Object::find(std::string_view key) const {
    for (const Member& m : members_)
        if (m.key == key) return &m.value;
    return nullptr;
}

Value* Object::find(std::string_view key) {
    for (Member& m : members_)
        if (m.key == key) return &m.value;
    return nullptr;
}

Value& Object::set(std::string key, Value value) {
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return *existing;
    }
    return push_back(std::move(key), std::move(value));
}

Value& Object::push_back(std::string key, Value value) {
    members_.push_back(Member{std::move(key), std::move(value)});
    return members_.back().value;
}

bool Object::erase(std::string_view key) {
    for (std::size_t i = 0; i < members_.size(); ++i) {
        if (members_[i].key != key) continue;
        if (i + 1 != members_.size()) members_[i] = std::move(members_.back());
        members_.pop_back();
        return true;
    }
    return false;
}

void Object::sort_by_key() {
    std::stable_sort(members_.begin(), members_.end(),
                     [](const Member& a, const Member& b) { return key_less(a.key, b.key); });
}

bool operator==(const Object& a, const Object& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].key != b[i].key || !(a[i].value == b[i].value)) return false;
    return true;
}

bool Value::get_u64(std::uint64_t& out) const {
    if (const auto* u = as_uint()) {
        out = *u;
        return true;
    }
    if (const auto* i = as_int(); i && *i >= 0) {
        out = static_cast<std::uint64_t>(*i);
        return true;
    }
    return false;
}

bool Value::get_i64(std::int64_t& out) const {
    if (const auto* i = as_int()) {
        out = *i;
        return true;
    }
    if (const auto* u = as_uint(); u && *u <= static_cast<std::uint64_t>(INT64_MAX)) {
        out = static_cast<std::int64_t>(*u);
        return true;
    }
    return false;
}

bool Value::get_f64(double& out) const {
    if (const auto* f = as_float())
        out = *f;
    else if (const auto* i = as_int())
        out = static_cast<double>(*i);
    else if (const auto* u = as_uint())
        out = static_cast<double>(*u);
    else
        return false;
    return true;
}

bool operator==(const Value& a, const Value& b) {
    if (a.is_integer() && b.is_integer()) {
        std::int64_t ai = 0;
        std::int64_t bi = 0;
        const bool a_signed = a.get_i64(ai);
        const bool b_signed = b.get_i64(bi);
        if (a_signed != b_signed) return false; // one is above INT64_MAX, the other is not
        if (a_signed) return ai == bi;
        return *a.as_uint() == *b.as_uint();
    }
    return a.v_ == b.v_;
}

} // namespace tarnwhistle::core::json
