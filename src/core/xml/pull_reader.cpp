#include "core/xml/pull_reader.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace tarnwhistle::core::xml {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Offset of `needle` in buf at or after `from`, or npos.
std::size_t find_seq(std::string_view buf, std::size_t from, std::string_view needle) {
    if (from >= buf.size()) return std::string_view::npos;
    const void* hit = memmem(buf.data() + from, buf.size() - from, needle.data(), needle.size());
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - buf.data())
               : std::string_view::npos;
}

std::size_t find_byte(std::string_view buf, std::size_t from, char c) {
    if (from >= buf.size()) return std::string_view::npos;
    const void* hit = std::memchr(buf.data() + from, c, buf.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - buf.data())
               : std::string_view::npos;
}

// Where character data starting at `from` ends: the next '<' or '&', or the end of the buffer.
// Both bytes are searched in blocks that double in size, so a text dense with references is not
// searched to its far end for every piece.
std::size_t text_end(std::string_view buf, std::size_t from) {
    std::size_t block = 256;
    while (from < buf.size()) {
        const std::size_t n = std::min(block, buf.size() - from);
        const char* p = buf.data() + from;
        const void* lt = std::memchr(p, '<', n);
        const void* amp = std::memchr(
            p, '&', lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - p) : n);
        if (amp) return static_cast<std::size_t>(static_cast<const char*>(amp) - buf.data());
        if (lt) return static_cast<std::size_t>(static_cast<const char*>(lt) - buf.data());
        from += n;
        block *= 2;
    }
    return buf.size();
}

std::size_t skip_space(std::string_view buf, std::size_t i) {
    while (i < buf.size() && is_space(buf[i]))
        ++i;
    return i;
}

bool all_space(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return is_space(c); });
}

bool ends_tag_name(char c) {
    return is_space(c) || c == '/' || c == '>';
}
bool ends_attribute_name(char c) {
    return is_space(c) || c == '=' || c == '/' || c == '>';
}

// Whether `prefix` is a prefix of `text`, as far as text goes (text may be shorter).
bool starts_like(std::string_view text, std::string_view prefix) {
    const auto n = std::min(text.size(), prefix.size());
    return text.substr(0, n) == prefix.substr(0, n);
}

bool iequals_xml(std::string_view s) {
    return s.size() == 3 && (s[0] | 0x20) == 'x' && (s[1] | 0x20) == 'm' && (s[2] | 0x20) == 'l';
}

} // namespace

const Attribute* Event::attribute(std::string_view local) const {
    for (const auto& a : attributes) {
        if (a.local_name() == local) return &a;
    }
    return nullptr;
}

PullReader::PullReader(PullOptions options, std::uint64_t start_offset, bool whole)
    : options_(options), base_(start_offset), whole_(whole) {}

PullReader::PullReader(std::string_view input, PullOptions options, std::uint64_t start_offset)
    : PullReader(options, start_offset, true) {
    buf_ = input;
    last_ = true;
}

PullReader::PullReader(std::span<const std::uint8_t> input, PullOptions options,
                       std::uint64_t start_offset)
    : PullReader(std::string_view(reinterpret_cast<const char*>(input.data()), input.size()),
                 options, start_offset) {}

PullReader PullReader::streaming(PullOptions options, std::uint64_t start_offset) {
    return PullReader(options, start_offset, false);
}

void PullReader::supply(std::string_view window, bool last) {
    base_ += pos_;
    pos_ = 0;
    buf_ = window;
    last_ = last;
}

tl::unexpected<Error> PullReader::fail_at(std::size_t rel, std::string what) {
    const std::uint64_t offset = base_ + rel;
    std::string detail = fmt::format("{} at byte {}", what, offset);
    if (whole_ && rel <= buf_.size()) {
        // Cheap only when the whole input is at hand: count lines up to the error once.
        const std::string_view before = buf_.substr(0, rel);
        const auto line = 1 + std::count(before.begin(), before.end(), '\n');
        const auto nl = before.rfind('\n');
        const auto column = nl == std::string_view::npos ? rel + 1 : rel - nl;
        detail += fmt::format(" (line {}, column {})", line, column);
    }
    Error error = error::corrupt_error("xml", std::move(detail), offset);
    failure_ = error;
    return tl::unexpected<Error>(std::move(error));
}

