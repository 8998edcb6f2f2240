#include "lib/explain_output.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/assurance/inputs.hpp"
#include "core/experiment/experiment_of.hpp"
#include "core/json/writer.hpp"
#include "core/region/plane_metadata.hpp"
#include "core/text/utf8_decode.hpp"
#include "lib/json/assurance.hpp"
#include "ops/explain_text.hpp"

namespace tarnwhistle::native::explain_output {

namespace ex = ops::explain;

namespace {

std::optional<std::string> experiment_paragraph(const core::Experiment& e) {
    std::vector<std::string> sentences;
    if (auto s = ex::sample_sentence(e)) sentences.push_back(std::move(*s));
    if (auto m = ex::method_sentence(e)) sentences.push_back(std::move(*m));
    if (e.acquisition) {
        const auto& a = *e.acquisition;
        if (a.operator_) sentences.push_back("operator " + *a.operator_);
        if (a.duration_s) sentences.push_back(ex::format_duration(*a.duration_s) + " of data");
        if (a.comment) sentences.push_back(fmt::format("comment \u201c{}\u201d", *a.comment));
    }
    if (sentences.empty()) return std::nullopt;
    std::string p = "Experiment: " + ex::join(sentences, "; ") + ".";
    for (const auto& note : e.notes)
        p += " " + note;
    return p;
}

} // namespace

core::Result<ex::ExplainReport> explain_dataset(const core::Dataset& d,
                                                const std::optional<std::string>& ask) {
    TW_TRY(info, d.info());
    const core::Experiment experiment = core::experiment::experiment_of(d, info);
    core::FileInfo with_frames = info;
    if (core::region::attach_plane_metadata(with_frames.images, d, 1))
        info = std::move(with_frames);
    const core::Assurance assurance = core::assurance::assurance_inputs(d, info);

    ex::ExplainReport report = ex::explain(info);
    if (auto p = experiment_paragraph(experiment))
        report.paragraphs.insert(report.paragraphs.begin(), std::move(*p));
    const bool msms = std::any_of(info.spectra.begin(), info.spectra.end(), [](const auto& r) {
        return std::any_of(r.ms_levels.begin(), r.ms_levels.end(), [](auto l) { return l > 1; });
    });
    if (msms) {
        auto& c = report.suggested_commands;
        const std::string command = fmt::format(
            "tarnwhistle spectrum {} --ms-level 2 --spectrum 0 --json   # the first MS/MS scan, "
            "wherever it falls in the run",
            ex::shell_quote(info.path));
        const auto at = c.size() < 2 ? c.begin() : c.end() - 2;
        c.insert(at, command);
    }
    if (ask) {
        bool method_tables = false;
        const auto topics = ex::question_topics(*ask, method_tables);
        report.answers.clear();
        for (const auto topic : topics)
            report.answers.push_back(
                ex::describe_experiment(experiment, info, method_tables, topic));
    }
    report.assurance = assurance;
    if (assurance.level != core::AssuranceLevel::Validated) {
        std::string summary = assurance.summary;
        while (!summary.empty() && summary.back() == '.')
            summary.pop_back();
        report.caveats.insert(report.caveats.begin(), "Assurance: " + summary + ".");
    }
    return report;
}

std::string report_text(const ex::ExplainReport& report) {
    std::string out;
    core::json::Writer w(out);
    // Names and notes come from the file: whatever their bytes, the answer is well-formed UTF-8.
    const auto text = [&](const std::string& s) { w.value(core::text::well_formed_utf8(s)); };
    const auto list = [&](std::string_view key, const std::vector<std::string>& items) {
        w.key(key);
        w.begin_array();
        for (const auto& s : items)
            text(s);
        w.end_array();
    };
    w.begin_object();
    w.key("summary");
    text(report.summary);
    list("paragraphs", report.paragraphs);
    list("suggested_commands", report.suggested_commands);
    list("caveats", report.caveats);
    if (!report.answers.empty()) {
        w.key("answers");
        w.begin_array();
        for (const auto& a : report.answers) {
            w.begin_object();
            w.key("topic");
            text(a.topic);
            w.key("answer");
            text(a.answer);
            if (!a.fields.empty()) list("fields", a.fields);
            w.end_object();
        }
        w.end_array();
    }
    if (report.assurance) json::write_assurance(w, report.assurance);
    w.end_object();
    return out;
}

} // namespace tarnwhistle::native::explain_output
