// Temporary-then-rename placement of written files; see placement.hpp for the rules.
#include "core/output/placement.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/source/lossy_utf8.hpp"

namespace tarnwhistle::core::output {
namespace {

namespace fs = std::filesystem;

struct Identity {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    bool is_dir = false;
};

std::optional<Identity> identity_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return Identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                    S_ISDIR(st.st_mode)};
}

// The output's folder resolved through every link, then its own name: what the path will name once
// written, whether or not it exists yet.
std::optional<fs::path> resolved_output(const fs::path& output) {
    std::error_code ec;
    fs::path parent = output.parent_path();
    if (parent.empty()) {
        parent = ".";
    }
    fs::path real_parent = fs::canonical(parent, ec);
    if (ec) {
        return std::nullopt;
    }
    return real_parent / output.filename();
}

bool is_inside(const fs::path& inner, const fs::path& folder) {
    auto f = folder.begin();
    auto i = inner.begin();
    for (; f != folder.end(); ++f, ++i) {
        if (i == inner.end() || *i != *f) {
            return false;
        }
    }
    return true;
}

Result<void> check_inputs(const fs::path& output, const OutputRules& rules) {
    const auto out_id = identity_of(output);
    const auto out_resolved = resolved_output(output);
    for (const auto& input : rules.inputs) {
        const auto in_id = identity_of(input);
        if (!in_id) {
            continue;
        }
        if (out_id && out_id->dev == in_id->dev && out_id->ino == in_id->ino) {
            return tl::unexpected(error::usage_error(kOutputIsInput));
        }
        std::error_code ec;
        const fs::path in_resolved = fs::canonical(input, ec);
        if (ec || !out_resolved) {
            continue;
        }
        if (*out_resolved == in_resolved ||
            (in_id->is_dir && is_inside(*out_resolved, in_resolved))) {
            return tl::unexpected(error::usage_error(kOutputIsInput));
        }
    }
    return {};
}

bool exists_no_follow(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

Error exists_error(std::string_view shown) {
    return error::usage_error(fmt::format("{} exists; pass --overwrite to replace it", shown));
}

} // namespace