Event PullReader::event(EventKind kind) const {
    Event e;
    e.kind = kind;
    e.offset = base_ + pos_;
    return e;
}

std::string_view PullReader::top_name() const {
    const std::size_t end = name_ends_.back();
    const std::size_t begin = name_ends_.size() > 1 ? name_ends_[name_ends_.size() - 2] : 0;
    return std::string_view(names_).substr(begin, end - begin);
}

void PullReader::push_name(std::string_view name) {
    names_.append(name);
    name_ends_.push_back(names_.size());
}

Result<Event> PullReader::incomplete(std::string_view what) {
    if (!last_) return event(EventKind::NeedMore);
    return fail_at(pos_, fmt::format("end of input inside {}", what));
}

Result<bool> PullReader::check_utf8(std::size_t from, std::size_t to) {
    const std::size_t good = valid_utf8_prefix(buf_.substr(from, to - from));
    if (good == to - from) return true;
    return fail_at(from + good, "bytes that are not UTF-8");
}

Result<Event> PullReader::next() {
    if (failure_) return tl::unexpected<Error>(*failure_);
    if (!bom_checked_) {
        if (buf_.size() - pos_ < kBom.size() && !last_ && starts_like(buf_.substr(pos_), kBom))
            return event(EventKind::NeedMore);
        if (buf_.substr(pos_, kBom.size()) == kBom) pos_ += kBom.size();
        bom_checked_ = true;
        content_start_ = base_ + pos_;
    }
    if (pos_ >= buf_.size()) return last_ ? finish() : event(EventKind::NeedMore);
    const char c = buf_[pos_];
    if (c == '<') return read_markup();
    if (c == '&') return read_reference();
    return read_text();
}

Result<Event> PullReader::finish() {
    if (!ended_ && options_.strict) {
        if (!name_ends_.empty())
            return fail_at(pos_, fmt::format("end of input inside <{}>", top_name()));
        if (!options_.fragment && !root_seen_) return fail_at(pos_, "no root element");
    }
    ended_ = true;
    return event(EventKind::EndOfInput);
}

Result<Event> PullReader::read_text() {
    std::size_t end = text_end(buf_, pos_);
    if (end == buf_.size() && !last_) {
        // Hand out what is here without splitting a character; the rest comes with more input.
        end = pos_ + complete_utf8_prefix(buf_.substr(pos_, end - pos_));
        if (end == pos_) return event(EventKind::NeedMore);
    }
    TW_CHECK(check_utf8(pos_, end));
    Event e = event(EventKind::Text);
    e.text = buf_.substr(pos_, end - pos_);
    if (options_.strict && !options_.fragment && name_ends_.empty() && !all_space(e.text))
        return fail_at(pos_, "text outside the root element");
    pos_ = end;
    seen_markup_ = true;
    return e;
}

Result<Event> PullReader::read_reference() {
    std::size_t i = pos_ + 1;
    if (i < buf_.size() && buf_[i] == '#') ++i;
    while (i < buf_.size() && !is_space(buf_[i]) && buf_[i] != ';' && buf_[i] != '<' &&
           buf_[i] != '&' && i - pos_ < 256)
        ++i;
    if (i == buf_.size() && !last_) return event(EventKind::NeedMore);
    if (i >= buf_.size() || buf_[i] != ';')
        return fail_at(pos_, "a '&' that does not start a reference");
    const std::string_view body = buf_.substr(pos_ + 1, i - pos_ - 1);
    Event e = event(EventKind::Reference);
    e.name = body;
    if (!body.empty() && body[0] == '#') {
        if (auto cp = character_reference(body)) {
            std::string tmp;
            append_utf8(tmp, *cp);
            std::memcpy(reference_, tmp.data(), tmp.size());
            e.text = std::string_view(reference_, tmp.size());
            e.resolved = true;
        } else if (options_.strict) {
            return fail_at(pos_, fmt::format("a bad character reference &{};", body));
        }
    } else {
        if (!is_xml_name(body)) return fail_at(pos_, "a '&' that does not start a reference");
        if (auto ch = predefined_entity(body)) {
            reference_[0] = *ch;
            e.text = std::string_view(reference_, 1);
            e.resolved = true;
        }
    }
    if (options_.strict && !options_.fragment && name_ends_.empty())
        return fail_at(pos_, "a reference outside the root element");
    pos_ = i + 1;
    seen_markup_ = true;
    return e;
}

