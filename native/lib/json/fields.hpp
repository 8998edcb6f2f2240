#pragma once
// Field writers shared by the record writers: each writes one member into the open object of a
// writer (its key, then its value).

#include <optional>
#include <string_view>
#include <vector>

#include "core/extra_map.hpp"
#include "core/json/writer.hpp"
#include "core/plane.hpp"

namespace tarnwhistle::native::json {

using core::json::Writer;

// The member `extra`: the free-form map with its keys in ascending byte order. Callers leave it
// out when the map is empty (write_extra_if_any).
void write_extra(Writer& w, const core::ExtraMap& extra);
inline void write_extra_if_any(Writer& w, const core::ExtraMap& extra) {
    if (!extra.empty()) write_extra(w, extra);
}

// The member `region`: {"x","y","width","height"}, or null when absent (callers leave the member
// out instead).
void write_region(Writer& w, const std::optional<core::Region>& region);

// A 32-bit float in the shortest digits that read back to it as a 32-bit float (0.1f is 0.1),
// in the number form of doubles; null when not finite.
void write_float32(Writer& w, float value);

// A member whose value is a list of words, one per element, in list order.
template <class List, class Name>
void write_word_list(Writer& w, std::string_view key, const List& list, Name name) {
    w.key(key);
    w.begin_array();
    for (const auto& item : list)
        w.value(name(item));
    w.end_array();
}

// A list member of records, left out when empty, each element written by `write_one`.
template <class T, class WriteOne>
void write_list_if_any(Writer& w, std::string_view key, const std::vector<T>& list,
                       WriteOne write_one) {
    if (list.empty()) return;
    w.key(key);
    w.begin_array();
    for (const T& item : list)
        write_one(w, item);
    w.end_array();
}

} // namespace tarnwhistle::native::json
