#include "nmr/bruker_params.hpp"

#include <cmath>

#include "core/error.hpp"
#include "core/number_parse.hpp"
#include "core/source/local_fs.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"
#include "nmr/text.hpp"

namespace tarnwhistle::nmr::bruker {
namespace {

using core::text::trim_white_space;

// The text without its leading Unicode white space.
std::string_view trim_start(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto cp = core::text::decode_utf8_at(text, pos);
        if (!cp || !core::text::is_white_space(cp->code_point)) break;
        pos += cp->length;
    }
    return text.substr(pos);
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// At most 40 characters of a stray line, with an ellipsis when cut.
std::string shortened(std::string_view text) {
    std::size_t pos = 0;
    for (int chars = 0; pos < text.size(); ++chars) {
        if (chars == 40) return std::string(text.substr(0, pos)) + "…";
        const auto cp = core::text::decode_utf8_at(text, pos);
        pos += cp ? cp->length : 1;
    }
    return std::string(text);
}

std::optional<std::int64_t> signed_decimal(std::string_view text) {
    return core::parse_integer<std::int64_t>(text);
}

bool is_float_char(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// The count an array declaration "(low..high)" announces, saturating; none when the text is not
// such a declaration.
std::optional<std::uint64_t> declared_count(std::string_view inner) {
    const auto dots = inner.find("..");
    if (dots == std::string_view::npos) return std::nullopt;
    const auto low = signed_decimal(trim_white_space(inner.substr(0, dots)));
    const auto high = signed_decimal(trim_white_space(inner.substr(dots + 2)));
    if (!low || !high) return std::nullopt;
    if (*high < *low) {
        if (*high == *low - 1) return 0; // (0..-1): an empty array
        return std::nullopt;
    }
    const std::uint64_t diff = static_cast<std::uint64_t>(*high) - static_cast<std::uint64_t>(*low);
    return diff == UINT64_MAX ? diff : diff + 1;
}

class Parser {
public:
    Parser(ParameterFile& file, std::string_view text) : file_(file) {
        std::size_t start = 0;
        for (;;) {
            const auto lf = text.find('\n', start);
            std::string_view line = text.substr(
                start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
            while (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            lines_.push_back(line);
            if (lf == std::string_view::npos) break;
            start = lf + 1;
        }
    }

    void run() {
        while (next_ < lines_.size()) {
            const std::size_t number = next_ + 1;
            const std::string_view line = trim_start(lines_[next_++]);
            if (line.empty()) continue;
            if (starts_with(line, "$$")) {
                file_.comments.emplace_back(trim_white_space(line.substr(2)));
            } else if (starts_with(line, "##")) {
                if (!record(number, line.substr(2))) return;
            } else {
                file_.warnings.push_back("line " + std::to_string(number) +
                                         ": text outside a record: " + shortened(line));
            }
        }
    }

private:
    // Reads one record; false at ##END=.
    bool record(std::size_t number, std::string_view body) {
        const auto eq = body.find('=');
        if (eq == std::string_view::npos) {
            file_.warnings.push_back("line " + std::to_string(number) + ": record without '='");
            return true;
        }
        const std::string_view raw_key = body.substr(0, eq);
        const std::string_view after = body.substr(eq + 1);
        if (trim_white_space(raw_key) == "END") {
            file_.saw_end = true;
            return false;
        }
        if (starts_with(raw_key, "$")) {
            std::string name(trim_white_space(raw_key.substr(1)));
            ParamValue value = parameter_value(name, trim_start(after));
            file_.params.emplace_back(std::move(name), std::move(value));
            return true;
        }
        std::string key(trim_white_space(raw_key));
        std::string value(trim_white_space(text::split_comment(after).value));
        if (key == "TITLE" && !file_.title) file_.title = value;
        file_.headers.emplace_back(std::move(key), std::move(value));
        return true;
    }

    ParamValue parameter_value(const std::string& name, std::string_view value) {
        if (starts_with(value, "(")) {
            const auto close = value.find(')');
            if (close != std::string_view::npos) {
                if (const auto declared = declared_count(value.substr(1, close - 1)))
                    return array(name, *declared, value.substr(close + 1));
            }
        }
        if (starts_with(value, "<")) return string(name, value.substr(1));
        const std::string_view scalar = text::split_comment(value).value;
        return parse_value(scalar);
    }

    ParamValue array(const std::string& name, std::uint64_t declared, std::string_view rest) {
        ParamArray items;
        std::optional<std::string> open;
        push_array_items(rest, items, open);
        while (next_ < lines_.size() && (items.size() < declared || open)) {
            const std::string_view line = lines_[next_];
            const std::string_view trimmed = trim_start(line);
            if (starts_with(trimmed, "##")) break; // the next record
            ++next_;
            if (!open && starts_with(trimmed, "$$")) {
                file_.comments.emplace_back(trim_white_space(trimmed.substr(2)));
                continue;
            }
            push_array_items(line, items, open);
        }
        if (open) file_.warnings.push_back(name + ": unterminated <string> in array");
        if (items.size() != declared) {
            file_.warnings.push_back(name + ": array declares " + std::to_string(declared) +
                                     " values, found " + std::to_string(items.size()));
        }
        return ParamValue{std::move(items)};
    }

    ParamValue string(const std::string& name, std::string_view after_open) {
        const auto close = after_open.find('>');
        if (close != std::string_view::npos)
            return ParamValue{std::string(after_open.substr(0, close))};
        std::string collected(after_open);
        while (next_ < lines_.size()) {
            const std::string_view line = lines_[next_];
            if (starts_with(trim_start(line), "##")) break;
            ++next_;
            collected += '\n';
            const auto end = line.find('>');
            if (end != std::string_view::npos) {
                collected += line.substr(0, end);
                return ParamValue{std::move(collected)};
            }
            collected += line;
        }
        file_.warnings.push_back(name + ": unterminated <string>");
        return ParamValue{std::move(collected)};
    }

    ParameterFile& file_;
    std::vector<std::string_view> lines_;
    std::size_t next_ = 0;
};

} // namespace

ParamValue parse_value(std::string_view text) {
    const std::string_view t = trim_white_space(text);
    if (const auto i = signed_decimal(t)) return ParamValue{*i};
    bool float_chars = !t.empty();
    bool digit = false;
    for (const char c : t) {
        if (!is_float_char(c)) float_chars = false;
        if (c >= '0' && c <= '9') digit = true;
    }
    if (float_chars && digit) {
        if (const auto d = core::parse_double(t)) return ParamValue{*d};
    }
    if (t == "inf") return ParamValue{HUGE_VAL};
    if (t == "-inf") return ParamValue{-HUGE_VAL};
    if (t == "nan" || t == "NaN") return ParamValue{std::nan("")};
    return ParamValue{std::string(t)};
}

void push_array_items(std::string_view line, ParamArray& items, std::optional<std::string>& open) {
    std::size_t pos = 0;
    if (open) {
        const auto close = line.find('>');
        *open += '\n';
        if (close == std::string_view::npos) {
            *open += line;
            return;
        }
        *open += line.substr(0, close);
        items.push_back(ParamValue{std::move(*open)});
        open.reset();
        pos = close + 1;
    }
    while (pos < line.size()) {
        const auto cp = core::text::decode_utf8_at(line, pos);
        if (cp && core::text::is_white_space(cp->code_point)) {
            pos += cp->length;
            continue;
        }
        if (line[pos] == '<') {
            const auto close = line.find('>', pos + 1);
            if (close == std::string_view::npos) {
                open = std::string(line.substr(pos + 1));
                return;
            }
            items.push_back(ParamValue{std::string(line.substr(pos + 1, close - pos - 1))});
            pos = close + 1;
            continue;
        }
        const std::size_t start = pos;
        while (pos < line.size() && line[pos] != '<') {
            const auto c = core::text::decode_utf8_at(line, pos);
            if (c && core::text::is_white_space(c->code_point)) break;
            pos += c ? c->length : 1;
        }
        items.push_back(parse_value(line.substr(start, pos - start)));
    }
}

ParameterFile parse_parameter_file(std::string name, std::span<const std::uint8_t> bytes) {
    ParameterFile file;
    file.name = std::move(name);
    file.size_bytes = bytes.size();
    auto decoded = text::decode_text(bytes);
    file.not_utf8 = decoded.not_utf8;
    Parser(file, decoded.text).run();
    return file;
}

core::Result<std::vector<std::uint8_t>> read_small_file(const core::Fs& fs, const std::string& path,
                                                        std::string_view label, std::uint64_t cap) {
    auto source = fs.open(path);
    if (!source) return core::fail(core::error::io_error(path, std::move(source).error()));
    auto len = (*source)->len();
    if (!len) return core::fail(core::error::io_error(path, std::move(len).error()));
    if (*len > cap) {
        return core::fail(core::error::corrupt_error(
            kFormatId,
            std::string(label) + " is " + std::to_string(*len) + " bytes; not a parameter file"));
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*len));
    if (auto r = (*source)->read_exact_at(0, bytes); !r)
        return core::fail(core::error::io_error(path, std::move(r).error()));
    return bytes;
}

core::Result<std::optional<ParameterFile>>
read_parameter_file(const core::Fs& fs, std::string_view dir, std::string_view name) {
    const std::string path = core::join_path(dir, name);
    const auto meta = fs.metadata(path);
    if (!meta || meta->is_dir) return std::optional<ParameterFile>{};
    if (meta->len > kMaxParameterFile) {
        return core::fail(core::error::corrupt_error(
            kFormatId, std::string(name) + " is " + std::to_string(meta->len) +
                           " bytes; not a parameter file"));
    }
    TW_TRY(bytes, read_small_file(fs, path, name, kMaxParameterFile));
    return std::optional<ParameterFile>{parse_parameter_file(std::string(name), bytes)};
}

const ParamValue* find_param(const ParameterFile& file, std::string_view name) {
    for (const auto& [key, value] : file.params)
        if (key == name) return &value;
    return nullptr;
}

std::optional<std::int64_t> numeric(const ParamValue& value) {
    if (const auto* i = value.as_int()) return *i;
    if (const auto* d = value.as_float()) {
        if (std::isfinite(*d) && std::fabs(*d) < 9e15 && std::trunc(*d) == *d)
            return static_cast<std::int64_t>(*d);
    }
    return std::nullopt;
}

std::optional<std::int64_t> param_int(const ParameterFile& file, std::string_view name) {
    const ParamValue* value = find_param(file, name);
    return value ? numeric(*value) : std::nullopt;
}

std::optional<double> param_float(const ParameterFile& file, std::string_view name) {
    const ParamValue* value = find_param(file, name);
    if (!value) return std::nullopt;
    if (const auto* i = value->as_int()) return static_cast<double>(*i);
    if (const auto* d = value->as_float()) return *d;
    return std::nullopt;
}

} // namespace tarnwhistle::nmr::bruker
