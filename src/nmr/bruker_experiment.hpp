#pragma once
// Opening a Bruker TopSpin experiment directory: which directory the input stands for, its
// parameter files, where its time-domain and processed data lie, its nuslist and its file list.
// No sample is read here; layouts that cannot be decoded are kept as refusals of their trace.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "core/source/fs.hpp"
#include "nmr/bruker_layout.hpp"
#include "nmr/bruker_params.hpp"

namespace tarnwhistle::nmr::bruker {

// A trace whose layout could not be decoded: an unsupported variant, or any other error kept
// whole (its message is the error's display text).
struct UnsupportedRefusal {
    std::string what{};
    std::string hint{};
};
struct DataRefusal {
    std::variant<UnsupportedRefusal, core::Error> reason;

    static DataRefusal from(core::Error error);
    // The refusal's message, or "unsupported: {what}".
    std::string reason_text() const;
    // The error a read of the refused trace fails with.
    core::Error to_error() const;
};

struct ListedFile {
    std::string path{}; // relative to the experiment directory, "/"-separated
    std::uint64_t size = 0;
};

struct ProcessedEntry {
    std::uint32_t procno = 0;
    std::size_t set = 0; // position of its ProcessedSet in processed_sets
    std::variant<ProcessedLayout, DataRefusal> layout;
};

// Tag 0: the time-domain trace; tag 1: the processed entry at `index`.
struct TraceRef {
    bool processed = false;
    std::size_t index = 0;
};

// Walk limits: files listed, directories and entries met, and the depth entered.
inline constexpr std::size_t kMaxListedFiles = 4096;
inline constexpr std::size_t kMaxWalkEntries = 100'000;
inline constexpr std::uint32_t kMaxWalkDepth = 5;
inline constexpr std::size_t kMaxExperiments = 100'000;

struct BrukerExperiment {
    std::optional<std::uint64_t> nuslist_lines{};
    std::string experiment_dir{};
    ParameterFile acqus{};
    std::vector<ParameterFile> acqu_dims{};
    std::vector<ProcessedSet> processed_sets{};
    std::vector<ListedFile> files{};
    std::optional<std::string> data_file{};
    std::uint64_t data_file_len = 0;
    std::optional<std::vector<std::vector<std::uint32_t>>> nuslist{};
    std::optional<std::string> nuslist_note{};
    core::FsPtr fs{};
    std::uint64_t files_total_bytes = 0;
    bool files_truncated = false;
    std::string input_name{};
    std::vector<ProcessedEntry> processed{};
    std::vector<TraceRef> traces{};
    std::optional<std::variant<FidLayout, DataRefusal>> fid{};

    const FidLayout* fid_layout() const { return fid ? std::get_if<FidLayout>(&*fid) : nullptr; }
};

[[nodiscard]] core::Result<BrukerExperiment> open_experiment(const core::OpenRequest& request);
std::optional<std::string> resolve_experiment(const core::Fs& fs, const std::string& path);
bool is_experiment_dir(const core::Fs& fs, const std::string& dir);
std::vector<std::pair<std::uint64_t, std::string>> list_experiments(const core::Fs& fs,
                                                                    const std::string& dir);

struct NuslistParse {
    std::optional<std::vector<std::vector<std::uint32_t>>> rows{};
    std::optional<std::string> note{};
    std::uint64_t lines = 0; // non-blank lines
};
// The rows of indices of a nuslist file, or the note saying why there are none.
NuslistParse parse_nuslist(std::span<const std::uint8_t> bytes);

// The last component of a "/"-separated path, and the path before it ("." when empty).
std::string_view base_name(std::string_view path);
std::string parent_dir(std::string_view path);

} // namespace tarnwhistle::nmr::bruker
