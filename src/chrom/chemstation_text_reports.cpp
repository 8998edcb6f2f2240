// The printed integration report (Report.TXT: fixed-width tables under "|" separator lines) and
// the MSD integration export (RESULTS.CSV: "[INT …]" sections of "key=,fields" lines).
#include <cmath>
#include <limits>

#include "chrom/chemstation_report.hpp"
#include "core/number_parse.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"
#include "core/text/words.hpp"

namespace tarnwhistle::chrom::chemstation_report {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Lines split at line feeds, each without its trailing carriage returns; a final empty piece after
// the last line feed is not a line.
std::vector<std::string_view> report_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        start = next;
    }
    return lines;
}

double number_cell(std::string_view cell) {
    return parse_finite_f64(cell).value_or(kNaN);
}

std::optional<std::uint32_t> count_cell(std::string_view cell) {
    return core::parse_integer<std::uint32_t>(core::text::trim_white_space(cell));
}

std::u32string code_points(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto d = core::text::decode_utf8_at(utf8, i);
        if (!d) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(d->code_point);
        i += d->length;
    }
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Characters [start, end) of a line, both clamped to its length, trimmed.
std::string column_text(const std::u32string& line, std::size_t start, std::size_t end) {
    start = std::min(start, line.size());
    end = std::min(end, line.size());
    std::string out;
    for (std::size_t i = start; i < end; ++i)
        append_utf8(out, line[i]);
    return std::string(core::text::trim_white_space(out));
}

std::string_view trim_start(std::string_view s) {
    const std::string_view t = core::text::trim_white_space(s);
    return s.substr(static_cast<std::size_t>(t.data() - s.data()));
}

std::string_view trim_end(std::string_view s) {
    const std::string_view t = core::text::trim_white_space(s);
    if (t.empty()) return {};
    return s.substr(0, static_cast<std::size_t>(t.data() - s.data()) + t.size());
}

struct Span {
    std::size_t start = 0, end = 0;
};

// The column spans of a separator line ("|" and "-" only, at least three "|"), or none.
std::optional<std::vector<Span>> separator_spans(std::string_view line) {
    const std::u32string chars = code_points(trim_end(line));
    if (chars.empty()) return std::nullopt;
    std::vector<Span> spans;
    std::size_t start = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (chars[i] != U'|' && chars[i] != U'-') return std::nullopt;
        if (chars[i] == U'|') {
            spans.push_back({start, i + 1});
            start = i + 1;
        }
    }
    if (spans.size() < 3) return std::nullopt;
    return spans;
}

enum Role : std::size_t {
    kPeak,
    kRetTime,
    kType,
    kWidth,
    kAreaPct,
    kArea,
    kHeight,
    kAmount,
    kName,
    kRoleCount
};

bool has_role(std::string_view label, Role role) {
    switch (role) {
    case kPeak:
        return label == "#" || label.starts_with("Peak");
    case kRetTime:
        return label.starts_with("RetTime");
    case kType:
        return label.starts_with("Type");
    case kWidth:
        return label.starts_with("Width");
    case kAreaPct:
        return label.starts_with("Area") && label.find('%') != std::string_view::npos;
    case kArea:
        return label.starts_with("Area") && label.find('%') == std::string_view::npos &&
               label.find('/') == std::string_view::npos;
    case kHeight:
        return label.starts_with("Height");
    case kAmount:
        return label.starts_with("Amount");
    case kName:
        return label.starts_with("Name");
    default:
        return false;
    }
}

} // namespace

std::vector<std::string> split_csv_fields(std::string_view line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (const char c : line) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back().push_back(c);
        }
    }
    return fields;
}

