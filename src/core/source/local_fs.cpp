#include "core/source/local_fs.hpp"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "core/source/local_file.hpp"

namespace tarnwhistle::core {

namespace {

IoResult<FsMetadata> local_metadata(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return io_fail(IoError::from_os(errno));
    FsMetadata m;
    m.len = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
    m.is_dir = S_ISDIR(st.st_mode);
    if (st.st_mtim.tv_nsec >= 0 && st.st_mtim.tv_nsec <= 999'999'999)
        m.modified = FsTime{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                            static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
    return m;
}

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
    return local_metadata(path_);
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
    return local_metadata(name);
}

IoResult<std::vector<DirEntry>> LocalFs::read_dir(const std::string& name) const {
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
