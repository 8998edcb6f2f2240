#include "qpcr/content_cache.hpp"

#include <sys/stat.h>

#include <functional>
#include <mutex>
#include <unordered_map>

#include "qpcr/dataset.hpp"

namespace tarnwhistle::qpcr::dataset {

namespace {

struct IdentityHash {
    std::size_t operator()(const FileIdentity& id) const {
        std::size_t h = std::hash<std::uint64_t>{}(id.device);
        const auto mix = [&](std::uint64_t v) {
            h ^= std::hash<std::uint64_t>{}(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        };
        mix(id.inode);
        mix(id.size);
        mix(static_cast<std::uint64_t>(id.modified_s));
        mix(static_cast<std::uint64_t>(id.modified_ns));
        mix(std::hash<std::string_view>{}(id.format));
        return h;
    }
};

struct Cache {
    std::mutex mutex;
    std::unordered_map<FileIdentity, std::weak_ptr<const QpcrContent>, IdentityHash> entries;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

} // namespace

std::optional<FileIdentity> file_identity(const core::OpenRequest& request,
                                          std::string_view format) {
    if (!request.fs || !request.fs->is_local()) return std::nullopt;
    struct stat st {};
    if (::stat(request.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    FileIdentity id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::uint64_t>(st.st_size);
    id.modified_s = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    id.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    id.format = format;
    return id;
}

std::shared_ptr<const QpcrContent> shared_content(const FileIdentity& identity) {
    auto& c = cache();
    std::lock_guard lock(c.mutex);
    const auto found = c.entries.find(identity);
    if (found == c.entries.end()) return nullptr;
    return found->second.lock();
}

void share_content(const FileIdentity& identity,
                   const std::shared_ptr<const QpcrContent>& content) {
    auto& c = cache();
    std::lock_guard lock(c.mutex);
    std::erase_if(c.entries, [](const auto& entry) { return entry.second.expired(); });
    c.entries[identity] = content;
}

} // namespace tarnwhistle::qpcr::dataset