std::string random_suffix() {
    std::uint64_t value = 0;
    std::size_t got = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    while (got < sizeof value) {
        const ssize_t n = ::getrandom(bytes + got, sizeof value - got, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof value) {
        // No kernel randomness: the address of a stack value and the clock still differ per call;
        // O_EXCL keeps a guessed name from being used either way.
        value ^=
            reinterpret_cast<std::uintptr_t>(&value) ^
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    return fmt::format("{:016x}", value);
}

// Keeps a name within the folder-entry limit once the temporary prefix and suffix are added,
// cutting only at a character boundary.
std::string bounded_stem(std::string stem) {
    constexpr std::size_t kMax = 180;
    if (stem.size() <= kMax) {
        return stem;
    }
    std::size_t cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    stem.resize(cut);
    return stem;
}

Result<void> check_output(const fs::path& output, std::string_view shown,
                          const OutputRules& rules) {
    TW_CHECK(check_inputs(output, rules));
    if (!rules.overwrite && exists_no_follow(output)) {
        return tl::unexpected(exists_error(shown));
    }
    return {};
}

std::string output_stem(const fs::path& output) {
    const std::string& native = output.native();
    // The last component, as the path names it (a trailing "/" leaves no ordinary name).
    const auto slash = native.find_last_of('/');
    const std::string last = slash == std::string::npos ? native : native.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") {
        return "export";
    }
    return source::lossy_utf8(last);
}

bool keep_partial_requested() {
    return std::getenv("TARNWHISTLE_KEEP_PARTIAL") != nullptr;
}

Result<StagedOutput> StagedOutput::create(fs::path output, std::string shown, OutputRules rules) {
    TW_CHECK(check_output(output, shown, rules));
    StagedOutput staged;
    staged.output_ = std::move(output);
    staged.shown_ = std::move(shown);
    staged.rules_ = std::move(rules);
    fs::path folder = staged.output_.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    staged.name_ = staged.output_.filename().native();
    staged.dir_fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (staged.dir_fd_ < 0) {
        return tl::unexpected(error::io_error(folder.native(), IoError::from_os(errno)));
    }
    const std::string stem = bounded_stem(output_stem(staged.output_));
    for (int attempt = 0; attempt < 16; ++attempt) {
        staged.temp_name_ =
            fmt::format(".{}.partial-{}-{}", stem, static_cast<long>(::getpid()), random_suffix());
        staged.temp_path_ = folder / staged.temp_name_;
        staged.fd_ = ::openat(staged.dir_fd_, staged.temp_name_.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (staged.fd_ >= 0 || errno != EEXIST) {
            break;
        }
    }
    if (staged.fd_ < 0) {
        const int err = errno;
        staged.settled_ = true; // nothing of ours exists
        return tl::unexpected(error::io_error(staged.temp_path_text(), IoError::from_os(err)));
    }
    struct stat st {};
    if (::fstat(staged.fd_, &st) != 0) {
        const int err = errno;
        staged.discard(false);
        return tl::unexpected(error::io_error(staged.temp_path_text(), IoError::from_os(err)));
    }
    staged.dev_ = static_cast<std::uint64_t>(st.st_dev);
    staged.ino_ = static_cast<std::uint64_t>(st.st_ino);
    return staged;
}

StagedOutput::StagedOutput(StagedOutput&& other) noexcept {
    *this = std::move(other);
}

StagedOutput& StagedOutput::operator=(StagedOutput&& other) noexcept {
    if (this != &other) {
        if (!settled_ && dir_fd_ >= 0) {
            discard(false);
        }
        close_quietly();
        output_ = std::move(other.output_);
        shown_ = std::move(other.shown_);
        rules_ = std::move(other.rules_);
        name_ = std::move(other.name_);
        temp_name_ = std::move(other.temp_name_);
        temp_path_ = std::move(other.temp_path_);
        dir_fd_ = std::exchange(other.dir_fd_, -1);
        fd_ = std::exchange(other.fd_, -1);
        dev_ = other.dev_;
        ino_ = other.ino_;
        settled_ = std::exchange(other.settled_, true);
    }
    return *this;
}

StagedOutput::~StagedOutput() {
    if (!settled_ && dir_fd_ >= 0) {
        discard(false);
    }
    close_quietly();
}

void StagedOutput::close_quietly() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (dir_fd_ >= 0) {
        ::close(dir_fd_);
        dir_fd_ = -1;
    }
}

std::string StagedOutput::temp_path_text() const {
    return source::lossy_utf8(temp_path_.native());
}

Result<void> StagedOutput::finish_writing() {
    if (fd_ < 0) {
        return {};
    }
    const int fd = std::exchange(fd_, -1);
    int err = 0;
    if (::fsync(fd) != 0) {
        err = errno;
    }
    if (::close(fd) != 0 && err == 0) {
        err = errno;
    }
    if (err != 0) {
        return tl::unexpected(error::io_error(temp_path_text(), IoError::from_os(err)));
    }
    return {};
}

std::uint64_t StagedOutput::temp_size() const {
    struct stat st {};
    if (dir_fd_ < 0 || ::fstatat(dir_fd_, temp_name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

Result<void> StagedOutput::commit() {
    if (settled_) {
        return tl::unexpected(error::other_error("internal error: output already placed"));
    }
    TW_CHECK(finish_writing());
    // The temporary file must still be the one created here.
    struct stat st {};
    if (::fstatat(dir_fd_, temp_name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        static_cast<std::uint64_t>(st.st_dev) != dev_ ||
        static_cast<std::uint64_t>(st.st_ino) != ino_) {
        settled_ = true; // never touch what is now at that name
        return tl::unexpected(error::io_error(
            temp_path_text(),
            IoError::with_message(IoErrorKind::Other, "the temporary file was replaced")));
    }
    TW_CHECK(check_inputs(output_, rules_));
    int rc = 0;
    if (rules_.overwrite) {
        rc = ::renameat(dir_fd_, temp_name_.c_str(), dir_fd_, name_.c_str());
    } else {
        rc = ::renameat2(dir_fd_, temp_name_.c_str(), dir_fd_, name_.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without RENAME_NOREPLACE: a hard link fails just as atomically when
            // the name exists.
            rc = ::linkat(dir_fd_, temp_name_.c_str(), dir_fd_, name_.c_str(), 0);
            if (rc == 0) {
                ::unlinkat(dir_fd_, temp_name_.c_str(), 0);
            }
        }
        if (rc != 0 && errno == EEXIST) {
            return tl::unexpected(exists_error(shown_));
        }
    }
    if (rc != 0) {
        return tl::unexpected(error::io_error(shown_, IoError::from_os(errno)));
    }
    settled_ = true;
    ::fsync(
        dir_fd_); // the file's data is synced; a folder that cannot sync keeps the rename anyway
    return {};
}

void StagedOutput::discard(bool keep) {
    if (settled_) {
        return;
    }
    settled_ = true;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (keep || dir_fd_ < 0) {
        return;
    }
    struct stat st {};
    if (::fstatat(dir_fd_, temp_name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        static_cast<std::uint64_t>(st.st_dev) == dev_ &&
        static_cast<std::uint64_t>(st.st_ino) == ino_) {
        ::unlinkat(dir_fd_, temp_name_.c_str(), 0);
    }
}

} // namespace tarnwhistle::core::output
