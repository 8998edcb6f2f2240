// Temporary-then-swap placement of written directories; see staged_directory.hpp for the rules.
#include "core/output/staged_directory.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/source/lossy_utf8.hpp"

namespace tarnwhistle::core::output {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxDepth = 256;

// Outputs being written by this process.
std::mutex claims_mu;
std::set<std::string>& claims() {
    static std::set<std::string> held;
    return held;
}

std::string claim_key(const fs::path& output) {
    std::error_code ec;
    fs::path parent = output.parent_path();
    if (parent.empty()) parent = ".";
    fs::path real = fs::canonical(parent, ec);
    return (ec ? fs::absolute(parent, ec) : real).native() + "/" + output.filename().native();
}

Error io(const std::string& path, int err) {
    return error::io_error(path, IoError::from_os(err));
}

Result<void> remove_below(int dir_fd, const std::string& name, int depth) {
    if (depth > kMaxDepth) {
        return tl::unexpected(error::other_error(fmt::format(
            "{} is nested more than {} folders deep", source::lossy_utf8(name), kMaxDepth)));
    }
    const int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOTDIR || err == ELOOP) {
            if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) {
                return tl::unexpected(io(source::lossy_utf8(name), errno));
            }
            return {};
        }
        if (err == ENOENT) return {};
        return tl::unexpected(io(source::lossy_utf8(name), err));
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int err = errno;
        ::close(fd);
        return tl::unexpected(io(source::lossy_utf8(name), err));
    }
    std::vector<std::pair<std::string, bool>> entries;
    while (const dirent* e = ::readdir(dir)) {
        const std::string entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        struct stat st {};
        const bool is_dir =
            ::fstatat(fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        entries.emplace_back(entry, is_dir);
    }
    Result<void> result;
    for (const auto& [entry, is_dir] : entries) {
        if (is_dir) {
            result = remove_below(fd, entry, depth + 1);
        } else if (::unlinkat(fd, entry.c_str(), 0) != 0 && errno != ENOENT) {
            result = tl::unexpected(io(source::lossy_utf8(entry), errno));
        }
        if (!result) break;
    }
    ::closedir(dir);
    TW_CHECK(std::move(result));
    if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        return tl::unexpected(io(source::lossy_utf8(name), errno));
    }
    return {};
}

} // namespace

Result<void> remove_tree_at(int dir_fd, const std::string& name) {
    return remove_below(dir_fd, name, 0);
}

Result<StagedDirectory> StagedDirectory::create(fs::path output, std::string shown,
                                                OutputRules rules) {
    OutputRules inputs_only = rules;
    inputs_only.overwrite = true;
    TW_CHECK(check_output(output, shown, inputs_only));
    StagedDirectory staged;
    staged.claim_ = claim_key(output);
    {
        std::lock_guard lock(claims_mu);
        if (!claims().insert(staged.claim_).second) {
            staged.claim_.clear();
            return tl::unexpected(error::usage_error(fmt::format(
                "{} is being written by another export in this process; try again when it has "
                "finished",
                shown)));
        }
    }
    staged.output_ = std::move(output);
    staged.shown_ = std::move(shown);
    staged.rules_ = std::move(rules);
    fs::path folder = staged.output_.parent_path();
    if (folder.empty()) folder = ".";
    staged.name_ = staged.output_.filename().native();
    staged.stem_ = bounded_stem(output_stem(staged.output_));
    staged.dir_fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (staged.dir_fd_ < 0) return tl::unexpected(io(source::lossy_utf8(folder.native()), errno));
    int err = 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        staged.temp_name_ = fmt::format(".{}.partial-{}-{}", staged.stem_,
                                        static_cast<long>(::getpid()), random_suffix());
        staged.temp_path_ = folder / staged.temp_name_;
        err = ::mkdirat(staged.dir_fd_, staged.temp_name_.c_str(), 0777) == 0 ? 0 : errno;
        if (err != EEXIST) break;
    }
    if (err != 0) return tl::unexpected(io(staged.temp_path_text(), err));
    struct stat st {};
    if (::fstatat(staged.dir_fd_, staged.temp_name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int e = errno;
        return tl::unexpected(io(staged.temp_path_text(), e));
    }
    staged.dev_ = static_cast<std::uint64_t>(st.st_dev);
    staged.ino_ = static_cast<std::uint64_t>(st.st_ino);
    staged.settled_ = false;
    return staged;
}

StagedDirectory::StagedDirectory(StagedDirectory&& other) noexcept {
    *this = std::move(other);
}

