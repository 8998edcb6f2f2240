#include "ometiff/format_id.hpp"

#include <mutex>
#include <set>
#include <string>

namespace tarnwhistle::ometiff {

std::string_view lasting_format_id(std::string_view id) {
    // Format ids are a short fixed list, so the set stays small; its nodes never move.
    static std::mutex mutex;
    static std::set<std::string, std::less<>> ids;
    std::lock_guard lock(mutex);
    auto it = ids.find(id);
    if (it == ids.end()) it = ids.emplace(id).first;
    return *it;
}

} // namespace tarnwhistle::ometiff
