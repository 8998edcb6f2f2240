#pragma once
// The explain report: what an opened file is and holds, told in English sentences from its
// summary and its derived experiment, with the command lines that read it further and the caveats
// a user should know, and answers to single questions by topic. Nothing here reads file data and
// nothing fails: a value the file does not hold leaves its clause out.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/assurance_record.hpp"
#include "core/experiment_record.hpp"
#include "core/info.hpp"
#include "core/json/value.hpp"

namespace tarnwhistle::ops::explain {

struct ExplainAnswer {
    std::string topic{};
    std::string answer{};
    std::vector<std::string> fields{};
};

struct ExplainReport {
    std::string summary{};
    std::vector<std::string> paragraphs{};
    std::vector<std::string> suggested_commands{};
    std::vector<std::string> caveats{};
    std::vector<ExplainAnswer> answers{};
    std::optional<core::Assurance> assurance{};
};

// The report of a file from its summary (answers and assurance left for the caller).
ExplainReport explain(const core::FileInfo& info);
// The image paragraphs, caveats and commands; `quoted` is the shell-quoted path.
void describe_images(const core::FileInfo& info, std::string_view quoted, ExplainReport& report);
// The paragraphs and caveats of one table.
void describe_table(const core::FileInfo& info, const core::TableInfo& table,
                    ExplainReport& report);
// "{laser} {detector count}" for each entry of a lasers-to-detectors object.
std::vector<std::string> laser_detector_counts(const core::json::Object& lasers);
// The output path of an example command: the input's folder and stem with the suffix.
std::string sibling_output_path(std::string_view input, std::string_view suffix);

// Method parameter texts.
std::optional<std::string> json_value_text(const core::json::Value& value);
std::optional<std::string> quantity_text(const core::Quantity& quantity);
std::vector<std::string> gradient_steps(const core::json::Array& steps);
std::vector<std::string> oven_segments(const core::json::Array& segments);
std::vector<std::string> composition_phrases(const core::json::Object& percent);
std::vector<std::string> parameter_phrases(const core::QuantityMap& parameters, std::size_t limit);

// Clauses in lower case without a full stop, or none.
std::optional<std::string> sample_sentence(const core::Experiment& experiment);
std::optional<std::string> method_sentence(const core::Experiment& experiment);

// Topic answers.
ExplainAnswer acquisition_answer(const core::Experiment& experiment);
ExplainAnswer channels_answer(const core::FileInfo& info);
ExplainAnswer ms_levels_answer(const core::FileInfo& info);
// The answer of one topic; an unknown topic is answered as "technique".
ExplainAnswer describe_experiment(const core::Experiment& experiment, const core::FileInfo& info,
                                  bool method_tables, std::string_view topic);

// The topics a free-text question asks about, in their fixed order; the default four when no
// keyword matches. `method_tables` tells whether it asks about gradients, ovens or solvents.
std::vector<std::string_view> question_topics(std::string_view question, bool& method_tables);

} // namespace tarnwhistle::ops::explain