StagedDirectory& StagedDirectory::operator=(StagedDirectory&& other) noexcept {
    if (this != &other) {
        release();
        output_ = std::move(other.output_);
        shown_ = std::move(other.shown_);
        rules_ = std::move(other.rules_);
        claim_ = std::exchange(other.claim_, std::string());
        name_ = std::move(other.name_);
        stem_ = std::move(other.stem_);
        temp_name_ = std::move(other.temp_name_);
        temp_path_ = std::move(other.temp_path_);
        dir_fd_ = std::exchange(other.dir_fd_, -1);
        dev_ = other.dev_;
        ino_ = other.ino_;
        settled_ = std::exchange(other.settled_, true);
    }
    return *this;
}

StagedDirectory::~StagedDirectory() {
    release();
}

void StagedDirectory::release() {
    if (!settled_) discard(false);
    if (dir_fd_ >= 0) {
        ::close(dir_fd_);
        dir_fd_ = -1;
    }
    if (!claim_.empty()) {
        std::lock_guard lock(claims_mu);
        claims().erase(claim_);
        claim_.clear();
    }
}

std::string StagedDirectory::temp_path_text() const {
    return source::lossy_utf8(temp_path_.native());
}

void StagedDirectory::discard(bool keep) {
    if (settled_) return;
    settled_ = true;
    if (keep || dir_fd_ < 0) return;
    struct stat st {};
    if (::fstatat(dir_fd_, temp_name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        static_cast<std::uint64_t>(st.st_dev) == dev_ &&
        static_cast<std::uint64_t>(st.st_ino) == ino_) {
        (void)remove_tree_at(dir_fd_, temp_name_);
    }
}

Result<void> StagedDirectory::commit(const ReplaceCheck& may_replace) {
    if (settled_) {
        return tl::unexpected(error::other_error("internal error: output already placed"));
    }
    struct stat st {};
    if (::fstatat(dir_fd_, temp_name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        static_cast<std::uint64_t>(st.st_dev) != dev_ ||
        static_cast<std::uint64_t>(st.st_ino) != ino_) {
        settled_ = true; // never touch what is now at that name
        return tl::unexpected(error::io_error(
            temp_path_text(),
            IoError::with_message(IoErrorKind::Other, "the temporary directory was replaced")));
    }
    OutputRules inputs_only = rules_;
    inputs_only.overwrite = true;
    TW_CHECK(check_output(output_, shown_, inputs_only));
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat old {};
        if (::fstatat(dir_fd_, name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return tl::unexpected(io(shown_, errno));
            if (::renameat2(dir_fd_, temp_name_.c_str(), dir_fd_, name_.c_str(),
                            RENAME_NOREPLACE) == 0) {
                settled_ = true;
                ::fsync(dir_fd_);
                return {};
            }
            if (errno != EEXIST) return tl::unexpected(io(shown_, errno));
            continue; // something appeared meanwhile: judge it as an existing output
        }
        if (!rules_.overwrite) {
            return tl::unexpected(error::usage_error(
                fmt::format("{} exists; pass --overwrite to replace it", shown_)));
        }
        if (may_replace) TW_CHECK(may_replace(output_));
        std::string old_name = temp_name_;
        if (::renameat2(dir_fd_, temp_name_.c_str(), dir_fd_, name_.c_str(), RENAME_EXCHANGE) !=
            0) {
            if (errno != EINVAL && errno != ENOSYS) return tl::unexpected(io(shown_, errno));
            // No atomic exchange here: move the old output aside, the new one in, and the old
            // one back when that fails.
            old_name =
                fmt::format(".{}.old-{}-{}", stem_, static_cast<long>(::getpid()), random_suffix());
            if (::renameat2(dir_fd_, name_.c_str(), dir_fd_, old_name.c_str(), RENAME_NOREPLACE) !=
                0) {
                return tl::unexpected(io(shown_, errno));
            }
            if (::renameat2(dir_fd_, temp_name_.c_str(), dir_fd_, name_.c_str(),
                            RENAME_NOREPLACE) != 0) {
                const int err = errno;
                (void)::renameat2(dir_fd_, old_name.c_str(), dir_fd_, name_.c_str(),
                                  RENAME_NOREPLACE);
                return tl::unexpected(io(shown_, err));
            }
        }
        settled_ = true;
        // The new store is in place; the old tree, now under a hidden name, goes.
        (void)remove_tree_at(dir_fd_, old_name);
        ::fsync(dir_fd_);
        return {};
    }
    return tl::unexpected(io(shown_, EEXIST));
}

} // namespace tarnwhistle::core::output
