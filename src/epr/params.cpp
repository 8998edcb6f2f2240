#include "epr/params.hpp"

#include <charconv>
#include <cmath>

#include "core/number_parse.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::epr::params {

namespace cj = core::json;

namespace {

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The length of the white-space character at `at`, or 0.
std::size_t white_at(std::string_view t, std::size_t at) {
    const auto cp = core::text::decode_utf8_at(t, at);
    return cp && core::text::is_white_space(cp->code_point) ? cp->length : 0;
}

std::vector<std::string> logical_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::optional<std::string> join;
    const auto finish = [&](std::string_view piece) {
        if (join) {
            *join += piece;
            std::string out;
            for (std::size_t i = 0; i < join->size(); ++i) {
                if ((*join)[i] == '\\' && i + 1 < join->size() && (*join)[i + 1] == 'n') {
                    out += '\n';
                    ++i;
                } else {
                    out += (*join)[i];
                }
            }
            lines.push_back(std::move(out));
            join.reset();
        } else {
            lines.emplace_back(piece);
        }
    };
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
        const std::string_view piece = text.substr(start, i - start);
        start = i + 1;
        if (i == text.size() && piece.empty()) break;
        if (!piece.empty() && piece.back() == '\\') {
            if (!join) join.emplace();
            *join += piece.substr(0, piece.size() - 1);
            continue;
        }
        finish(piece);
    }
    if (join) finish("");
    return lines;
}

} // namespace

std::string_view trim(std::string_view text) {
    return core::text::trim_white_space(text);
}

std::optional<std::pair<std::string, std::string>> split_key_value(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t w = white_at(line, at);
        if (w == 0) break;
        at += w;
    }
    if (at >= line.size()) return std::nullopt;
    std::size_t end = at;
    while (end < line.size() && white_at(line, end) == 0) {
        const auto cp = core::text::decode_utf8_at(line, end);
        end += cp ? cp->length : 1;
    }
    return std::pair{std::string(line.substr(at, end - at)), std::string(line.substr(end))};
}

std::string unquote(std::string_view text) {
    const std::string_view t = trim(text);
    if (t.size() >= 2 && t.front() == '\'' && t.back() == '\'' &&
        t.substr(1, t.size() - 2).find('\'') == std::string_view::npos)
        return std::string(t.substr(1, t.size() - 2));
    return std::string(t);
}

std::vector<std::string> split_list(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        out.push_back(unquote(text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

DescriptorFile parse_descriptor(std::string_view text) {
    DescriptorFile d;
    std::string layer;
    bool device_open = false;
    bool history = false;
    for (const std::string& raw : logical_lines(text)) {
        const std::string_view t = trim(raw);
        if (t.empty() || t.front() == '*') continue;
        if (history) {
            ++d.history_lines;
            continue;
        }
        if (t.front() == '#') {
            std::vector<std::string> words;
            std::string_view rest = t.substr(1);
            while (words.size() < 2) {
                auto kv = split_key_value(rest);
                if (!kv) break;
                words.push_back(kv->first);
                rest = std::string_view(rest).substr(rest.size() - kv->second.size());
            }
            layer = words.empty() ? "" : words[0];
            d.layer_versions[layer] = words.size() > 1 ? words[1] : "";
            device_open = false;
            history = layer == "MHL";
            continue;
        }
        if (t.starts_with(".DVC")) {
            const std::string_view rest = t.substr(4);
            d.device_parameters.push_back({std::string(trim(rest.substr(0, rest.find(',')))), {}});
            device_open = true;
            continue;
        }
        auto kv = split_key_value(t);
        if (!kv || !is_ascii_letter(kv->first.front())) continue;
        std::string value = unquote(kv->second);
        if (layer == "DESC")
            d.description[kv->first] = std::move(value);
        else if (layer == "SPL")
            d.standard_parameters[kv->first] = std::move(value);
        else if (layer == "DSL" && device_open)
            d.device_parameters.back().entries.emplace_back(kv->first, std::move(value));
    }
    return d;
}

cj::Value descriptor_vendor_tree(const DescriptorFile& d) {
    const auto map = [](const std::map<std::string, std::string>& m) {
        cj::Object o;
        for (const auto& [k, v] : m)
            o.push_back(k, cj::Value(v));
        return cj::Value(std::move(o));
    };
    // Sections and entries keep the place of their first occurrence and the value of their last.
    cj::Object devices;
    for (const auto& section : d.device_parameters) {
        cj::Object entries;
        for (const auto& [k, v] : section.entries)
            entries.set(k, cj::Value(v));
        devices.set(section.name, cj::Value(std::move(entries)));
    }
    cj::Object tree;
    tree.push_back("layer_versions", map(d.layer_versions));
    tree.push_back("description", map(d.description));
    tree.push_back("standard_parameters", map(d.standard_parameters));
    tree.push_back("device_parameters", cj::Value(std::move(devices)));
    tree.push_back("history_lines", cj::Value(d.history_lines));
    return cj::Value(std::move(tree));
}

std::optional<std::string> descriptor_text(const DescriptorFile& d, std::string_view key) {
    const std::string k(key);
    if (auto it = d.description.find(k); it != d.description.end()) return it->second;
    if (auto it = d.standard_parameters.find(k); it != d.standard_parameters.end())
        return it->second;
    return std::nullopt;
}

std::optional<double> first_number(std::string_view text) {
    const auto kv = split_key_value(text);
    if (!kv) return std::nullopt;
    const auto v = core::parse_double(kv->first);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::optional<double> descriptor_number(const DescriptorFile& d, std::string_view key) {
    const auto it = d.standard_parameters.find(std::string(key));
    if (it == d.standard_parameters.end()) return std::nullopt;
    return first_number(it->second);
}

} // namespace tarnwhistle::epr::params
