#include "core/experiment/context.hpp"

#include <algorithm>
#include <utility>

#include "core/experiment/sample_names.hpp"
#include "core/info/info_json.hpp"
#include "core/json/writer.hpp"
#include "core/text/ascii.hpp"
#include "core/text/white_space.hpp"
#include "core/text/words.hpp"

namespace tarnwhistle::core::experiment {
namespace {

// The position of "[n]": decimal digits after at most one "+", fitting 64 bits.
std::optional<std::uint64_t> list_position(std::string_view digits) {
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (n > (UINT64_MAX - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

// One segment: a member name and any number of "[n]" positions.
const JsonValue* walk_segment(const JsonValue* current, std::string_view segment) {
    const auto bracket = segment.find('[');
    const std::string_view name = segment.substr(0, bracket);
    if (!name.empty()) {
        const json::Object* object = current->as_object();
        if (object == nullptr) return nullptr;
        current = object->find(name);
        if (current == nullptr) return nullptr;
    }
    if (bracket == std::string_view::npos) return current;
    std::string_view rest = segment.substr(bracket);
    while (!rest.empty()) {
        if (rest.front() != '[') return nullptr;
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return nullptr;
        const auto n = list_position(rest.substr(1, close - 1));
        const json::Array* array = current->as_array();
        if (!n || array == nullptr || *n >= array->size()) return nullptr;
        current = &(*array)[static_cast<std::size_t>(*n)];
        rest.remove_prefix(close + 1);
    }
    return current;
}

constexpr std::string_view kTraceExtra = "traces[0].extra.";

} // namespace

DerivationContext::DerivationContext(const FileInfo& file, const ProvenanceMap& provenance)
    : info(file), tree(info::file_info_tree(file)) {
    // The map iterates in path order; a later duplicate generic path replaces an earlier one.
    for (const auto& [path, kind] : provenance)
        evidence.insert_or_assign(generic_path(path), kind);
}

const JsonValue* walk_path(const JsonValue& root, std::string_view path) {
    const JsonValue* current = &root;
    for (;;) {
        const auto dot = path.find('.');
        current = walk_segment(current, path.substr(0, dot));
        if (current == nullptr || dot == std::string_view::npos) return current;
        path.remove_prefix(dot + 1);
    }
}

std::optional<Found> lookup_path(const DerivationContext& ctx, std::string_view path) {
    if (const JsonValue* v = walk_path(ctx.tree, path); v != nullptr && !v->is_null())
        return Found{v, std::string(path)};
    if (path.starts_with(kTraceExtra) && walk_path(ctx.tree, "traces[0]") == nullptr) {
        std::string fallback = "tables[0].extra." + std::string(path.substr(kTraceExtra.size()));
        if (const JsonValue* v = walk_path(ctx.tree, fallback); v != nullptr && !v->is_null())
            return Found{v, std::move(fallback)};
    }
    return std::nullopt;
}

std::optional<std::string> value_text(const JsonValue& value) {
    std::string text;
    if (value.is_number()) {
        json::Writer(text).value(value);
    } else if (const std::string* s = value.as_string()) {
        text = text::collapse_white_space(*s);
    } else {
        return std::nullopt;
    }
    if (is_placeholder(text)) return std::nullopt;
    return text;
}

bool is_placeholder(std::string_view text) {
    const std::string t = text::to_ascii_lower(text::trim_white_space(text));
    if (t.empty()) return true;
    static constexpr std::string_view kWords[] = {
        "-",    "0",    "?",      "na",      "-1",      "<>",      "n/a",      "none",
        "null", "user", "<user>", "unknown", "default", "not set", "untitled",
    };
    if (std::find(std::begin(kWords), std::end(kWords), t) != std::end(kWords)) return true;
    return std::all_of(t.begin(), t.end(), [](char c) { return c == 'x'; });
}

std::string generic_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    bool skipping = false;
    for (char c : path) {
        if (c == '[') {
            out += c;
            skipping = true;
        } else if (c == ']') {
            out += c;
            skipping = false;
        } else if (!skipping) {
            out += c;
        }
    }
    return out;
}

void record_origin(DerivationContext& ctx, std::string_view field, std::string_view source) {
    std::string g = generic_path(source);
    EvidenceKind kind = EvidenceKind::Inferred;
    for (;;) {
        if (auto it = ctx.evidence.find(g); it != ctx.evidence.end()) {
            kind = it->second;
            break;
        }
        const auto dot = g.rfind('.');
        if (dot == std::string::npos) break;
        g.resize(dot);
    }
    ctx.experiment.provenance.insert_or_assign(std::string(field),
                                               Origin{kind, std::string(source)});
}

void record_inferred(DerivationContext& ctx, std::string_view field, std::string_view from) {
    ctx.experiment.provenance.insert_or_assign(std::string(field),
                                               Origin{EvidenceKind::Inferred, std::string(from)});
}

std::optional<FoundText> text_at(const DerivationContext& ctx, std::string_view path) {
    auto found = lookup_path(ctx, path);
    if (!found) return std::nullopt;
    auto text = value_text(*found->value);
    if (!text) return std::nullopt;
    return FoundText{std::move(*text), std::move(found->path)};
}

std::optional<FoundText> first_text(const DerivationContext& ctx,
                                    const std::vector<std::string_view>& paths) {
    for (std::string_view path : paths)
        if (auto found = text_at(ctx, path)) return found;
    return std::nullopt;
}

std::optional<FoundText> first_specific_text(const DerivationContext& ctx,
                                             const std::vector<std::string_view>& paths) {
    for (std::string_view path : paths)
        if (auto found = text_at(ctx, path); found && !is_generic_name(found->text)) return found;
    return std::nullopt;
}

std::optional<FoundText> vendor_keyword(const DerivationContext& ctx,
                                        const std::vector<std::string_view>& names) {
    const auto found = lookup_path(ctx, "tables[0].extra.vendor_keywords");
    if (!found) return std::nullopt;
    const json::Object* groups = found->value->as_object();
    if (groups == nullptr) return std::nullopt;
    for (std::string_view name : names) {
        for (const json::Member& group : *groups) {
            const json::Object* keywords = group.value.as_object();
            if (keywords == nullptr) continue;
            for (const json::Member& keyword : *keywords) {
                if (!text::equals_ignore_ascii_case(keyword.key, name)) continue;
                if (auto text = value_text(keyword.value))
                    return FoundText{std::move(*text), "tables[0].extra.vendor_keywords." +
                                                           group.key + "." + keyword.key};
            }
        }
    }
    return std::nullopt;
}

std::vector<std::string> instrument_paths(const FileInfo& info, std::string_view field,
                                          const std::vector<std::string_view>& extras) {
    std::vector<std::string> out;
    const std::size_t images = std::min<std::size_t>(info.images.size(), 8);
    out.reserve(images + 1 + extras.size());
    for (std::size_t i = 0; i < images; ++i)
        out.push_back("images[" + std::to_string(i) + "].instrument." + std::string(field));
    out.push_back("spectra[0].instrument." + std::string(field));
    for (std::string_view extra : extras)
        out.emplace_back(extra);
    return out;
}

} // namespace tarnwhistle::core::experiment
