#pragma once
// Safe placement of a written file: every export and table writer writes into a fresh temporary
// file beside its output, checks it, and only then moves it into the output's place.
//
// - The output may never be the input, a hard link or symlink to it, one of its member files, or a
//   path inside an input folder (device and inode of existing files; resolved parent + name).
// - The temporary file is created with O_CREAT|O_EXCL|O_NOFOLLOW under an unpredictable name, so a
//   planted file or symlink is never followed or reused, and two writers never share one.
// - Only a path this object created (same device and inode) is ever unlinked.
// - finish_writing() fsyncs and closes (a failed close is an error); commit() renames over the old
//   output only with overwrite (atomic), otherwise with RENAME_NOREPLACE, then fsyncs the folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tarnwhistle::core::output {

struct OutputRules {
    // Paths the output must not be or lie inside (the input file, its member files, an input
    // folder). Paths that do not exist are ignored.
    std::vector<std::filesystem::path> inputs{};
    bool overwrite = false;
};

// The refusal of an output that is (or would replace) an input.
inline constexpr std::string_view kOutputIsInput =
    "output path must differ from the input; raw files are never modified";

// Checks an output path before anything is written: the input rules, then (without overwrite)
// that nothing exists at the path, symlinks included. `shown` is the path as the caller wrote it.
[[nodiscard]] Result<void> check_output(const std::filesystem::path& output, std::string_view shown,
                                        const OutputRules& rules);

// The last component of the output as text (invalid UTF-8 replaced), or "export" when the path
// does not end in an ordinary name.
std::string output_stem(const std::filesystem::path& output);

// An unpredictable 16-hex-digit suffix for temporary names.
std::string random_suffix();
// The stem cut (at a character boundary) so temporary names stay within the folder-entry limit.
std::string bounded_stem(std::string stem);

// True when TARNWHISTLE_KEEP_PARTIAL is present in the environment (any value, even empty).
bool keep_partial_requested();

class StagedOutput {
public:
    // Checks the output (check_output), then creates ".{stem}.partial-{pid}-{random}" beside it.
    [[nodiscard]] static Result<StagedOutput> create(std::filesystem::path output,
                                                     std::string shown, OutputRules rules);

    StagedOutput(StagedOutput&& other) noexcept;
    StagedOutput& operator=(StagedOutput&& other) noexcept;
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;
    // Removes the temporary file unless it was committed or kept.
    ~StagedOutput();

    // The open temporary file (write only); -1 after finish_writing.
    int fd() const { return fd_; }
    const std::filesystem::path& temp_path() const { return temp_path_; }
    std::string temp_path_text() const;
    const std::filesystem::path& output() const { return output_; }
    const std::string& shown() const { return shown_; }

    // fsync and close; an error of either is an I/O error on the temporary path.
    [[nodiscard]] Result<void> finish_writing();
    // Size of the temporary file, 0 when it cannot be read.
    std::uint64_t temp_size() const;
    // Re-checks the rules, then moves the temporary file into the output's place and syncs the
    // folder. Failures leave the temporary file where it is (kept) and name the output path.
    [[nodiscard]] Result<void> commit();
    // Removes the temporary file (when it is still the one created here), or keeps it.
    void discard(bool keep);

private:
    StagedOutput() = default;
    void close_quietly();

    std::filesystem::path output_{};
    std::string shown_{};
    OutputRules rules_{};
    std::string name_{};      // output's last component
    std::string temp_name_{}; // temporary file's name inside the folder
    std::filesystem::path temp_path_{};
    int dir_fd_ = -1;
    int fd_ = -1;
    std::uint64_t dev_ = 0;
    std::uint64_t ino_ = 0;
    bool settled_ = false; // committed, removed or kept
};

} // namespace tarnwhistle::core::output
