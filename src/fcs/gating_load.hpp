#pragma once
// Loading a gating file: recognised by its root element (never its extension), read by the
// Gating-ML or workspace reader, and for a workspace the sample whose gates fit the FCS file.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "fcs/file.hpp"
#include "fcs/flowjo_reader.hpp"

namespace tarnwhistle::fcs::gating {

inline constexpr std::uint64_t kMaxGatingFileBytes = 536'870'912;

struct GatingFile {
    std::optional<std::size_t> chosen_sample{};
    std::variant<WorkspaceDocument, GatingDocument> content{};
    std::string format{};
};

struct FcsContext {
    std::string path;
    const file::FcsDataSet* data_set = nullptr;
};

namespace xml {
[[nodiscard]] core::Result<GatingFile> load_gating_file(const std::string& path,
                                                        const std::optional<std::string>& sample,
                                                        const std::optional<FcsContext>& fcs);
} // namespace xml

namespace wsp {

using KeywordLookup = std::function<std::optional<std::string>(std::string_view)>;

[[nodiscard]] core::Result<std::size_t> choose_sample(const std::vector<WorkspaceSample>& samples,
                                                      const std::optional<std::string>& requested,
                                                      const std::optional<std::string>& file_name,
                                                      const std::optional<std::string>& fil);
std::vector<std::size_t> samples_by_keywords(const std::vector<WorkspaceSample>& samples,
                                             const KeywordLookup& lookup);
std::string sample_list_text(const std::vector<WorkspaceSample>& samples);
core::Error sample_choice_error();
core::Error pass_sample_text();

} // namespace wsp
} // namespace tarnwhistle::fcs::gating
