#include "core/registry.hpp"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "core/strict_setting.hpp"

namespace tarnwhistle::core::registry {

namespace {
struct SpecIndex {
    std::shared_mutex lock;
    std::map<std::string, FormatSpec, std::less<>> specs;
};

// Never destroyed, so lookups stay valid during static destruction at exit.
SpecIndex& spec_index() {
    static SpecIndex* index = new SpecIndex;
    return *index;
}
} // namespace

FormatRegistry FormatRegistry::create() {
    return FormatRegistry(assurance::strict_enabled());
}

FormatRegistry FormatRegistry::with_format(FormatPtr format) && {
    if (format) {
        if (const FormatSpec* spec = format->spec()) {
            SpecIndex& index = spec_index();
            std::unique_lock guard(index.lock);
            index.specs.insert_or_assign(std::string(spec->id), *spec);
        }
        formats_.push_back(std::move(format));
    }
    return std::move(*this);
}

std::optional<FormatSpec> descriptor_by_id(std::string_view id) {
    SpecIndex& index = spec_index();
    std::shared_lock guard(index.lock);
    auto it = index.specs.find(id);
    if (it == index.specs.end()) return std::nullopt;
    return it->second;
}

} // namespace tarnwhistle::core::registry
