#include "ometiff/omexml_values.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::ometiff::omexml {
namespace {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        if (ch >= 'A' && ch <= 'Z') {
            ch = static_cast<char>(ch - 'A' + 'a');
        }
    }
    return out;
}

bool digits_at(std::string_view s, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

void StartTag::raw_attr(std::string_view name, std::string_view escaped_value) {
    text_ += ' ';
    text_ += name;
    text_ += "=\"";
    text_ += escaped_value;
    text_ += '"';
}

void XmlWriter::line_break() {
    if (break_pending_) {
        out_ += '\n';
        out_.append(depth_, ' ');
    }
    break_pending_ = true;
}

void XmlWriter::declaration(std::string_view content) {
    line_break();
    out_ += "<?";
    out_ += content;
    out_ += "?>";
}

void XmlWriter::start(const StartTag& tag) {
    line_break();
    out_ += '<';
    out_ += tag.text();
    out_ += '>';
    ++depth_;
}

void XmlWriter::empty(const StartTag& tag) {
    line_break();
    out_ += '<';
    out_ += tag.text();
    out_ += "/>";
}

void XmlWriter::end(std::string_view name) {
    if (depth_ > 0) {
        --depth_;
    }
    line_break();
    out_ += "</";
    out_ += name;
    out_ += '>';
}

void XmlWriter::text(std::string_view escaped) {
    out_ += escaped;
    break_pending_ = false;
}

void push_text_attr(StartTag& tag, std::string_view name, std::string_view value) {
    tag.raw_attr(name, escape_attr(strip_invalid_chars(value)));
}

void push_number_attr(StartTag& tag, std::string_view name, double value) {
    tag.raw_attr(name, escape_attr(format_number(value)));
}

void push_uint_attr(StartTag& tag, std::string_view name, std::uint64_t value) {
    tag.raw_attr(name, fmt::format("{}", value));
}

void push_int_attr(StartTag& tag, std::string_view name, std::int64_t value) {
    tag.raw_attr(name, fmt::format("{}", value));
}

std::string format_number(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    // Fixed notation of the shortest round-trip digits: up to 309 integer digits plus sign and
    // about 330 fraction digits for the smallest subnormals.
    char buf[800];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, res.ptr);
}

void write_text_element(XmlWriter& writer, std::string_view name, std::string_view text) {
    writer.start(StartTag(name));
    writer.text(escape_text(strip_invalid_chars(text)));
    writer.end(name);
}

bool ascii_with_char_refs(std::string_view utf8, std::string& out, std::string& error) {
    out.clear();
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto b = static_cast<std::uint8_t>(utf8[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        const auto decoded = core::text::decode_utf8_at(utf8, i);
        if (!decoded) {
            // Tell a sequence cut by the end apart from a malformed one.
            const std::size_t want = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            if (b >= 0xC2 && b <= 0xF4 && utf8.size() - i < want) {
                bool prefix_ok = true;
                for (std::size_t k = i + 1; k < utf8.size(); ++k) {
                    prefix_ok = prefix_ok && (static_cast<std::uint8_t>(utf8[k]) & 0xC0) == 0x80;
                }
                if (prefix_ok) {
                    error = fmt::format("incomplete utf-8 byte sequence from index {}", i);
                    return false;
                }
            }
            std::size_t bad = 1;
            while (bad < want && i + bad < utf8.size() &&
                   (static_cast<std::uint8_t>(utf8[i + bad]) & 0xC0) == 0x80) {
                ++bad;
            }
            error = fmt::format("invalid utf-8 sequence of {} bytes from index {}", bad, i);
            return false;
        }
        out += fmt::format("&#{};", static_cast<std::uint32_t>(decoded->code_point));
        i += decoded->length;
    }
    return true;
}

std::string normalize_key(std::string_view text) {
    std::string out;
    for (const char ch : text) {
        if ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z')) {
            out += ch;
        } else if (ch >= 'A' && ch <= 'Z') {
            out += static_cast<char>(ch - 'A' + 'a');
        }
    }
    return out;
}

std::optional<std::string_view> experiment_type(std::string_view text) {
    const std::string key = normalize_key(text);
    for (const auto entry : EXPERIMENT_TYPES) {
        if (normalize_key(entry) == key) {
            return entry;
        }
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>>
first_text_values(const core::json::Object& object,
                  std::span<const std::pair<std::string_view, std::string_view>> fields) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [key, attr] : fields) {
        const auto* value = object.find(key);
        const auto* text = value ? value->as_string() : nullptr;
        if (!text) {
            continue;
        }
        const auto t = trimmed(*text);
        if (!t.empty()) {
            out.emplace_back(std::string(attr), std::string(t));
        }
    }
    return out;
}

