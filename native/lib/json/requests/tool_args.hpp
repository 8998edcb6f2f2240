#pragma once
// The requests of the batch, summary and link tools, as read from their JSON texts. Fields are
// declared in the order that the array form of a request follows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"

namespace tarnwhistle::native::json {

struct BatchToolArgs {
    std::string measure{};
    std::vector<std::string> inputs{};
    bool recursive = false;
    std::optional<std::string> from_index{};
    std::optional<std::string> query{};
    std::vector<std::string> formats{};
    std::vector<std::string> sample_sheets{};
    std::optional<std::string> worksheet{};
    std::vector<std::string> keys{}; // each "SHEET_COLUMN=FIELD"
    std::vector<std::string> where{};
    std::vector<std::string> fields{};
    std::vector<std::string> by{};
    std::vector<std::string> values{};
    std::optional<std::string> replicate{};
    bool exact_by = false;
    std::optional<std::string> test{};
    std::optional<std::string> control{};
    std::optional<std::string> output{};
    bool overwrite = false;
    std::optional<std::uint64_t> limit{};
    std::uint64_t offset = 0;
    std::optional<std::uint32_t> image{};
    std::uint32_t level = 0;
    std::vector<std::string> wells{};
    std::vector<std::string> select{};
    std::optional<std::string> per{};
    std::optional<std::string> mip{};
    std::optional<std::uint32_t> trace{};
    std::optional<std::uint32_t> sweep{};
    std::vector<std::uint32_t> channels{};
    std::optional<std::uint32_t> table{};
    std::vector<std::string> parameters{};
    std::optional<std::string> compensate{};
    std::optional<std::string> transform{};
    std::optional<std::string> workspace{};
    std::optional<std::string> gatingml{};
    std::optional<std::string> sample{};
    std::vector<std::string> populations{};
    std::vector<std::string> medians{};
    core::json::Object options{}; // members in their given order
};

struct SummarizeToolArgs {
    std::string table{};
    std::vector<std::string> by{};
    std::vector<std::string> values{};
    std::optional<std::string> replicate{};
    std::optional<std::string> test{};
    std::optional<std::string> control{};
    std::vector<std::string> where{};
    bool exact_by = false;
    std::optional<std::string> output{};
    bool overwrite = false;
};

struct LinkToolArgs {
    std::vector<std::string> paths{};
    bool no_recursive = false;
    std::optional<std::string> min_confidence{}; // "low", "medium" or "high" in any letter case
    std::vector<std::string> formats{};
    std::optional<std::string> from_index{};
    std::optional<std::string> query{};
};

// The confidence scale of the link tool.
enum class LinkConfidence : std::uint8_t { Low, Medium, High };

// "low", "medium", "high".
std::string_view link_confidence_name(LinkConfidence confidence);

// The minimum confidence a link request asks for: medium when absent; "low", "medium" or "high"
// compared without ASCII letter case (nothing trimmed). Anything else is the usage error
// "min_confidence `{value}`: low, medium or high".
[[nodiscard]] core::Result<LinkConfidence> min_confidence_of(const LinkToolArgs& args);

} // namespace tarnwhistle::native::json
