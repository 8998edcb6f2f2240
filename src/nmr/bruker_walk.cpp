#include "nmr/bruker_walk.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <sys/stat.h>

#include "core/checked_math.hpp"

namespace tarnwhistle::nmr::bruker {
namespace {

struct Node {
    bool is_dir = false;
    std::uint64_t size = 0;
    std::string identity{}; // device and inode, or the path off the local disk
};

class Walker {
public:
    Walker(const core::Fs& fs, const std::string& root) : fs_(fs) {
        if (fs.is_local()) {
            std::error_code ec;
            const auto canonical = std::filesystem::canonical(root, ec);
            if (!ec) root_canonical_ = canonical.string();
        }
    }

    void walk(const std::string& dir, const std::string& relative, std::uint32_t depth) {
        auto listing = fs_.read_dir(dir);
        if (!listing) return;
        std::vector<std::pair<std::string, const core::DirEntry*>> entries;
        for (const auto& entry : *listing)
            entries.emplace_back(std::string(base_name(entry.path())), &entry);
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [name, entry] : entries) {
            if (++met_ > kMaxWalkEntries) {
                result.truncated = true;
                return;
            }
            const auto node = inspect(*entry);
            if (!node) continue;
            const std::string path = relative.empty() ? name : relative + "/" + name;
            if (node->is_dir) {
                if (depth <= kMaxWalkDepth && visited_.insert(node->identity).second)
                    walk(entry->path(), path, depth + 1);
                continue;
            }
            result.total_bytes = core::saturating_add(result.total_bytes, node->size);
            if (result.files.size() < kMaxListedFiles) {
                result.files.push_back({path, node->size});
            } else {
                result.truncated = true;
            }
        }
    }

    void mark_root(const std::string& root) {
        if (auto node = inspect_path(root)) visited_.insert(node->identity);
    }

    WalkResult result;

private:
    std::optional<Node> inspect(const core::DirEntry& entry) const {
        if (fs_.is_local()) return inspect_path(entry.path());
        auto meta = entry.metadata();
        if (!meta) return Node{false, 0, entry.path()};
        return Node{meta->is_dir, meta->is_dir ? 0 : meta->len, entry.path()};
    }

    // On the local disk a link counts only when its target stays inside the experiment's tree;
    // a file whose status cannot be had is listed with size 0.
    std::optional<Node> inspect_path(const std::string& path) const {
        if (!fs_.is_local()) return Node{true, 0, path};
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return Node{false, 0, path};
        if (S_ISLNK(st.st_mode)) {
            std::error_code ec;
            const auto target = std::filesystem::canonical(path, ec).string();
            if (ec || root_canonical_.empty() || !inside_root(target)) return std::nullopt;
            if (::stat(path.c_str(), &st) != 0) return std::nullopt;
        }
        const std::string identity = std::to_string(static_cast<std::uint64_t>(st.st_dev)) + ":" +
                                     std::to_string(static_cast<std::uint64_t>(st.st_ino));
        if (S_ISDIR(st.st_mode)) return Node{true, 0, identity};
        return Node{false, S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0,
                    identity};
    }

    bool inside_root(const std::string& target) const {
        return target == root_canonical_ ||
               (target.size() > root_canonical_.size() &&
                target.compare(0, root_canonical_.size(), root_canonical_) == 0 &&
                target[root_canonical_.size()] == '/');
    }

    const core::Fs& fs_;
    std::string root_canonical_{};
    std::set<std::string> visited_{};
    std::size_t met_ = 0;
};

} // namespace

WalkResult walk_experiment_files(const core::Fs& fs, const std::string& root) {
    Walker walker(fs, root);
    walker.mark_root(root);
    walker.walk(root, "", 0);
    return std::move(walker.result);
}

} // namespace tarnwhistle::nmr::bruker