std::string_view immersion_value(std::string_view text) {
    static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
        {"oil", "Oil"},           {"air", "Air"},
        {"dry", "Air"},           {"water", "Water"},
        {"dipping", "Water"},     {"water dipping", "Water"},
        {"multi", "Multi"},       {"glycerol", "Glycerol"},
        {"glycerin", "Glycerol"}, {"glycerine", "Glycerol"},
    };
    const std::string lower = ascii_lower(text);
    for (const auto& [word, value] : kTable) {
        if (lower == word) {
            return value;
        }
    }
    return "Other";
}

std::string_view medium_value(std::string_view text) {
    const auto v = immersion_value(text);
    return v == "Multi" ? std::string_view("Other") : v;
}

bool is_laser(std::optional<std::string_view> acquisition_mode) {
    const std::string lower = ascii_lower(acquisition_mode.value_or(""));
    if (lower.find("spinning") != std::string::npos) {
        return false;
    }
    for (const auto word : LASER_WORDS) {
        if (lower.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::optional<std::uint32_t> parse_color(std::string_view text) {
    const auto start = text.find_first_not_of('#');
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    const auto hex = text.substr(start);
    if (hex.size() != 6) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char ch : hex) {
        std::uint32_t d = 0;
        if (ch >= '0' && ch <= '9') {
            d = static_cast<std::uint32_t>(ch - '0');
        } else if (ch >= 'a' && ch <= 'f') {
            d = static_cast<std::uint32_t>(ch - 'a' + 10);
        } else if (ch >= 'A' && ch <= 'F') {
            d = static_cast<std::uint32_t>(ch - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * 16 + d;
    }
    return (value << 8) | 0xFFu;
}

std::string_view pixel_type_name(core::PixelType type) {
    return core::pixel_type_name(type);
}

std::optional<std::string> ome_timestamp(std::string_view s) {
    if (s.size() < 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' ||
        s[16] != ':' || !digits_at(s, 0, 4) || !digits_at(s, 5, 7) || !digits_at(s, 8, 10) ||
        !digits_at(s, 11, 13) || !digits_at(s, 14, 16) || !digits_at(s, 17, 19)) {
        return std::nullopt;
    }
    std::string out(s.substr(0, 19));
    std::string_view rest = s.substr(19);
    std::string_view fraction;
    if (!rest.empty() && rest[0] == '.') {
        std::size_t n = 1;
        while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') {
            ++n;
        }
        fraction = rest.substr(1, n - 1);
        rest = rest.substr(n);
    }
    const bool zone_ok = rest.empty() || rest == "Z" ||
                         (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':');
    if (!zone_ok) {
        return std::nullopt;
    }
    if (!fraction.empty()) {
        out += '.';
        out += fraction.substr(0, 3);
    }
    out += rest;
    return out;
}

std::string_view trimmed(std::string_view text) {
    return core::text::trim_white_space(text);
}

std::vector<std::pair<std::string, std::string>>
normalized_values(const core::ImageInfo& image, const std::optional<std::string>& timestamp) {
    std::vector<std::pair<std::string, std::string>> out;
    if (image.acquired_at) {
        const auto t = trimmed(*image.acquired_at);
        if (!t.empty() && (!timestamp || *timestamp != t)) {
            out.emplace_back("acquired_at", std::string(t));
        }
    }
    if (image.instrument) {
        const auto add = [&](std::string_view key, const std::optional<std::string>& value) {
            if (value) {
                const auto t = trimmed(*value);
                if (!t.empty()) {
                    out.emplace_back(std::string(key), std::string(t));
                }
            }
        };
        add("instrument.software", image.instrument->software);
        add("instrument.software_version", image.instrument->software_version);
    }
    if (image.objective && image.objective->immersion) {
        const auto t = trimmed(*image.objective->immersion);
        if (!t.empty() && immersion_value(t) != t) {
            out.emplace_back("objective.immersion", std::string(t));
        }
    }
    return out;
}

const core::JsonValue* find_refractive_index(const core::ExtraMap& extra) {
    const auto it = extra.find("refractive_index");
    return it == extra.end() ? nullptr : &it->second;
}

} // namespace tarnwhistle::ometiff::omexml
