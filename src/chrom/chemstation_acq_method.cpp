// The facts read from the printout of an acquisition method (acqmeth.txt): instrument, method
// path, oven program and run time, inlet mode, injection volume, column, and the mass-selective
// detector's serial number and acquisition window. Only recognised lines are read.
#include "chrom/chemstation_report.hpp"
#include "core/json/value.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"
#include "core/text/words.hpp"

namespace tarnwhistle::chrom::chemstation_report {

namespace {

using Words = std::vector<std::string_view>;

// Decimal digits and the other numeric characters a heading may not start with: letter-like
// and other numbers of the common scripts (superscripts, fractions, circled and roman numerals).
bool is_numeric_char(char32_t c) {
    if (c >= U'0' && c <= U'9') return true;
    if (c == 0xB2 || c == 0xB3 || c == 0xB9 || (c >= 0xBC && c <= 0xBE)) return true;
    const std::pair<char32_t, char32_t> ranges[] = {
        {0x660, 0x669},   {0x6F0, 0x6F9},   {0x7C0, 0x7C9},   {0x966, 0x96F},
        {0x9E6, 0x9EF},   {0xE50, 0xE59},   {0x2070, 0x2070}, {0x2074, 0x2079},
        {0x2080, 0x2089}, {0x2150, 0x2189}, {0x2460, 0x249B}, {0x24EA, 0x24FF},
        {0x2776, 0x2793}, {0x3007, 0x3007}, {0x3021, 0x3029}, {0xFF10, 0xFF19}};
    for (const auto& [lo, hi] : ranges)
        if (c >= lo && c <= hi) return true;
    return false;
}

bool ends_with_ascii_upper(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = tail[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c != suffix[i]) return false;
    }
    return true;
}

class MethodFacts {
public:
    void set(std::string_view key, core::JsonValue value) {
        if (!object_.contains(key)) object_.push_back(std::string(key), std::move(value));
    }
    bool has(std::string_view key) const { return object_.contains(key); }
    core::json::Object& object() { return object_; }

private:
    core::json::Object object_;
};

struct Line {
    std::string_view trimmed;
    Words words;
};

Line line_at(std::string_view raw) {
    return {core::text::trim_white_space(raw), core::text::white_space_words(raw)};
}

std::optional<double> number(std::string_view word) {
    return parse_finite_f64(word);
}

bool is_heading(const Line& line) {
    if (line.trimmed.empty() || line.trimmed.find(':') != std::string_view::npos) return false;
    if (line.words.size() > 5) return false;
    const auto first = core::text::decode_utf8_at(line.trimmed, 0);
    return !(first && is_numeric_char(first->code_point));
}

std::optional<core::JsonValue> ramp_step(const Words& w) {
    if (w.size() != 9 || w[0] != "then" || w[3] != "to" || w[6] != "for" || w[8] != "min")
        return std::nullopt;
    if (w[2].size() < 5 || !w[2].ends_with("C/min") || !is_celsius_unit(w[5])) return std::nullopt;
    const auto rate = number(w[1]), temperature = number(w[4]), hold = number(w[7]);
    if (!rate || !temperature || !hold) return std::nullopt;
    core::json::Object step;
    step.push_back("rate_c_per_min", *rate);
    step.push_back("temperature_c", *temperature);
    step.push_back("hold_min", *hold);
    return core::JsonValue(std::move(step));
}

std::optional<core::JsonValue> initial_step(const Words& w) {
    if (w.size() != 5 || w[2] != "for" || w[4] != "min" || !is_celsius_unit(w[1]))
        return std::nullopt;
    const auto temperature = number(w[0]), hold = number(w[3]);
    if (!temperature || !hold) return std::nullopt;
    core::json::Object step;
    step.push_back("temperature_c", *temperature);
    step.push_back("hold_min", *hold);
    return core::JsonValue(std::move(step));
}

std::vector<std::string_view> method_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!last || !line.empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The column description and its dimensions from the lines after a "Column #" line.
std::optional<std::string> column_text(const std::vector<std::string_view>& lines, std::size_t k) {
    std::optional<std::string_view> description;
    for (std::size_t i = k + 1; i < lines.size() && !description; ++i) {
        const std::string_view t = core::text::trim_white_space(lines[i]);
        if (!t.empty() && t.find(':') == std::string_view::npos) description = t;
    }
    std::optional<std::string_view> dimensions;
    for (std::size_t i = k + 1; i < lines.size() && i <= k + 4 && !dimensions; ++i) {
        const std::size_t colon = lines[i].rfind(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view part = core::text::trim_white_space(lines[i].substr(colon + 1));
        if (!part.empty() && part.find(" x ") != std::string_view::npos &&
            part.find(" m ") != std::string_view::npos)
            dimensions = part;
    }
    if (!description) return std::nullopt;
    std::string out(*description);
    if (dimensions) {
        out += ", ";
        out += *dimensions;
    }
    return out;
}

} // namespace

bool is_celsius_unit(std::string_view token) {
    return token == "C" || token.ends_with("\u00b0C");
}

std::optional<core::JsonValue> parse_acq_method(std::string_view text) {
    const std::vector<std::string_view> lines = method_lines(text);
    MethodFacts facts;
    std::string heading;
    std::size_t k = 0;
    while (k < lines.size()) {
        const Line line = line_at(lines[k]);
        const std::string_view t = line.trimmed;
        const Words& w = line.words;
        bool taken = false;
        if (t.size() >= 30 && t.starts_with("INSTRUMENT CONTROL PARAMETERS:")) {
            facts.set("instrument_name", std::string(core::text::trim_white_space(t.substr(30))));
            taken = true;
        } else if (w.size() == 1 &&
                   (t.find(":\\") != std::string_view::npos || t.starts_with("\\\\")) &&
                   ends_with_ascii_upper(t, ".M")) {
            facts.set("method_path", std::string(t));
            taken = true;
        } else if (t.size() >= 23 && t.starts_with("TUNE PARAMETERS for SN:") &&
                   !core::text::trim_white_space(t.substr(23)).empty()) {
            facts.set("ms_serial", std::string(core::text::trim_white_space(t.substr(23))));
            taken = true;
        }
        if (!taken && w.size() == 3 && w[0] == "Oven" && w[1] == "Program" && w[2] == "On") {
            core::json::Array steps;
            std::size_t j = k + 1;
            for (; j < lines.size(); ++j) {
                const Words sw = core::text::white_space_words(lines[j]);
                if (auto step = ramp_step(sw)) {
                    steps.push_back(std::move(*step));
                } else if (auto first = initial_step(sw)) {
                    steps.push_back(std::move(*first));
                } else if (!core::text::trim_white_space(lines[j]).empty()) {
                    break;
                }
            }
            if (!steps.empty()) facts.set("oven_program", core::JsonValue(std::move(steps)));
            if (j < lines.size()) {
                const Words end = core::text::white_space_words(lines[j]);
                if (end.size() == 4 && end[0] == "Run" && end[1] == "Time" && end[3] == "min")
                    if (const auto v = number(end[2])) facts.set("run_time_min", *v);
            }
            // The line that ended the block is read again by every rule.
            k = j;
            continue;
        }
        if (!taken && w.size() == 2 && w[0] == "Mode" &&
            heading.find("Inlet") != std::string::npos) {
            facts.set("inlet_mode", std::string(w[1]));
            taken = true;
        }
        if (!taken && w.size() == 4 && w[0] == "Injection" && w[1] == "Volume" &&
            (w[3] == "\u00b5L" || w[3] == "uL")) {
            if (const auto v = number(w[2])) {
                facts.set("injection_volume_ul", *v);
                taken = true;
            }
        }
        if (!taken && t.size() >= 8 && t.starts_with("Column #")) {
            if (auto column = column_text(lines, k)) facts.set("column", std::move(*column));
            taken = true;
        }
        if (!taken && t.find(':') != std::string_view::npos) {
            const std::size_t colon = t.find(':');
            const std::string_view key = core::text::trim_white_space(t.substr(0, colon));
            const Words v = core::text::white_space_words(t.substr(colon + 1));
            if (key == "Low Mass" && v.size() == 1) {
                if (const auto x = number(v[0])) facts.set("low_mass", *x);
            } else if (key == "High Mass" && v.size() == 1) {
                if (const auto x = number(v[0])) facts.set("high_mass", *x);
            } else if (key == "Solvent Delay" && v.size() == 2 && v[1] == "min") {
                if (const auto x = number(v[0])) facts.set("solvent_delay_min", *x);
            } else if ((key == "Acquisition Mode" || key == "Acquistion Mode") && v.size() == 1) {
                facts.set("ms_acquisition_mode", std::string(v[0]));
            }
        }
        if (is_heading(line)) heading = std::string(t);
        ++k;
    }
    const auto& object = facts.object();
    if (object.empty() || (object.size() == 1 && object.contains("instrument_name")))
        return std::nullopt;
    facts.set("file", "acqmeth.txt");
    return core::JsonValue(std::move(facts.object()));
}

} // namespace tarnwhistle::chrom::chemstation_report