Result<Event> PullReader::read_markup() {
    if (buf_.size() - pos_ < 2) return incomplete("markup");
    Result<Event> result;
    switch (buf_[pos_ + 1]) {
    case '/':
        result = read_end_tag();
        break;
    case '?':
        result = read_pi();
        break;
    case '!': {
        const std::string_view rest = buf_.substr(pos_);
        if (starts_like(rest, "<!--") && rest.size() >= 4) {
            result = read_comment();
        } else if (starts_like(rest, "<![CDATA[") && rest.size() >= 9) {
            result = read_cdata();
        } else if (starts_like(rest, "<!DOCTYPE") && rest.size() >= 9) {
            result = read_doctype();
        } else if (starts_like(rest, "<!--") || starts_like(rest, "<![CDATA[") ||
                   starts_like(rest, "<!DOCTYPE")) {
            return incomplete("markup");
        } else {
            return fail_at(pos_, "unknown markup after '<!'");
        }
        break;
    }
    default:
        result = read_start_tag();
        break;
    }
    if (result && result->kind != EventKind::NeedMore) seen_markup_ = true;
    return result;
}

Result<Event> PullReader::read_start_tag() {
    const std::size_t start = pos_;
    std::size_t i = pos_ + 1;
    while (i < buf_.size() && !ends_tag_name(buf_[i]))
        ++i;
    if (i == buf_.size()) return incomplete("a start tag");
    const std::string_view name = buf_.substr(pos_ + 1, i - pos_ - 1);
    if (name.empty() || !is_xml_name(name.substr(0, 1)))
        return fail_at(start, "a '<' that does not start a tag");
    if (options_.strict && !is_xml_name(name))
        return fail_at(start, fmt::format("a bad element name <{}>", name));

    attributes_.clear();
    bool self_closing = false;
    for (;;) {
        const std::size_t before_space = i;
        i = skip_space(buf_, i);
        if (i >= buf_.size()) return incomplete("a start tag");
        const char c = buf_[i];
        if (c == '>') {
            ++i;
            break;
        }
        if (c == '/') {
            if (i + 1 >= buf_.size()) return incomplete("a start tag");
            if (buf_[i + 1] != '>') return fail_at(i, "a '/' inside a start tag");
            self_closing = true;
            i += 2;
            break;
        }
        const std::size_t name_start = i;
        if (options_.strict && i == before_space && !attributes_.empty())
            return fail_at(i, "attributes without white space between them");
        while (i < buf_.size() && !ends_attribute_name(buf_[i]))
            ++i;
        if (i >= buf_.size()) return incomplete("a start tag");
        const std::string_view attr_name = buf_.substr(name_start, i - name_start);
        if (options_.strict && !is_xml_name(attr_name))
            return fail_at(name_start, "a bad attribute name");
        i = skip_space(buf_, i);
        if (i >= buf_.size()) return incomplete("a start tag");
        if (buf_[i] != '=') {
            // An attribute without a value: dropped when lenient.
            if (options_.strict) return fail_at(name_start, "an attribute without a value");
            continue;
        }
        i = skip_space(buf_, i + 1);
        if (i >= buf_.size()) return incomplete("a start tag");
        const char quote = buf_[i];
        if (quote != '"' && quote != '\'') {
            if (options_.strict) return fail_at(i, "an attribute value without quotes");
            while (i < buf_.size() && !is_space(buf_[i]) && buf_[i] != '>')
                ++i;
            if (i >= buf_.size()) return incomplete("a start tag");
            continue;
        }
        const std::size_t close = find_byte(buf_, i + 1, quote);
        if (close == std::string_view::npos) return incomplete("a start tag");
        const std::string_view raw = buf_.substr(i + 1, close - i - 1);
        if (options_.strict && raw.find('<') != std::string_view::npos)
            return fail_at(i + 1 + raw.find('<'), "a '<' inside an attribute value");
        i = close + 1;
        if (attr_name.empty()) {
            continue;
        }
        attributes_.push_back(Attribute{attr_name, raw});
    }
    if (attributes_.size() > 1) TW_CHECK(drop_repeated_attributes());
    TW_CHECK(check_utf8(start, i));

    if (!self_closing) {
        if (name_ends_.size() >= options_.max_depth)
            return fail_at(start,
                           fmt::format("elements nested deeper than {}", options_.max_depth));
    }
    if (options_.strict && !options_.fragment && name_ends_.empty()) {
        if (root_seen_) return fail_at(start, "a second root element");
        root_seen_ = true;
    }
    if (!self_closing) push_name(name);

    Event e = event(EventKind::StartElement);
    e.name = name;
    e.attributes = attributes_;
    e.self_closing = self_closing;
    pos_ = i;
    return e;
}

