#include "core/info/null_at_path.hpp"

namespace tarnwhistle::core::info {
namespace {

using Segments = std::vector<FieldPathSegment>;

std::uint64_t set_null(json::Value& v) {
    if (v.is_null()) return 0;
    v = json::Value();
    return 1;
}

std::uint64_t walk(json::Value& current, const Segments& path, std::size_t at) {
    json::Object* object = current.as_object();
    if (!object) return 0;
    const FieldPathSegment& segment = path[at];
    json::Value* member = object->find(segment.key);
    if (!member) return 0;
    const bool last = at + 1 == path.size();
    switch (segment.selector) {
    case SegmentSelector::Whole:
        return last ? set_null(*member) : walk(*member, path, at + 1);
    case SegmentSelector::OneElement: {
        json::Array* array = member->as_array();
        if (!array || segment.index >= array->size()) return 0;
        json::Value& element = (*array)[static_cast<std::size_t>(segment.index)];
        return last ? set_null(element) : walk(element, path, at + 1);
    }
    case SegmentSelector::EveryElement: {
        json::Array* array = member->as_array();
        if (!array) return 0;
        std::uint64_t changed = 0;
        for (json::Value& element : *array)
            changed += last ? set_null(element) : walk(element, path, at + 1);
        return changed;
    }
    }
    return 0;
}

} // namespace

std::uint64_t null_at_path(json::Value& tree, const std::vector<FieldPathSegment>& path) {
    if (path.empty()) return 0;
    return walk(tree, path, 0);
}

} // namespace tarnwhistle::core::info
