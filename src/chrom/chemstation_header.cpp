#include "chrom/chemstation_header.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "core/byte_cursor.hpp"
#include "core/text/single_byte.hpp"
#include "core/text/utf16.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::chrom {

namespace {

using Head = std::span<const std::uint8_t>;

constexpr std::uint64_t kLongHeaderBytes = 6144;

enum class Field : std::uint8_t {
    Version,
    FileType,
    SampleName,
    Description,
    Operator,
    AcquiredText,
    InstrumentModel,
    Separation,
    Method,
    InstrumentName,
    Units,
    Software,
    SoftwareRevision,
    VialText,
    Signal,
};

// When an entry applies: to every file, only to some kinds, or only to some versions.
enum class When : std::uint8_t { Always, MassSpectraOnly, NotMassSpectra, UvOnly, NotUv };

struct FieldEntry {
    std::uint16_t position;
    Field field;
    std::string_view name;
    When when;
};

constexpr std::array<FieldEntry, 11> kShortTable{{
    {4, Field::FileType, "file_type", When::Always},
    {24, Field::SampleName, "sample_name", When::Always},
    {86, Field::Description, "description", When::Always},
    {148, Field::Operator, "operator", When::Always},
    {178, Field::AcquiredText, "acquired_text", When::Always},
    {208, Field::InstrumentModel, "instrument_model", When::Always},
    {218, Field::Separation, "separation", When::Always},
    {228, Field::Method, "method", When::Always},
    {320, Field::Signal, "signal", When::MassSpectraOnly},
    {580, Field::Units, "units", When::NotMassSpectra},
    {596, Field::Signal, "signal", When::NotMassSpectra},
}};

constexpr std::array<FieldEntry, 15> kLongTable{{
    {326, Field::Version, "version", When::Always},
    {347, Field::FileType, "file_type", When::Always},
    {858, Field::SampleName, "sample_name", When::Always},
    {1880, Field::Operator, "operator", When::Always},
    {2391, Field::AcquiredText, "acquired_text", When::Always},
    {2492, Field::InstrumentModel, "instrument_model", When::Always},
    {2533, Field::Separation, "separation", When::Always},
    {2574, Field::Method, "method", When::Always},
    {3089, Field::InstrumentName, "instrument_name", When::Always},
    {3093, Field::Units, "units", When::UvOnly},
    {3601, Field::Software, "software", When::Always},
    {3802, Field::SoftwareRevision, "software_revision", When::Always},
    {4055, Field::VialText, "vial_text", When::Always},
    {4172, Field::Units, "units", When::NotUv},
    {4213, Field::Signal, "signal", When::NotUv},
}};

bool has_control_char(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 || c == 0x7F) return true;
        // U+0080 to U+009F are encoded as C2 80 to C2 9F.
        if (c == 0xC2 && i + 1 < utf8.size()) {
            const auto next = static_cast<unsigned char>(utf8[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

// The text whose length byte is at `pos`, when it lies wholly inside `area` and holds no control
// character.
std::optional<std::string> text_at(Head area, std::size_t pos, bool utf16) {
    if (pos >= area.size()) return std::nullopt;
    const std::size_t n = area[pos];
    const std::size_t len = utf16 ? 2 * n : n;
    if (pos + 1 + len > area.size()) return std::nullopt;
    const Head bytes = area.subspan(pos + 1, len);
    std::string text;
    if (utf16) {
        text = std::string(core::text::trim_white_space(core::text::decode_utf16z(bytes)));
    } else {
        text = core::text::latin1_cstr_to_string(bytes);
    }
    if (has_control_char(text)) return std::nullopt;
    return text;
}

bool is_digit(std::uint8_t b) {
    return b >= '0' && b <= '9';
}

unsigned version_value(std::string_view v) {
    unsigned value = 0;
    for (char c : v)
        value = value * 10 + static_cast<unsigned>(c - '0');
    return value;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

std::optional<std::string>* field_slot(ChemStationHeader& h, Field field) {
    switch (field) {
    case Field::FileType:
        return &h.file_type;
    case Field::SampleName:
        return &h.sample_name;
    case Field::Description:
        return &h.description;
    case Field::Operator:
        return &h.operator_name;
    case Field::AcquiredText:
        return &h.acquired_text;
    case Field::InstrumentModel:
        return &h.instrument_model;
    case Field::Separation:
        return &h.separation;
    case Field::Method:
        return &h.method;
    case Field::InstrumentName:
        return &h.instrument_name;
    case Field::Units:
        return &h.units;
    case Field::Software:
        return &h.software;
    case Field::SoftwareRevision:
        return &h.software_revision;
    case Field::Signal:
        return &h.signal;
    case Field::Version:
    case Field::VialText:
        return nullptr;
    }
    return nullptr;
}

bool applies(When when, SignalKind kind, std::string_view version) {
    switch (when) {
    case When::Always:
        return true;
    case When::MassSpectraOnly:
        return kind == SignalKind::MassSpectra;
    case When::NotMassSpectra:
        return kind != SignalKind::MassSpectra;
    case When::UvOnly:
        return version == "131";
    case When::NotUv:
        return version != "131";
    }
    return false;
}

void set_kind(ChemStationHeader& h) {
    struct Row {
        std::string_view version;
        SignalKind kind;
        BodyEncoding encoding;
    };
    static constexpr std::array<Row, 7> kRows{{
        {"2", SignalKind::MassSpectra, BodyEncoding::MassSpectrumRecords},
        {"30", SignalKind::Signal, BodyEncoding::DeltaRecords},
        {"81", SignalKind::Signal, BodyEncoding::SecondDifference},
        {"130", SignalKind::Signal, BodyEncoding::DeltaRecords},
        {"131", SignalKind::Spectra, BodyEncoding::SpectrumRecords},
        {"179", SignalKind::Signal, BodyEncoding::Float64},
        {"181", SignalKind::Signal, BodyEncoding::SecondDifference},
    }};
    h.kind = SignalKind::Other;
    h.encoding = BodyEncoding::NotDecoded;
    for (const Row& row : kRows) {
        if (row.version == h.version) {
            h.kind = row.kind;
            h.encoding = row.encoding;
        }
    }
}

// Printable candidate text for the scan between known fields.
bool printable(Head bytes, bool utf16) {
    if (!utf16) {
        return std::all_of(bytes.begin(), bytes.end(),
                           [](std::uint8_t b) { return b >= 0x20 && b <= 0x7E; });
    }
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        if (bytes[i] < 0x20 || bytes[i] > 0x7E || bytes[i + 1] != 0) return false;
    return true;
}

void scan_texts(ChemStationHeader& h, Head area, std::span<const FieldEntry> table, bool utf16) {
    if (area.size() < 2) return;
    std::vector<HeaderString> found;
    std::size_t pos = 1;
    while (pos < area.size()) {
        const std::size_t len_byte = area[pos];
        const bool known = std::any_of(table.begin(), table.end(),
                                       [&](const FieldEntry& e) { return e.position == pos; });
        if (len_byte < 2 || len_byte > 120 || area[pos - 1] != 0 || known) {
            ++pos;
            continue;
        }
        const std::size_t end = pos + 1 + (utf16 ? 2 * len_byte : len_byte);
        if (end > area.size()) break;
        const bool accepted = printable(area.subspan(pos + 1, end - pos - 1), utf16) &&
                              (end == area.size() || area[end] == 0);
        if (!accepted) {
            ++pos;
            continue;
        }
        if (auto text = text_at(area, pos, utf16); text && text->size() > 1)
            found.push_back({std::string(), pos, std::move(*text)});
        pos = end;
    }
    for (HeaderString& s : found) {
        const bool taken =
            std::any_of(h.strings.begin(), h.strings.end(), [&](const HeaderString& t) {
                return !t.name.empty() && t.position == s.position;
            });
        if (!taken) h.strings.push_back(std::move(s));
    }
}

std::optional<double> finite_time(std::optional<double> v) {
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return round12(*v);
}

void read_numbers(ChemStationHeader& h, Head head) {
    using core::load_u16_be;
    using core::load_u32_be;
    h.sequence_line = load_u16_be(head, 252);
    h.vial = load_u16_be(head, 254);
    h.replicate = load_u16_be(head, 256);
    const std::string& v = h.version;
    if (v == "30" || v == "130") {
        if (auto a = core::load<std::int32_t>(head, 282, core::Endian::Big))
            h.first_time_ms = finite_time(static_cast<double>(*a));
        if (auto b = core::load<std::int32_t>(head, 286, core::Endian::Big))
            h.last_time_ms = finite_time(static_cast<double>(*b));
    } else if (v == "81" || v == "179" || v == "181") {
        if (auto a = core::load<float>(head, 282, core::Endian::Big))
            h.first_time_ms = finite_time(static_cast<double>(*a));
        if (auto b = core::load<float>(head, 286, core::Endian::Big))
            h.last_time_ms = finite_time(static_cast<double>(*b));
    }
    if (v == "131") {
        h.declared_records = load_u32_be(head, 278);
    } else if (v == "2") {
        const bool gc = h.file_type && h.file_type->size() > 1 &&
                        iequals_ascii(std::string_view(*h.file_type).substr(0, 2), "GC");
        if (gc) {
            h.declared_records = core::load_u16_le(head, 322);
        } else {
            h.declared_records = load_u32_be(head, 278);
        }
    }
    std::optional<double> scale;
    if (v == "30" || v == "81") {
        if (auto off = core::load<double>(head, 636, core::Endian::Big))
            h.offset = std::isfinite(*off) ? *off : 0.0;
        scale = core::load<double>(head, 644, core::Endian::Big);
    } else if (v == "131") {
        scale = core::load<double>(head, 3085, core::Endian::Big);
    } else if (v == "130" || v == "179" || v == "181") {
        scale = core::load<double>(head, 4732, core::Endian::Big);
    }
    h.scale = (scale && std::isfinite(*scale) && *scale != 0.0) ? *scale : 1.0;
}

std::optional<std::uint32_t> parse_unsigned(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::vector<std::string_view> split_any(std::string_view text, std::string_view seps,
                                        bool keep_empty) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || seps.find(text[i]) != std::string_view::npos) {
            if (keep_empty || i > start) out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

std::optional<unsigned> month_from_name(std::string_view name) {
    if (name.size() < 3) return std::nullopt;
    // The fourth byte must not continue a multi-byte character begun inside the first three.
    if (name.size() > 3 && (static_cast<unsigned char>(name[3]) & 0xC0) == 0x80)
        return std::nullopt;
    const std::string_view three = name.substr(0, 3);
    static constexpr std::array<std::string_view, 12> kMonths{
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    for (std::size_t i = 0; i < kMonths.size(); ++i)
        if (iequals_ascii(three, kMonths[i])) return static_cast<unsigned>(i + 1);
    return std::nullopt;
}

} // namespace

std::string_view encoding_name(BodyEncoding encoding) {
    switch (encoding) {
    case BodyEncoding::DeltaRecords:
        return "delta_records";
    case BodyEncoding::SecondDifference:
        return "second_difference";
    case BodyEncoding::Float64:
        return "float64";
    case BodyEncoding::SpectrumRecords:
        return "spectrum_records";
    case BodyEncoding::MassSpectrumRecords:
        return "mass_spectrum_records";
    case BodyEncoding::NotDecoded:
        return "not_decoded";
    }
    return "not_decoded";
}

double round12(double x) {
    if (x == 0.0 || !std::isfinite(x)) return x;
    const int p = 11 - static_cast<int>(std::floor(std::log10(std::fabs(x))));
    double factor = 1.0;
    for (int i = 0; i < std::abs(p); ++i)
        factor *= 10.0;
    if (p < 0) factor = 1.0 / factor;
    if (factor == 0.0 || !std::isfinite(factor)) return x;
    const double scaled = x * factor;
    if (!std::isfinite(scaled)) return x;
    return std::round(scaled) / factor;
}

std::optional<std::string> version_text(std::span<const std::uint8_t> head) {
    if (head.empty()) return std::nullopt;
    const std::size_t n = head[0];
    if (n < 1 || n > 3 || n >= head.size()) return std::nullopt;
    std::string digits;
    for (std::size_t i = 1; i <= n; ++i) {
        if (!is_digit(head[i])) return std::nullopt;
        digits.push_back(static_cast<char>(head[i]));
    }
    return digits;
}

namespace chemstation_header {

std::optional<std::string> sniff_version(std::span<const std::uint8_t> head) {
    auto version = version_text(head);
    if (!version) return std::nullopt;
    if (version_value(*version) >= 100) {
        const auto repeated = text_at(head, 326, /*utf16=*/true);
        if (repeated && *repeated == *version) return version;
        return std::nullopt;
    }
    if (head.size() < 5 || static_cast<std::size_t>(head[4]) + 5 > head.size()) return std::nullopt;
    const std::string type = core::text::latin1_cstr_to_string(head.subspan(5, head[4]));
    const std::string_view t(type);
    if (iequals_ascii(t, "MSD Spectral File") || iequals_ascii(t, "GC / MS Data File"))
        return version;
    if (t.size() >= 9 && t.ends_with("DATA FILE")) return version;
    if (head.size() > 8 && head[version->size() + 1] == 0) return version;
    return std::nullopt;
}

std::optional<ChemStationHeader> parse(std::span<const std::uint8_t> head) {
    auto version = version_text(head);
    if (!version) return std::nullopt;
    ChemStationHeader h;
    h.version = std::move(*version);
    set_kind(h);
    const bool long_table = version_value(h.version) >= 100;
    if (h.version == "2") {
        const auto word = core::load_u16_be(head, 266);
        h.header_len = (word && *word != 0) ? (std::uint64_t{*word} - 1) * 2 : 0;
    } else {
        const auto block = core::load_u32_be(head, 264);
        h.header_len = (block && *block != 0) ? (std::uint64_t{*block} - 1) * 512 : 0;
        // The long header fills twelve blocks (its fields reach past byte 4,700), yet writers
        // store smaller block numbers here (9 in GC files of version 179): a body placed inside
        // the header would be read from header bytes, so it starts after them.
        if (long_table && h.header_len != 0)
            h.header_len = std::max<std::uint64_t>(h.header_len, kLongHeaderBytes);
    }
    const std::size_t size = head.size();
    const std::size_t area_len =
        std::max<std::size_t>(static_cast<std::size_t>(std::min<std::uint64_t>(size, h.header_len)),
                              std::min<std::size_t>(size, 512));
    const Head area = head.first(area_len);
    const std::span<const FieldEntry> table = long_table ? std::span<const FieldEntry>(kLongTable)
                                                         : std::span<const FieldEntry>(kShortTable);
    for (const FieldEntry& entry : table) {
        if (!applies(entry.when, h.kind, h.version)) continue;
        auto text = text_at(area, entry.position, long_table);
        if (!text) continue;
        h.strings.push_back({std::string(entry.name), entry.position, *text});
        if (auto* slot = field_slot(h, entry.field); slot && !*slot) *slot = std::move(*text);
    }
    scan_texts(h, area, table, long_table);
    std::stable_sort(
        h.strings.begin(), h.strings.end(),
        [](const HeaderString& a, const HeaderString& b) { return a.position < b.position; });
    if (h.acquired_text) h.acquired_at = parse_acquired_text(*h.acquired_text);
    read_numbers(h, head);
    return h;
}

core::JsonValue vendor_tree(const ChemStationHeader& h) {
    core::json::Object tree;
    tree.push_back("version", h.version);
    tree.push_back("encoding", std::string(encoding_name(h.encoding)));
    tree.push_back("header_len", h.header_len);
    core::json::Object strings;
    for (const HeaderString& s : h.strings) {
        std::string key = fmt::format("0x{:04X}", s.position);
        if (!s.name.empty()) key += " " + s.name;
        strings.push_back(std::move(key), s.text);
    }
    tree.push_back("strings", std::move(strings));
    auto opt_int = [](std::optional<std::uint16_t> v) {
        return v ? core::JsonValue(*v) : core::JsonValue(nullptr);
    };
    auto opt_num = [](std::optional<double> v) {
        return (v && std::isfinite(*v)) ? core::JsonValue(*v) : core::JsonValue(nullptr);
    };
    core::json::Object numbers;
    numbers.push_back("0x00FC sequence_line", opt_int(h.sequence_line));
    numbers.push_back("0x00FE vial", opt_int(h.vial));
    numbers.push_back("0x0100 replicate", opt_int(h.replicate));
    numbers.push_back("first_time_ms", opt_num(h.first_time_ms));
    numbers.push_back("last_time_ms", opt_num(h.last_time_ms));
    numbers.push_back("scale", opt_num(h.scale));
    numbers.push_back("offset", opt_num(h.offset));
    numbers.push_back("declared_records", h.declared_records ? core::JsonValue(*h.declared_records)
                                                             : core::JsonValue(nullptr));
    tree.push_back("numbers", std::move(numbers));
    return tree;
}

std::optional<std::string> parse_acquired_text(std::string_view text) {
    auto tokens = split_any(text, ", ", /*keep_empty=*/false);
    if (tokens.empty()) return std::nullopt;
    std::optional<std::int32_t> offset;
    {
        const std::string_view last = tokens.back();
        if (last.size() == 5 && (last[0] == '+' || last[0] == '-') &&
            std::all_of(last.begin() + 1, last.end(),
                        [](char c) { return c >= '0' && c <= '9'; })) {
            const int hh = (last[1] - '0') * 10 + (last[2] - '0');
            const int mm = (last[3] - '0') * 10 + (last[4] - '0');
            offset = (last[0] == '-' ? -1 : 1) * (hh * 60 + mm);
            tokens.pop_back();
            if (tokens.empty()) return std::nullopt;
        }
    }
    int half_day = 0; // 1 am, 2 pm
    if (iequals_ascii(tokens.back(), "am")) half_day = 1;
    if (iequals_ascii(tokens.back(), "pm")) half_day = 2;
    if (half_day != 0) {
        tokens.pop_back();
        if (tokens.empty()) return std::nullopt;
    }
    const auto time_it = std::find_if(tokens.begin(), tokens.end(), [](std::string_view t) {
        return t.find(':') != std::string_view::npos;
    });
    if (time_it == tokens.end()) return std::nullopt;
    const std::vector<std::string_view> date(tokens.begin(), time_it);
    std::optional<std::uint32_t> day, month, year;
    auto day_month_year = [&](std::string_view d, std::string_view m, std::string_view y) {
        day = parse_unsigned(d);
        if (auto mo = month_from_name(m)) month = *mo;
        year = parse_unsigned(y);
    };
    if (date.size() == 3) {
        day_month_year(date[0], date[1], date[2]);
    } else if (date.size() == 1 && date[0].find('-') != std::string_view::npos) {
        const auto parts = split_any(date[0], "-", true);
        if (parts.size() != 3) return std::nullopt;
        day_month_year(parts[0], parts[1], parts[2]);
    } else if (date.size() == 1 && date[0].find('/') != std::string_view::npos) {
        const auto parts = split_any(date[0], "/", true);
        if (parts.size() != 3) return std::nullopt;
        month = parse_unsigned(parts[0]);
        day = parse_unsigned(parts[1]);
        year = parse_unsigned(parts[2]);
    } else {
        return std::nullopt;
    }
    if (!day || !month || !year) return std::nullopt;
    const auto pieces = split_any(*time_it, ":", true);
    if (pieces.size() < 2) return std::nullopt;
    auto hour = parse_unsigned(pieces[0]);
    const auto minute = parse_unsigned(pieces[1]);
    const auto second =
        pieces.size() > 2 ? parse_unsigned(pieces[2]) : std::optional<std::uint32_t>(0);
    if (!hour || !minute || !second) return std::nullopt;
    if (half_day == 1 && *hour == 12) hour = 0;
    if (half_day == 2 && *hour < 12) hour = *hour + 12;
    std::uint32_t y = *year;
    if (y < 70)
        y += 2000;
    else if (y < 100)
        y += 1900;
    return format_timestamp(y, *month, *day, *hour, *minute, *second, offset);
}

} // namespace chemstation_header

std::optional<std::pair<double, double>> parse_signal_pair(std::string_view text,
                                                           std::string_view key) {
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t end = at + key.size();
    while (end < text.size() &&
           ((text[end] >= '0' && text[end] <= '9') || text[end] == ',' || text[end] == '.'))
        ++end;
    const auto pieces = split_any(text.substr(at + key.size(), end - at - key.size()), ",", true);
    auto number = [](std::string_view piece) -> std::optional<double> {
        if (piece.empty()) return std::nullopt;
        std::size_t dots = 0;
        bool digit = false;
        for (char c : piece) {
            if (c == '.')
                ++dots;
            else
                digit = true;
        }
        if (dots > 1 || !digit) return std::nullopt;
        return std::strtod(std::string(piece).c_str(), nullptr);
    };
    if (pieces.empty()) return std::nullopt;
    const auto first = number(pieces[0]);
    if (!first) return std::nullopt;
    double second = std::nan("");
    if (pieces.size() > 1)
        if (auto s = number(pieces[1])) second = *s;
    return std::pair<double, double>{*first, second};
}

std::optional<std::string> format_timestamp(std::uint32_t year, std::uint32_t month,
                                            std::uint32_t day, std::uint32_t hour,
                                            std::uint32_t minute, std::uint32_t second,
                                            std::optional<std::int32_t> utc_offset_min) {
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour >= 24 || minute >= 60 ||
        second >= 61)
        return std::nullopt;
    std::string out =
        fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", year, month, day, hour, minute, second);
    if (utc_offset_min) {
        const std::int64_t off = *utc_offset_min;
        const std::int64_t mag = off < 0 ? -off : off;
        out += fmt::format("{}{:02}:{:02}", off >= 0 ? '+' : '-', mag / 60, mag % 60);
    }
    return out;
}

} // namespace tarnwhistle::chrom
