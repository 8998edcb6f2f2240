#pragma once
// A pull reader over XML bytes: one event per call, constant memory (the only state that grows
// is the stack of open element names, bounded by the depth cap). It reads a document held in
// memory, or a stream given window by window (see `supply`), so a caller can feed a large file
// through a fixed buffer and start at any byte offset.
//
// Lenient mode (the default) reads what large instrument documents contain in practice: end-tag
// names are not compared with their start tags, comments are not checked, malformed and repeated
// attributes are dropped from the tag, several top-level elements and text outside them are
// allowed, and the input may end inside an element. Strict mode asks for a well-formed
// document: matching end tags, well-formed names and attributes, one root element, nothing but
// white space outside it, and every element closed at the end.
// Both modes refuse: an end tag with no open element, a '&' that does not start a reference,
// bytes that are not UTF-8, unterminated markup at the end of input, and nesting past the cap.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/xml/text.hpp"

namespace tarnwhistle::core::xml {

enum class EventKind : std::uint8_t {
    StartElement,          // a start tag, or an empty-element tag when `self_closing` is set
    EndElement,            // an end tag
    Text,                  // character data up to the next markup or reference
    CData,                 // the content of a CDATA section
    Reference,             // an entity or character reference in character data
    Comment,               // the content of a comment
    Declaration,           // the XML declaration; `text` holds what follows "<?xml"
    ProcessingInstruction, // `name` is the target, `text` what follows it
    Doctype,               // `name` is the declared root name, `text` the internal subset
    NeedMore,              // streaming only: the window ends inside an event
    EndOfInput,
};

struct Attribute {
    std::string_view name;      // qualified name as written
    std::string_view raw_value; // the bytes between the quotes

    std::string_view local_name() const { return xml::local_name(name); }
    std::string_view prefix() const { return name_prefix(name); }
    // The value with references replaced and white space normalised; none when it holds a
    // reference other than the predefined entities and valid character references.
    std::optional<std::string> value() const { return normalize_attribute_value(raw_value); }
};

// One event. Its views point into the input window or into the reader, and stay valid until the
// next call of `next` or `supply`.
struct Event {
    EventKind kind = EventKind::EndOfInput;
    std::uint64_t offset = 0; // absolute offset of the event's first byte ('<' for markup)
    std::string_view name; // element name, PI target, DOCTYPE name, reference body ("amp", "#x41")
    std::string_view text; // content (see EventKind); for a reference its replacement text
    std::span<const Attribute> attributes; // StartElement only, in document order
    bool self_closing = false;             // StartElement: written as <name .../>
    bool resolved = false; // Reference: a predefined entity or a valid character reference

    std::string_view local_name() const { return xml::local_name(name); }
    std::string_view prefix() const { return name_prefix(name); }
    // The first attribute with this local name, whatever its prefix.
    const Attribute* attribute(std::string_view local) const;
};

struct PullOptions {
    bool strict = false;
    // Strict mode only: read a piece of content (several elements, text) instead of a document
    // with one root element; used for the replacement text of entities.
    bool fragment = false;
    std::size_t max_depth = 4096;
};

class PullReader {
public:
    // Reads a complete input held in memory. `start_offset` is the absolute offset of its first
    // byte, added to every event offset and error position.
    explicit PullReader(std::string_view input, PullOptions options = {},
                        std::uint64_t start_offset = 0);
    explicit PullReader(std::span<const std::uint8_t> input, PullOptions options = {},
                        std::uint64_t start_offset = 0);

    // A reader that gets its input window by window through `supply`; until then `next` answers
    // NeedMore.
    static PullReader streaming(PullOptions options = {}, std::uint64_t start_offset = 0);

    // Gives the next window: it must begin with the bytes of the previous window that were not
    // consumed (its last `window.size() - consumed()` bytes), followed by new input. `last` says
    // that no input follows the window. A window that holds only unconsumed bytes after NeedMore
    // must grow, or the reader cannot progress.
    void supply(std::string_view window, bool last);

    // The next event. After an error the reader stays failed and repeats the error.
    [[nodiscard]] Result<Event> next();

    // Bytes of the current window consumed so far.
    std::size_t consumed() const { return pos_; }
    // Absolute offset of the next unread byte; before a markup event it is the offset of its '<'.
    std::uint64_t position() const { return base_ + pos_; }
    // Number of open elements.
    std::size_t depth() const { return name_ends_.size(); }

private:
    PullReader(PullOptions options, std::uint64_t start_offset, bool whole);

    Result<Event> read_text();
    Result<Event> read_reference();
    Result<Event> read_markup();
    Result<Event> read_start_tag();
    Result<Event> read_end_tag();
    Result<Event> read_comment();
    Result<Event> read_cdata();
    Result<Event> read_pi();
    Result<Event> read_doctype();
    Result<Event> finish();
    Result<Event> incomplete(std::string_view what);
    Result<bool> check_utf8(std::size_t from, std::size_t to);
    Result<bool> drop_repeated_attributes();

    tl::unexpected<Error> fail_at(std::size_t rel, std::string what);
    Event event(EventKind kind) const;
    std::string_view top_name() const;
    void push_name(std::string_view name);

    PullOptions options_;
    std::string_view buf_;
    std::size_t pos_ = 0;
    std::uint64_t base_ = 0;
    std::uint64_t content_start_ = 0; // where the input starts after a byte-order mark
    bool last_ = false;
    bool whole_ = false; // the window is the whole input from its start
    bool bom_checked_ = false;
    bool seen_markup_ = false; // any event read (for the position of the declaration)
    bool root_seen_ = false;
    bool doctype_seen_ = false;
    bool ended_ = false;
    std::optional<Error> failure_;
    std::string names_;                  // open element names, back to back
    std::vector<std::size_t> name_ends_; // end of each open name in names_
    std::vector<Attribute> attributes_;  // reused for every start tag
    std::vector<bool> repeated_;         // scratch of drop_repeated_attributes
    std::vector<std::size_t> order_;
    char reference_[4] = {}; // replacement text of the last reference
};

} // namespace tarnwhistle::core::xml