std::optional<std::string> bracket_unit(std::string_view label) {
    const std::size_t open = label.find('[');
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t close = label.find(']', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view unit =
        core::text::trim_white_space(label.substr(open + 1, close - open - 1));
    if (unit.empty()) return std::nullopt;
    return std::string(unit);
}

std::vector<VendorPeakTable> parse_report_txt(std::string_view text) {
    const std::vector<std::string_view> lines = report_lines(text);
    std::vector<VendorPeakTable> tables;
    std::optional<std::string> signal;
    std::size_t i = 0;
    while (i < lines.size()) {
        const std::string_view t = trim_start(lines[i]);
        if (t.starts_with("Signal ") && t.find(':', 7) != std::string_view::npos) {
            const std::size_t colon = t.find(':', 7);
            std::string_view rest = t.substr(colon + 1);
            rest = rest.substr(0, rest.find(','));
            signal = std::string(core::text::trim_white_space(rest));
            ++i;
            continue;
        }
        const auto spans = separator_spans(lines[i]);
        if (!spans || i < 2) {
            ++i;
            continue;
        }
        const std::u32string names = code_points(lines[i - 2]);
        const std::u32string units = code_points(lines[i - 1]);
        VendorPeakTable table;
        table.source = "Report.TXT";
        table.signal = signal.value_or("");
        std::optional<std::size_t> roles[kRoleCount];
        for (std::size_t c = 0; c < spans->size(); ++c) {
            const Span& span = (*spans)[c];
            std::string label = column_text(names, span.start, span.end);
            const std::string unit = column_text(units, span.start, span.end);
            if (!unit.empty()) label += " " + unit;
            for (std::size_t r = 0; r < kRoleCount; ++r)
                if (!roles[r] && has_role(label, static_cast<Role>(r))) roles[r] = c;
            table.columns.push_back(std::move(label));
        }
        if (roles[kArea]) table.area_unit = bracket_unit(table.columns[*roles[kArea]]);
        if (roles[kHeight]) table.height_unit = bracket_unit(table.columns[*roles[kHeight]]);
        std::size_t j = i + 1;
        for (; j < lines.size(); ++j) {
            if (core::text::trim_white_space(lines[j]).empty() ||
                trim_start(lines[j]).starts_with("Totals"))
                break;
            const std::u32string row = code_points(lines[j]);
            auto cell = [&](Role role) -> std::string {
                if (!roles[role]) return {};
                const Span& span = (*spans)[*roles[role]];
                return column_text(row, span.start, span.end);
            };
            auto number = [&](Role role) { return roles[role] ? number_cell(cell(role)) : kNaN; };
            const auto peak_number = roles[kPeak] ? count_cell(cell(kPeak)) : std::nullopt;
            const double rt = number(kRetTime);
            if (!peak_number || std::isnan(rt)) {
                ++table.skipped_rows;
                continue;
            }
            VendorPeak peak;
            peak.signal = table.signal;
            peak.peak = *peak_number;
            peak.rt_min = rt;
            peak.type = cell(kType);
            peak.width_min = number(kWidth);
            peak.area = number(kArea);
            peak.height = number(kHeight);
            peak.area_pct = number(kAreaPct);
            peak.amount = number(kAmount);
            if (std::string name = cell(kName); !name.empty()) peak.compound = std::move(name);
            peak.start_min = peak.end_min = kNaN;
            peak.baseline_start = peak.baseline_end = kNaN;
            peak.symmetry = kNaN;
            table.peaks.push_back(std::move(peak));
        }
        tables.push_back(std::move(table));
        i = j;
    }
    return tables;
}

std::vector<VendorPeakTable> parse_results_csv(std::string_view text) {
    std::vector<VendorPeakTable> tables;
    std::optional<std::vector<std::string>> labels;
    for (const std::string_view line : report_lines(text)) {
        if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
            labels.reset();
            if (line.size() >= 6 && line.substr(1, 4) == "INT ") {
                VendorPeakTable table;
                table.source = "RESULTS.CSV";
                table.signal =
                    std::string(core::text::trim_white_space(line.substr(5, line.size() - 6)));
                tables.push_back(std::move(table));
            }
            continue;
        }
        if (tables.empty()) continue;
        const std::size_t mark = line.find("=,");
        if (mark == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, mark);
        const std::string_view value = line.substr(mark + 2);
        VendorPeakTable& table = tables.back();
        if (key == "Header") {
            std::vector<std::string> fields = split_csv_fields(value);
            for (std::string& field : fields)
                field = core::text::collapse_white_space(field);
            table.columns = fields;
            labels = std::move(fields);
            continue;
        }
        if (!count_cell(key) || !labels) continue;
        const std::vector<std::string> fields = split_csv_fields(value);
        auto cell = [&](std::string_view name) -> std::optional<std::string_view> {
            for (std::size_t c = 0; c < labels->size(); ++c) {
                if ((*labels)[c] != name) continue;
                if (c >= fields.size()) return std::nullopt;
                return core::text::trim_white_space(fields[c]);
            }
            return std::nullopt;
        };
        auto number = [&](std::string_view name) {
            const auto c = cell(name);
            return c ? number_cell(*c) : kNaN;
        };
        auto count = [&](std::string_view name) -> std::optional<std::uint32_t> {
            const auto c = cell(name);
            return c ? count_cell(*c) : std::nullopt;
        };
        const auto peak_number = count("Peak");
        const double rt = number("R.T.");
        if (!peak_number || std::isnan(rt)) {
            ++table.skipped_rows;
            continue;
        }
        VendorPeak peak;
        peak.signal = table.signal;
        peak.peak = *peak_number;
        peak.rt_min = rt;
        if (const auto type = cell("PK TY")) peak.type = std::string(*type);
        peak.width_min = kNaN;
        peak.area = number("Area");
        peak.height = number("Height");
        peak.area_pct = number("Pct Total");
        peak.amount = kNaN;
        peak.first_scan = count("First");
        peak.max_scan = count("Max");
        peak.last_scan = count("Last");
        peak.start_min = peak.end_min = kNaN;
        peak.baseline_start = peak.baseline_end = kNaN;
        peak.symmetry = kNaN;
        table.peaks.push_back(std::move(peak));
    }
    return tables;
}

} // namespace tarnwhistle::chrom::chemstation_report
