// The measure the RDML export compares between the source and the file read back.

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <set>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/source/local_fs.hpp"
#include "core/zip/archive.hpp"
#include "qpcr/rdml.hpp"
#include "qpcr/rdml_write.hpp"

namespace tarnwhistle::qpcr::rdml_write {

namespace {

std::uint64_t kept_points(const std::vector<double>& xs, const std::vector<double>& ys) {
    const std::size_t m = std::min(xs.size(), ys.size());
    std::set<std::uint64_t> seen;
    std::uint64_t kept = 0;
    for (std::size_t i = 0; i < m; ++i) {
        if (std::isfinite(xs[i]) && std::isfinite(ys[i]) &&
            seen.insert(std::bit_cast<std::uint64_t>(xs[i])).second)
            ++kept;
    }
    return kept;
}

// Reactions by plate position, the order the writer writes them in.
std::vector<std::size_t> position_order(const Run& run) {
    std::vector<std::size_t> order(run.reactions.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto& x = run.reactions[a];
        const auto& y = run.reactions[b];
        return std::pair{x.row, x.column} < std::pair{y.row, y.column};
    });
    return order;
}

} // namespace

std::string counts_text(const Counts& c) {
    std::string values;
    for (const std::uint64_t v : c.cq_values) {
        if (!values.empty()) values += ", ";
        values += fmt::format("{}", v);
    }
    return fmt::format("Counts {{ runs: {}, reactions: {}, data: {}, cq: {}, adp: {}, mdp: {}, "
                       "cq_values: [{}] }}",
                       c.runs, c.reactions, c.data, c.cq, c.adp, c.mdp, values);
}

Counts count_document(const std::vector<Run>& runs) {
    Counts c;
    c.runs = static_cast<std::uint32_t>(std::min<std::size_t>(runs.size(), UINT32_MAX));
    for (const auto& run : runs) {
        for (const std::size_t i : position_order(run)) {
            const Reaction& reaction = run.reactions[i];
            ++c.reactions;
            std::set<std::string_view> counted;
            for (const auto& d : reaction.data) {
                if (!d.target || !counted.insert(*d.target).second) continue;
                ++c.data;
                if (d.cq) {
                    ++c.cq;
                    c.cq_values.push_back(std::bit_cast<std::uint64_t>(*d.cq));
                }
                if (d.amplification)
                    c.adp += kept_points(d.amplification->cycles, d.amplification->fluorescence);
                if (d.melt) c.mdp += kept_points(d.melt->temperatures, d.melt->fluorescence);
            }
        }
    }
    return c;
}

core::Result<Counts> read_back_counts(const std::filesystem::path& path) {
    // The member may be as large as a zip without ZIP64 allows.
    TW_TRY(archive, core::zip::ZipArchive::open(*core::LocalFs::shared(), path.native(), "rdml",
                                                std::uint64_t{UINT32_MAX}));
    TW_TRY(text, archive.read_text("rdml_data.xml"));
    if (!text)
        return core::fail(core::error::other_error("written RDML archive has no rdml_data.xml"));
    TW_TRY(document, rdml::read_rdml(*text));
    return count_document(document.runs);
}

} // namespace tarnwhistle::qpcr::rdml_write
