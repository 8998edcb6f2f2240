#include "qpcr/results_sheet.hpp"

#include <algorithm>
#include <cmath>

#include "core/number_parse.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::qpcr::results {
namespace {

constexpr std::size_t kResultsHeaderRows = 400;
constexpr std::size_t kCfxHeaderRows = 50;

bool has(const std::vector<std::string>& texts, std::string_view word) {
    return std::find(texts.begin(), texts.end(), word) != texts.end();
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (auto& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

} // namespace

const ExportCell& export_cell_at(const ExportRow& row, std::size_t column) {
    static const ExportCell kEmpty{};
    return column < row.size() ? row[column] : kEmpty;
}

std::string export_text(const ExportCell& cell) {
    return plate::sheet::cell_text_trimmed(cell);
}

std::vector<std::string> row_texts(const ExportRow& row) {
    std::vector<std::string> texts;
    texts.reserve(row.size());
    for (const auto& cell : row)
        texts.push_back(export_text(cell));
    return texts;
}

std::optional<double> cell_number(const ExportCell& cell) {
    std::optional<double> value;
    if (const auto* number = std::get_if<plate::sheet::NumberCell>(&cell)) {
        value = number->value;
    } else if (const auto* text = std::get_if<plate::sheet::TextCell>(&cell)) {
        value = core::parse_double(core::text::trim_white_space(text->text));
    }
    if (value && !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::optional<bool> parse_flag(std::string_view text) {
    const auto word = lower_ascii(core::text::trim_white_space(text));
    if (word == "1" || word == "y" || word == "yes" || word == "true") return true;
    if (word == "0" || word == "n" || word == "no" || word == "false") return false;
    return std::nullopt;
}

std::optional<std::size_t> find_results_header(const std::vector<ExportRow>& rows) {
    const std::size_t limit = std::min(rows.size(), kResultsHeaderRows);
    for (std::size_t i = 0; i < limit; ++i) {
        if (export_text(export_cell_at(rows[i], 0)) != "Well") continue;
        const auto texts = row_texts(rows[i]);
        const bool names =
            has(texts, "Sample Name") || has(texts, "Target Name") || has(texts, "Well Position");
        const bool block = std::any_of(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(i),
                                       [](const ExportRow& row) {
                                           const auto key = export_text(export_cell_at(row, 0));
                                           return key == "Instrument Type" || key == "Block Type";
                                       });
        // QuantStudio's relative-threshold method heads its Cq column "CRT".
        const bool ct = has(texts, "C\xD1\x82") || has(texts, "CT") || has(texts, "Ct") ||
                        has(texts, "Cq") || has(texts, "CRT");
        return names && block && ct ? std::optional<std::size_t>(i) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::size_t> find_cfx_header(const std::vector<ExportRow>& rows) {
    const std::size_t limit = std::min(rows.size(), kCfxHeaderRows);
    for (std::size_t i = 0; i < limit; ++i) {
        const auto texts = row_texts(rows[i]);
        if (has(texts, "Well") && has(texts, "Fluor") && has(texts, "Content") && has(texts, "Cq"))
            return i;
    }
    return std::nullopt;
}

std::optional<ExportVendor> export_vendor(const LoadedExport& loaded) {
    std::vector<const ExportSheet*> candidates;
    const auto results = std::find_if(loaded.sheets.begin(), loaded.sheets.end(),
                                      [](const ExportSheet& s) { return s.name == "Results"; });
    if (results != loaded.sheets.end()) candidates.push_back(&*results);
    for (const auto& sheet : loaded.sheets)
        candidates.push_back(&sheet);
    for (const auto* sheet : candidates) {
        if (find_results_header(sheet->rows)) return ExportVendor::AppliedBiosystems;
        if (find_cfx_header(sheet->rows)) return ExportVendor::BioRadCfx;
    }
    return std::nullopt;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_well(std::string_view text) {
    text = core::text::trim_white_space(text);
    std::size_t letters = 0;
    while (letters < text.size() && text[letters] >= 'A' && text[letters] <= 'Z')
        ++letters;
    if (letters < 1 || letters > 2) return std::nullopt;
    const auto rest = text.substr(letters);
    if (rest.empty() || rest.size() > 3 || rest == "+") return std::nullopt;
    const auto digits = rest.front() == '+' ? rest.substr(1) : rest;
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t number = 0;
    for (const char c : digits)
        number = number * 10 + static_cast<std::uint32_t>(c - '0');
    if (number == 0) return std::nullopt;
    std::uint32_t row = 0;
    for (std::size_t i = 0; i < letters; ++i)
        row = row * 26 + static_cast<std::uint32_t>(text[i] - 'A' + 1);
    return std::pair{row - 1, number - 1};
}

Reaction& reaction_at(Run& run, std::uint32_t row, std::uint32_t column) {
    const std::uint32_t key = row * run.plate_columns + column;
    for (auto& reaction : run.reactions)
        if (reaction.well_index == key) return reaction;
    auto& reaction = run.reactions.emplace_back();
    reaction.well_index = key;
    reaction.row = row;
    reaction.column = column;
    return reaction;
}

void derive_catalogue(QpcrDocument& document) {
    std::vector<Sample> samples;
    std::vector<Target> targets;
    std::vector<Dye> dyes;
    for (const auto& run : document.runs) {
        for (const auto& reaction : run.reactions) {
            if (reaction.sample &&
                std::none_of(samples.begin(), samples.end(),
                             [&](const Sample& s) { return s.name == *reaction.sample; })) {
                auto& sample = samples.emplace_back();
                sample.name = *reaction.sample;
                if (!reaction.data.empty()) sample.kind = reaction.data.front().task;
            }
            for (const auto& data : reaction.data) {
                if (data.target &&
                    std::none_of(targets.begin(), targets.end(),
                                 [&](const Target& t) { return t.name == *data.target; })) {
                    auto& target = targets.emplace_back();
                    target.name = *data.target;
                    target.dye = data.dye;
                }
                if (data.dye && std::none_of(dyes.begin(), dyes.end(),
                                             [&](const Dye& d) { return d.id == *data.dye; })) {
                    dyes.push_back(Dye{*data.dye, std::nullopt});
                }
            }
        }
    }
    document.samples = std::move(samples);
    document.targets = std::move(targets);
    document.dyes = std::move(dyes);
}

} // namespace tarnwhistle::qpcr::results