Result<bool> PullReader::drop_repeated_attributes() {
    const std::size_t n = attributes_.size();
    repeated_.assign(n, false);
    bool any = false;
    if (n <= 16) {
        for (std::size_t i = 1; i < n; ++i) {
            for (std::size_t k = 0; k < i && !repeated_[i]; ++k) {
                if (attributes_[k].name == attributes_[i].name) repeated_[i] = any = true;
            }
        }
    } else {
        // A tag may carry many attributes: sort instead of comparing every pair.
        order_.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            order_[i] = i;
        std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
            return attributes_[a].name < attributes_[b].name;
        });
        for (std::size_t i = 1; i < n; ++i) {
            if (attributes_[order_[i]].name == attributes_[order_[i - 1]].name)
                repeated_[order_[i]] = any = true;
        }
    }
    if (!any) return true;
    for (std::size_t i = 0; i < n; ++i) {
        if (repeated_[i] && options_.strict) {
            const std::string_view name = attributes_[i].name;
            return fail_at(static_cast<std::size_t>(name.data() - buf_.data()),
                           fmt::format("a repeated attribute {}", name));
        }
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!repeated_[i]) attributes_[kept++] = attributes_[i];
    }
    attributes_.resize(kept);
    return true;
}

Result<Event> PullReader::read_end_tag() {
    const std::size_t start = pos_;
    const std::size_t gt = find_byte(buf_, pos_ + 2, '>');
    if (gt == std::string_view::npos) return incomplete("an end tag");
    std::string_view name = buf_.substr(pos_ + 2, gt - pos_ - 2);
    while (!name.empty() && is_space(name.back()))
        name.remove_suffix(1);
    if (name.empty()) return fail_at(start, "an end tag without a name");
    TW_CHECK(check_utf8(start, gt));
    if (name_ends_.empty())
        return fail_at(start, fmt::format("the end tag </{}> closes no open element", name));
    if (options_.strict && name != top_name())
        return fail_at(start,
                       fmt::format("the end tag </{}> does not match <{}>", name, top_name()));
    names_.resize(name_ends_.size() > 1 ? name_ends_[name_ends_.size() - 2] : 0);
    name_ends_.pop_back();
    Event e = event(EventKind::EndElement);
    e.name = name;
    pos_ = gt + 1;
    return e;
}

Result<Event> PullReader::read_comment() {
    const std::size_t end = find_seq(buf_, pos_ + 4, "-->");
    if (end == std::string_view::npos) return incomplete("a comment");
    const std::string_view body = buf_.substr(pos_ + 4, end - pos_ - 4);
    if (options_.strict &&
        (body.find("--") != std::string_view::npos || (!body.empty() && body.back() == '-')))
        return fail_at(pos_, "a '--' inside a comment");
    TW_CHECK(check_utf8(pos_, end));
    Event e = event(EventKind::Comment);
    e.text = body;
    pos_ = end + 3;
    return e;
}

