#pragma once
// The file list of an experiment directory: every file below it (bounded in depth and count),
// sizes summed. Symbolic links are followed only while they stay inside the experiment's tree,
// and a directory reached twice is listed once.

#include "core/source/fs.hpp"
#include "nmr/bruker_experiment.hpp"

namespace tarnwhistle::nmr::bruker {

struct WalkResult {
    std::vector<ListedFile> files{};
    std::uint64_t total_bytes = 0;
    bool truncated = false;
};

WalkResult walk_experiment_files(const core::Fs& fs, const std::string& root);

} // namespace tarnwhistle::nmr::bruker
