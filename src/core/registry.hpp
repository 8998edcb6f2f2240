#pragma once
// The formats in registry order with the strict flag, and the process-wide index of format
// specs that adding a format fills.
//
// A registry is a plain value built by its caller for each call that needs one; its order is the
// tie-break order of detection. The FormatSpec index is the only registry state that outlives a call.

#include <optional>
#include <string_view>
#include <vector>

#include "core/format.hpp"

namespace tarnwhistle::core::registry {

class FormatRegistry {
public:
    // An empty registry with the process-wide strict setting.
    static FormatRegistry create();
    explicit FormatRegistry(bool strict) : strict_(strict) {}

    // The registry with the format added at the end; its spec, if any, replaces the index entry
    // of the same id.
    FormatRegistry with_format(FormatPtr format) &&;

    const std::vector<FormatPtr>& formats() const { return formats_; }
    bool strict() const { return strict_; }

private:
    std::vector<FormatPtr> formats_;
    bool strict_ = false;
};

// The FormatSpec recorded under a format id, looked up under the index's read lock.
std::optional<FormatSpec> descriptor_by_id(std::string_view id);

} // namespace tarnwhistle::core::registry

namespace tarnwhistle::core {
using registry::FormatRegistry;
} // namespace tarnwhistle::core
