#pragma once
// Safe placement of a written directory (a store of many files): the writer fills a fresh
// temporary directory beside the output, checks it, and only then swaps it into the output's
// place.
//
// - The output may never be an input or lie inside an input folder (the rules of placement.hpp),
//   checked when the directory is made and again just before it is placed.
// - Only one staged directory per output path exists in the process at a time.
// - The temporary directory is made with mkdir (which never follows or reuses what is there)
//   under an unpredictable name; only a directory with its device and inode is ever removed.
// - An existing output is replaced by an atomic exchange (or, where the file system cannot
//   exchange, moved aside first and moved back on failure); the old tree is then removed without
//   following symbolic links.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/output/placement.hpp"
#include "core/result.hpp"

namespace tarnwhistle::core::output {

// Removes `name` inside the open directory `dir_fd`: a directory with everything below it, or
// anything else by unlinking it. Symbolic links are removed, never followed.
[[nodiscard]] Result<void> remove_tree_at(int dir_fd, const std::string& name);

class StagedDirectory {
public:
    // Checks the input rules (not whether the output exists), claims the output path for this
    // process, and makes ".{stem}.partial-{pid}-{random}" beside it.
    [[nodiscard]] static Result<StagedDirectory> create(std::filesystem::path output,
                                                        std::string shown, OutputRules rules);

    StagedDirectory(StagedDirectory&& other) noexcept;
    StagedDirectory& operator=(StagedDirectory&& other) noexcept;
    StagedDirectory(const StagedDirectory&) = delete;
    StagedDirectory& operator=(const StagedDirectory&) = delete;
    // Removes the temporary directory unless it was placed or kept; releases the claim.
    ~StagedDirectory();

    const std::filesystem::path& temp_path() const { return temp_path_; }
    std::string temp_path_text() const;

    // Re-checks the rules, then puts the temporary directory at the output. Something already
    // there is replaced only with overwrite and when `may_replace` (given the output path)
    // accepts it; a refusal or failure leaves the temporary directory in place and the old
    // output as it was.
    using ReplaceCheck = std::function<Result<void>(const std::filesystem::path&)>;
    [[nodiscard]] Result<void> commit(const ReplaceCheck& may_replace);
    // Removes the temporary directory (when it is still the one made here), or keeps it.
    void discard(bool keep);

private:
    StagedDirectory() = default;
    void release();

    std::filesystem::path output_{};
    std::string shown_{};
    OutputRules rules_{};
    std::string claim_{}; // the output as claimed in this process
    std::string name_{};
    std::string stem_{};
    std::string temp_name_{};
    std::filesystem::path temp_path_{};
    int dir_fd_ = -1;
    std::uint64_t dev_ = 0;
    std::uint64_t ino_ = 0;
    bool settled_ = true;
};

} // namespace tarnwhistle::core::output
