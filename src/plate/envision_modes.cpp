#include "plate/envision_modes.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/saturating.hpp"
#include "core/text/ascii.hpp"
#include "plate/bmg_labels.hpp"
#include "plate/cells.hpp"
#include "plate/text.hpp"

namespace tarnwhistle::plate::vendors::envision {

using sheet::is_blank;
using sheet::SheetCell;
using sheet::SheetRow;

namespace {

bool is_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool all_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_absorbance_word(std::string_view w) {
    if (w.starts_with("absorb") || w == "abs" || w == "od") return true;
    if (w.starts_with("od") && all_digits(w.substr(2))) return true;
    return w.size() >= 3 && w[0] == 'a' && all_digits(w.substr(1));
}

bool is_fluorescence_word(std::string_view w) {
    return w.starts_with("fluor") || w == "lance" || w == "fi" || w == "fp" || w == "trf" ||
           w == "htrf" || w == "fret";
}

bool is_side(std::string_view code) {
    return code == "top" || code == "btm" || code == "bottom";
}

std::string trimmed_at(const std::vector<SheetRow>& rows, std::size_t r, std::size_t c) {
    if (r >= rows.size() || c >= rows[r].size()) return {};
    return sheet::cell_text_trimmed(rows[r][c]);
}

// Exists, holds a non-blank cell and at least two cells up to its last non-blank one.
bool is_table_row(const std::vector<SheetRow>& rows, std::size_t r) {
    if (r >= rows.size()) return false;
    std::size_t n = rows[r].size();
    while (n > 0 && is_blank(rows[r][n - 1]))
        --n;
    return n >= 2;
}

std::string code_after(const std::vector<std::string_view>& tokens, std::string_view prefix,
                       bool& found) {
    for (const std::string_view t : tokens) {
        if (t.starts_with(prefix)) {
            found = true;
            return core::text::to_ascii_lower(t.substr(prefix.size()));
        }
    }
    found = false;
    return {};
}

struct TableAt {
    std::size_t first_row = 0; // the row below the header
    std::size_t label_column = 0;
    std::size_t info_column = 0;
};

} // namespace

std::vector<std::string> label_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_alnum(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && is_alnum(text[end]))
            ++end;
        words.push_back(core::text::to_ascii_lower(text.substr(i, end - i)));
        i = end;
    }
    return words;
}

std::optional<ReadMode> mode_from_words(std::string_view text) {
    const std::vector<std::string> words = label_words(text);
    const auto any = [&](auto&& rule) { return std::any_of(words.begin(), words.end(), rule); };
    if (any([](const std::string& w) { return is_absorbance_word(w); }))
        return ReadMode::Absorbance;
    if (any([](const std::string& w) { return w.starts_with("alpha"); })) return ReadMode::Alpha;
    if (any([](const std::string& w) { return w.starts_with("lum"); }))
        return ReadMode::Luminescence;
    if (any([](const std::string& w) { return is_fluorescence_word(w); }))
        return ReadMode::Fluorescence;
    return std::nullopt;
}

std::string_view label_base(std::string_view text) {
    const std::string_view t = text::trim(text);
    const std::size_t open = t.find('(');
    if (open == std::string_view::npos || !t.ends_with(')') || open + 1 >= t.size()) return t;
    const std::string_view inside = t.substr(open + 1, t.size() - open - 2);
    if (!all_digits(inside)) return t;
    return text::trim(t.substr(0, open));
}

std::optional<ReadMode> detector_mode(std::string_view de, std::string_view ex,
                                      std::string_view em) {
    if (de.find("lum") != std::string_view::npos) return ReadMode::Luminescence;
    if (de.find("alpha") != std::string_view::npos) return ReadMode::Alpha;
    if (is_side(ex) && em == "n/a") return ReadMode::Absorbance;
    if (is_side(ex) && is_side(em)) return ReadMode::Fluorescence;
    return std::nullopt;
}

