#include "core/source/local_fs.hpp"

#include <cerrno>
#include <cstring>
#include <dirent.h>

#include "core/source/local_file.hpp"

namespace tarnwhistle::core {

namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

} // namespace

std::string join_path(std::string_view dir, std::string_view name) {
    std::string out(dir);
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

IoResult<FsMetadata> DirEntry::metadata() const {
    if (metadata_) return *metadata_;
    return local_path_metadata(path_);
}

std::shared_ptr<const LocalFs> LocalFs::shared() {
    static const auto instance = std::make_shared<const LocalFs>();
    return instance;
}

IoResult<SourcePtr> LocalFs::open(const std::string& name) const {
    auto file = LocalFile::open(name);
    if (!file) return io_fail(std::move(file).error());
    return SourcePtr(std::move(*file));
}

IoResult<FsMetadata> LocalFs::metadata(const std::string& name) const {
    return local_path_metadata(name);
}

IoResult<std::vector<DirEntry>> LocalFs::read_dir(const std::string& name) const {
    if (name.find('\0') != std::string::npos) return io_fail(embedded_nul_error());
    std::unique_ptr<DIR, DirCloser> dir(::opendir(name.c_str()));
    if (!dir) return io_fail(IoError::from_os(errno));
    std::vector<DirEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return io_fail(IoError::from_os(errno));
            break;
        }
        const std::string_view child = entry->d_name;
        if (child == "." || child == "..") continue;
        entries.push_back(DirEntry::deferred(join_path(name, child)));
    }
    return entries;
}

} // namespace tarnwhistle::core
