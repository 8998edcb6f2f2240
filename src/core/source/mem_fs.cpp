#include "core/source/mem_fs.hpp"

#include <fmt/format.h>

#include "core/source/local_fs.hpp"
#include "core/source/path_parts.hpp"

namespace tarnwhistle::core {

namespace {

// The components of a normalised path; a leading "/" is the component "/".
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    if (!path.empty() && path.front() == '/') {
        out.push_back(path.substr(0, 1));
        i = 1;
    }
    while (i < path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        if (j > i) out.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// The components of `key` after `prefix` when `prefix` is a leading run of them, else nothing.
std::optional<std::vector<std::string_view>>
remainder_after(std::string_view key, const std::vector<std::string_view>& prefix) {
    auto parts = components(key);
    if (parts.size() < prefix.size()) return std::nullopt;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (parts[i] != prefix[i]) return std::nullopt;
    parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(prefix.size()));
    return parts;
}

IoError not_provided(IoErrorKind kind, std::string_view name) {
    return IoError::with_message(kind, fmt::format("{} was not provided", name));
}

} // namespace

bool PathComponentLess::operator()(std::string_view a, std::string_view b) const {
    const auto ca = components(a);
    const auto cb = components(b);
    const std::size_t n = std::min(ca.size(), cb.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (const int c = ca[i].compare(cb[i]); c != 0) return c < 0;
    }
    return ca.size() < cb.size();
}

namespace source {

std::string normalize_path(std::string_view name) {
    const bool rooted = !name.empty() && name.front() == '/';
    std::vector<std::string_view> kept;
    for (const auto part : path_parts(name)) {
        if (part == ".." && !kept.empty()) {
            kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    std::string out = rooted ? "/" : "";
    for (std::size_t k = 0; k < kept.size(); ++k) {
        if (k > 0) out += '/';
        out += kept[k];
    }
    return out;
}

OpenRequest single_file_request(std::string_view name, SourcePtr source) {
    std::string path = normalize_path(name);
    std::map<std::string, SourcePtr> files{{path, std::move(source)}};
    return OpenRequest{std::move(path), std::make_shared<const MemFs>(files)};
}

} // namespace source

MemFs::MemFs(const std::map<std::string, SourcePtr>& files) {
    for (const auto& [name, source] : files)
        files_.insert_or_assign(source::normalize_path(name), source);
}

std::string MemFs::describe() const {
    std::string names;
    for (const auto& [name, source] : files_) {
        if (!names.empty()) names += ", ";
        names += fmt::format("{:?}", name);
    }
    return fmt::format("MemFs {{ files: [{}] }}", names);
}

bool MemFs::is_dir_prefix(std::string_view key) const {
    const auto prefix = components(key);
    for (const auto& [name, source] : files_) {
        auto rest = remainder_after(name, prefix);
        if (rest && !rest->empty()) return true;
    }
    return false;
}

IoResult<SourcePtr> MemFs::open(const std::string& name) const {
    const std::string key = source::normalize_path(name);
    if (auto it = files_.find(key); it != files_.end()) return it->second;
    return io_fail(
        not_provided(is_dir_prefix(key) ? IoErrorKind::IsADirectory : IoErrorKind::NotFound, name));
}

IoResult<FsMetadata> MemFs::metadata(const std::string& name) const {
    const std::string key = source::normalize_path(name);
    if (auto it = files_.find(key); it != files_.end()) {
        auto len = it->second->len();
        if (!len) return io_fail(std::move(len).error());
        return FsMetadata{std::nullopt, *len, false};
    }
    if (key.empty() || is_dir_prefix(key)) return FsMetadata{std::nullopt, 0, true};
    return io_fail(not_provided(IoErrorKind::NotFound, name));
}

IoResult<std::vector<DirEntry>> MemFs::read_dir(const std::string& name) const {
    const std::string key = source::normalize_path(name);
    if (files_.count(key) != 0)
        return io_fail(
            IoError::with_message(IoErrorKind::NotADirectory, fmt::format("{} is a file", name)));
    const auto prefix = components(key);
    std::map<std::string, FsMetadata> children;
    for (const auto& [file, source] : files_) {
        auto rest = remainder_after(file, prefix);
        if (!rest || rest->empty()) continue;
        FsMetadata m;
        if (rest->size() == 1) {
            auto len = source->len();
            m.len = len ? *len : 0;
        } else {
            m.is_dir = true;
        }
        children.insert_or_assign(std::string((*rest)[0]), m);
    }
    if (children.empty() && !key.empty()) return io_fail(not_provided(IoErrorKind::NotFound, name));
    std::vector<DirEntry> entries;
    entries.reserve(children.size());
    for (const auto& [child, m] : children)
        entries.push_back(DirEntry::known(join_path(name, child), m));
    return entries;
}

} // namespace tarnwhistle::core