std::map<std::string, ReadMode, std::less<>>
detector_mode_table(const std::vector<SheetRow>& rows) {
    // The tables, in file order.
    std::vector<TableAt> tables;
    for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
        const std::string first = trimmed_at(rows, r, 0);
        if (first != "Background information" && first != "Plate information") continue;
        std::optional<std::size_t> label, info;
        for (std::size_t c = 0; c < rows[r + 1].size(); ++c) {
            const std::string h = sheet::cell_text_trimmed(rows[r + 1][c]);
            if (!label && h == "Label") label = c;
            if (!info && h.size() == 8 && core::text::equals_ignore_ascii_case(h, "measinfo"))
                info = c;
        }
        if (label && info) tables.push_back({r + 2, *label, *info});
    }
    // Where the run of table rows that starts at each row ends.
    std::vector<std::size_t> run_end(rows.size() + 1, rows.size());
    for (std::size_t r = rows.size(); r-- > 0;)
        run_end[r] = is_table_row(rows, r) ? run_end[r + 1] : r;

    // Tables that follow one another share the rows of one run, so walking each from its start
    // would read a long run once per table. Later tables and later rows win; walked backwards,
    // a key already present stays, and rows that a later table of the same columns already read
    // give nothing new.
    std::map<std::string, ReadMode, std::less<>> out;
    std::map<std::tuple<std::size_t, std::size_t, std::size_t>, std::size_t> covered;
    for (auto t = tables.rbegin(); t != tables.rend(); ++t) {
        const std::size_t start = std::min(t->first_row, rows.size());
        const std::size_t end = run_end[start];
        const auto key = std::tuple{end, t->label_column, t->info_column};
        std::size_t stop = end;
        if (const auto it = covered.find(key); it != covered.end())
            stop = std::min(stop, it->second);
        for (std::size_t r = stop; r-- > start;) {
            const std::string info = trimmed_at(rows, r, t->info_column);
            const std::vector<std::string_view> tokens = white_space_tokens(info);
            bool has_de = false, unused = false;
            const std::string de = code_after(tokens, "De=", has_de);
            if (!has_de) continue;
            const std::string ex = code_after(tokens, "Ex=", unused);
            const std::string em = code_after(tokens, "Em=", unused);
            const auto mode = detector_mode(de, ex, em);
            const std::string label = trimmed_at(rows, r, t->label_column);
            if (!mode || label.empty()) continue;
            out.emplace(std::string(label_base(label)), *mode);
        }
        covered[key] = std::min(stop, start);
    }
    return out;
}

PlateRead build_read(const ReadContext& context, std::string_view mode_label,
                     std::string_view label, std::vector<PlateWarning>& warnings) {
    const std::string_view key = label_base(mode_label);
    std::optional<ReadMode> detector;
    if (const auto it = context.detector_modes.find(key); it != context.detector_modes.end()) {
        detector = it->second;
    } else if (context.detector_modes.size() == 1) {
        detector = context.detector_modes.begin()->second;
    }
    std::optional<ReadMode> from_label = mode_from_words(key);
    if (!from_label && key.empty() && context.label_name)
        from_label = mode_from_words(*context.label_name);

    PlateRead read;
    read.label = std::string(label);
    if (detector) {
        read.mode = *detector;
        read.mode_basis = ModeBasis::Detector;
        const bool conflict = from_label && *from_label != *detector;
        const bool warned =
            std::any_of(warnings.begin(), warnings.end(),
                        [](const PlateWarning& w) { return w.code == "read_mode_conflict"; });
        if (conflict && !warned) {
            warnings.push_back(
                {core::Severity::Warning, "read_mode_conflict",
                 fmt::format("read {}: its detector says {}, its label says {}; the detector's "
                             "mode is used",
                             mode_label, read_mode_name(*detector), read_mode_name(*from_label)),
                 std::nullopt});
        }
    } else if (from_label) {
        read.mode = *from_label;
        read.mode_basis = ModeBasis::Label;
    }

    if (const std::size_t open = label.rfind(" (");
        open != std::string_view::npos && label.ends_with(')')) {
        std::string_view unit = label.substr(open + 2);
        while (unit.ends_with(')'))
            unit.remove_suffix(1);
        read.unit = std::string(unit);
    }

    std::optional<double> emission = context.emission_nm;
    if (const std::size_t channel = label.find("channel"); channel != std::string_view::npos) {
        std::string_view after = label.substr(channel + 7);
        after = after.substr(0, after.find("channel"));
        if (const auto n = text::leading_number(after);
            n && core::saturating_cast<std::uint32_t>(*n) == 2) {
            emission = context.second_emission_nm;
        }
    }

    switch (read.mode) {
    case ReadMode::Absorbance:
        read.wavelength_nm =
            context.excitation_nm ? context.excitation_nm : text::leading_number(mode_label);
        if (context.bandwidth_nm)
            read.settings["bandwidth_nm"] = json_number(*context.bandwidth_nm);
        break;
    case ReadMode::Fluorescence:
    case ReadMode::Alpha:
        read.excitation_nm = context.excitation_nm;
        read.emission_nm = emission;
        break;
    case ReadMode::Luminescence:
        read.emission_nm = emission;
        break;
    case ReadMode::Unknown:
        break;
    }
    if (context.flashes) read.settings["flashes"] = json_number(*context.flashes);
    return read;
}

} // namespace tarnwhistle::plate::vendors::envision
