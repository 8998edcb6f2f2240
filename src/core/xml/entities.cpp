#include "core/xml/entities.hpp"

#include <fmt/format.h>

#include "core/xml/text.hpp"

namespace tarnwhistle::core::xml {

namespace {

class SubsetParser {
public:
    SubsetParser(std::string_view text, std::uint64_t offset) : text_(text), offset_(offset) {}

    Result<EntityTable> run() {
        for (;;) {
            skip_space();
            if (pos_ >= text_.size()) return std::move(table_);
            const std::string_view rest = text_.substr(pos_);
            if (rest.starts_with("<!ENTITY")) {
                TW_CHECK(entity());
            } else if (rest.starts_with("<!--")) {
                TW_CHECK(skip_past("-->", "a comment"));
            } else if (rest.starts_with("<?")) {
                TW_CHECK(skip_past("?>", "a processing instruction"));
            } else if (rest.starts_with("<!")) {
                TW_CHECK(skip_declaration());
            } else if (rest[0] == '%') {
                // A parameter-entity reference: parameter entities are not expanded.
                const auto semi = rest.find(';');
                if (semi == std::string_view::npos || !is_xml_name(rest.substr(1, semi - 1)))
                    return error("a malformed parameter-entity reference");
                pos_ += semi + 1;
            } else {
                return error("unexpected text in the internal subset");
            }
        }
    }

private:
    tl::unexpected<Error> error(std::string what) const {
        const std::uint64_t at = offset_ + pos_;
        return tl::unexpected<Error>(
            error::corrupt_error("xml", fmt::format("{} at byte {}", what, at), at));
    }

    void skip_space() {
        while (pos_ < text_.size() && is_space(text_[pos_]))
            ++pos_;
    }

    Result<bool> skip_past(std::string_view end, std::string_view what) {
        const auto at = text_.find(end, pos_);
        if (at == std::string_view::npos) return error(fmt::format("an unterminated {}", what));
        pos_ = at + end.size();
        return true;
    }

    // Steps over a markup declaration, honouring quoted literals that may hold '>'.
    Result<bool> skip_declaration() {
        std::size_t i = pos_ + 2;
        while (i < text_.size()) {
            const char c = text_[i];
            if (c == '"' || c == '\'') {
                const auto close = text_.find(c, i + 1);
                if (close == std::string_view::npos) break;
                i = close + 1;
            } else if (c == '>') {
                pos_ = i + 1;
                return true;
            } else {
                ++i;
            }
        }
        return error("an unterminated markup declaration");
    }

    std::string_view name() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !is_space(text_[pos_]) && text_[pos_] != '>' &&
               text_[pos_] != '"' && text_[pos_] != '\'')
            ++pos_;
        return text_.substr(start, pos_ - start);
    }

    Result<std::string_view> literal() {
        if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\''))
            return error("an entity declaration without a quoted value");
        const auto close = text_.find(text_[pos_], pos_ + 1);
        if (close == std::string_view::npos) return error("an unterminated entity value");
        const std::string_view value = text_.substr(pos_ + 1, close - pos_ - 1);
        pos_ = close + 1;
        return value;
    }

    // Character references in an entity value are replaced when it is declared; entity
    // references stay as written and are expanded where the entity is used.
    Result<std::string> replace_character_references(std::string_view raw) {
        std::string out;
        out.reserve(raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '&' && i + 1 < raw.size() && raw[i + 1] == '#') {
                const auto semi = raw.find(';', i);
                if (semi == std::string_view::npos) return error("a bad character reference");
                const auto cp = character_reference(raw.substr(i + 1, semi - i - 1));
                if (!cp) return error("a bad character reference");
                append_utf8(out, *cp);
                i = semi;
            } else {
                out.push_back(raw[i]);
            }
        }
        return out;
    }

    Result<bool> entity() {
        const std::size_t start = pos_;
        pos_ += 8; // "<!ENTITY"
        skip_space();
        bool parameter = false;
        if (pos_ < text_.size() && text_[pos_] == '%') {
            parameter = true;
            ++pos_;
            skip_space();
        }
        const std::string_view entity_name = name();
        if (!is_xml_name(entity_name)) {
            pos_ = start;
            return error("an entity declaration without a valid name");
        }
        skip_space();
        EntityDeclaration decl;
        const std::string_view rest = text_.substr(pos_);
        if (rest.starts_with("SYSTEM") || rest.starts_with("PUBLIC")) {
            decl.external = true;
            pos_ = start;
            TW_CHECK(skip_declaration());
        } else {
            TW_TRY(raw, literal());
            TW_TRY(value, replace_character_references(raw));
            decl.value = std::move(value);
            skip_space();
            if (pos_ >= text_.size() || text_[pos_] != '>')
                return error("an unterminated entity declaration");
            ++pos_;
        }
        if (!parameter) table_.declare(std::string(entity_name), std::move(decl));
        return true;
    }

    std::string_view text_;
    std::uint64_t offset_;
    std::size_t pos_ = 0;
    EntityTable table_;
};

} // namespace

const EntityDeclaration* EntityTable::find(std::string_view name) const {
    const auto it = entities_.find(std::string(name));
    return it == entities_.end() ? nullptr : &it->second;
}

void EntityTable::declare(std::string name, EntityDeclaration declaration) {
    entities_.emplace(std::move(name), std::move(declaration));
}

Result<EntityTable> parse_internal_subset(std::string_view subset, std::uint64_t offset) {
    return SubsetParser(subset, offset).run();
}

} // namespace tarnwhistle::core::xml