Result<Event> PullReader::read_cdata() {
    const std::size_t end = find_seq(buf_, pos_ + 9, "]]>");
    if (end == std::string_view::npos) return incomplete("a CDATA section");
    if (options_.strict && !options_.fragment && name_ends_.empty())
        return fail_at(pos_, "a CDATA section outside the root element");
    TW_CHECK(check_utf8(pos_, end));
    Event e = event(EventKind::CData);
    e.text = buf_.substr(pos_ + 9, end - pos_ - 9);
    pos_ = end + 3;
    return e;
}

Result<Event> PullReader::read_pi() {
    const std::size_t end = find_seq(buf_, pos_ + 2, "?>");
    if (end == std::string_view::npos) return incomplete("a processing instruction");
    std::size_t i = pos_ + 2;
    while (i < end && !is_space(buf_[i]))
        ++i;
    const std::string_view target = buf_.substr(pos_ + 2, i - pos_ - 2);
    if (target.empty()) return fail_at(pos_, "a processing instruction without a target");
    TW_CHECK(check_utf8(pos_, end));
    const bool declaration = target == "xml";
    if (options_.strict) {
        if (declaration && (seen_markup_ || base_ + pos_ != content_start_))
            return fail_at(pos_, "an XML declaration that is not at the start");
        if (!declaration && iequals_xml(target))
            return fail_at(pos_, "a processing instruction named xml");
    }
    Event e = event(declaration ? EventKind::Declaration : EventKind::ProcessingInstruction);
    e.name = target;
    const std::size_t content = std::min(skip_space(buf_, i), end);
    e.text = buf_.substr(content, end - content);
    pos_ = end + 2;
    return e;
}

Result<Event> PullReader::read_doctype() {
    const std::size_t start = pos_;
    std::size_t i = skip_space(buf_, pos_ + 9);
    const std::size_t name_start = i;
    while (i < buf_.size() && !is_space(buf_[i]) && buf_[i] != '[' && buf_[i] != '>')
        ++i;
    const std::string_view name = buf_.substr(name_start, i - name_start);
    std::size_t subset_begin = 0, subset_end = 0;
    bool in_subset = false;
    // Walk to the closing '>', stepping over quoted literals, and inside the internal subset
    // over comments and processing instructions, which may hold '>' and ']'.
    for (;;) {
        if (i >= buf_.size()) return incomplete("a document type declaration");
        const char c = buf_[i];
        if (c == '"' || c == '\'') {
            const std::size_t close = find_byte(buf_, i + 1, c);
            if (close == std::string_view::npos) return incomplete("a document type declaration");
            i = close + 1;
        } else if (in_subset && c == '<' && starts_like(buf_.substr(i), "<!--")) {
            const std::size_t close = find_seq(buf_, i + 4, "-->");
            if (close == std::string_view::npos || buf_.size() - i < 4)
                return incomplete("a document type declaration");
            i = close + 3;
        } else if (in_subset && c == '<' && starts_like(buf_.substr(i), "<?")) {
            const std::size_t close = find_seq(buf_, i + 2, "?>");
            if (close == std::string_view::npos) return incomplete("a document type declaration");
            i = close + 2;
        } else if (!in_subset && c == '[') {
            in_subset = true;
            subset_begin = ++i;
        } else if (in_subset && c == ']') {
            in_subset = false;
            subset_end = i++;
        } else if (!in_subset && c == '>') {
            break;
        } else {
            ++i;
        }
    }
    if (name.empty()) return fail_at(start, "a document type declaration without a name");
    if (options_.strict && (doctype_seen_ || root_seen_ || !name_ends_.empty()))
        return fail_at(start, "a document type declaration after the start of the document");
    TW_CHECK(check_utf8(start, i));
    doctype_seen_ = true;
    Event e = event(EventKind::Doctype);
    e.name = name;
    e.text = buf_.substr(subset_begin, subset_end - subset_begin);
    pos_ = i + 1;
    return e;
}

} // namespace tarnwhistle::core::xml
