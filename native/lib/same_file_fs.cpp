#include "lib/same_file_fs.hpp"

#include "core/source/local_fs.hpp"

namespace tarnwhistle::native::pool {

namespace {

bool same_state(const core::FsMetadata& a, const core::FsMetadata& b) {
    const auto time = [](const core::FsMetadata& m) {
        return m.modified ? std::pair{m.modified->seconds, m.modified->nanoseconds}
                          : std::pair<std::int64_t, std::uint32_t>{-1, 0};
    };
    return a.len == b.len && time(a) == time(b);
}

} // namespace

SameFileFs::SameFileFs(std::string input) : input_(std::move(input)) {}

core::IoResult<core::SourcePtr> SameFileFs::open(const std::string& name) const {
    if (name != input_) return core::LocalFs::shared()->open(name);
    std::lock_guard lock(mutex_);
    if (!kept_) {
        auto file = core::LocalFile::open(name);
        if (!file) return core::io_fail(std::move(file).error());
        auto state = (*file)->metadata();
        if (!state) return core::io_fail(std::move(state).error());
        kept_ = std::move(*file);
        kept_state_ = *state;
        return core::SourcePtr(kept_);
    }
    // A handle opened now must describe the same bytes as the handles opened before it.
    auto now = kept_->metadata();
    if (!now) return core::io_fail(std::move(now).error());
    if (!same_state(*now, *kept_state_)) {
        return core::io_fail(core::IoError::with_message(
            core::IoErrorKind::Other,
            "the file changed on disk since it was opened; open it again to read the new content"));
    }
    return core::SourcePtr(kept_);
}

core::IoResult<core::FsMetadata> SameFileFs::metadata(const std::string& name) const {
    if (name == input_) {
        std::lock_guard lock(mutex_);
        if (kept_) return kept_->metadata();
    }
    return core::LocalFs::shared()->metadata(name);
}

core::IoResult<std::vector<core::DirEntry>> SameFileFs::read_dir(const std::string& name) const {
    return core::LocalFs::shared()->read_dir(name);
}

} // namespace tarnwhistle::native::pool
