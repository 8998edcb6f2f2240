// OpenDocument spreadsheets: the tables of content.xml, streamed. Repeated rows and cells are
// handed on as blocks and never expanded here; repeats without a value only move the position.

#include <charconv>

#include <fmt/format.h>

#include "core/checked_math.hpp"
#include "core/workbook/readers.hpp"
#include "core/workbook/xml_member_stream.hpp"

namespace tarnwhistle::core::workbook {
namespace {

// Spaces that text:s elements may add over a whole workbook: a 20-byte element can ask for
// billions, so the total is bounded (far beyond what real sheets hold).
constexpr std::uint64_t kMaxRepeatedSpaces = std::uint64_t{64} << 20;

std::uint64_t count_attribute(const xml::Event& e, std::string_view local) {
    const xml::Attribute* a = e.attribute(local);
    if (!a) return 1;
    std::uint64_t v = 0;
    const auto [end, ec] =
        std::from_chars(a->raw_value.data(), a->raw_value.data() + a->raw_value.size(), v);
    if (ec == std::errc::result_out_of_range) return UINT64_MAX;
    return (ec != std::errc() || v == 0) ? 1 : v;
}

std::string attribute_text(const xml::Attribute& a) {
    return a.value().value_or(std::string(a.raw_value));
}

// The attributes of a table cell that decide its value.
struct CellStart {
    std::string value_type; // office:value-type
    std::string calc_type;  // calcext:value-type ("error" marks an error cell)
    std::string value;      // office:value, date-value, time-value or boolean-value
    std::optional<std::string> string_value;
    std::uint64_t repeat = 1;
};

CellStart read_cell_start(const xml::Event& e) {
    CellStart c;
    c.repeat = count_attribute(e, "number-columns-repeated");
    std::string date, time, boolean, number;
    for (const xml::Attribute& a : e.attributes) {
        const std::string_view local = a.local_name();
        if (local == "value-type") {
            (a.prefix() == "calcext" ? c.calc_type : c.value_type) = attribute_text(a);
        } else if (a.prefix() == "calcext") {
            continue;
        } else if (local == "value") {
            number = attribute_text(a);
        } else if (local == "date-value") {
            date = attribute_text(a);
        } else if (local == "time-value") {
            time = attribute_text(a);
        } else if (local == "boolean-value") {
            boolean = attribute_text(a);
        } else if (local == "string-value") {
            c.string_value = attribute_text(a);
        }
    }
    if (c.value_type == "date")
        c.value = std::move(date);
    else if (c.value_type == "time")
        c.value = std::move(time);
    else if (c.value_type == "boolean")
        c.value = std::move(boolean);
    else
        c.value = std::move(number);
    return c;
}

class OdsWorkbook final : public Workbook {
public:
    [[nodiscard]] static WorkbookResult<std::unique_ptr<Workbook>> open(SourcePtr source);
    WorkbookKind kind() const override { return WorkbookKind::Ods; }
    [[nodiscard]] WorkbookResult<void> read_sheet(std::size_t index,
                                                  CellVisitor& visitor) const override;

private:
    explicit OdsWorkbook(zip::ZipArchive archive) : archive_(std::move(archive)) {}
    [[nodiscard]] Result<void> list_tables();
    [[nodiscard]] Result<bool> seek_table(std::size_t index) const;
    [[nodiscard]] Result<bool> stream_table(CellVisitor& visitor) const;

    zip::ZipArchive archive_;
    const zip::ZipMember* content_ = nullptr;
    // Sheets are read in order: the stream stays where the last table ended, so reading every
    // sheet parses content.xml once.
    mutable std::unique_ptr<XmlMemberStream> cursor_;
    mutable std::size_t next_table_ = 0;
    mutable std::uint64_t spaces_ = 0; // added by text:s so far
};

Result<void> OdsWorkbook::list_tables() {
    TW_TRY(stream, XmlMemberStream::open(archive_, *content_));
    std::size_t depth = 0;
    for (;;) {
        TW_TRY(e, stream->next());
        if (e.kind == xml::EventKind::EndOfInput) return {};
        if (e.local_name() != "table" || e.prefix() != "table") continue;
        if (e.kind == xml::EventKind::StartElement) {
            if (depth == 0) {
                const xml::Attribute* a = e.attribute("name");
                names_.push_back(a ? attribute_text(*a) : std::string());
            }
            if (!e.self_closing) ++depth;
        } else if (e.kind == xml::EventKind::EndElement && depth > 0) {
            --depth;
        }
    }
}

// Leaves the cursor just after the start tag of table `index`; true when that tag was
// self-closing.
Result<bool> OdsWorkbook::seek_table(std::size_t index) const {
    if (!cursor_ || next_table_ > index) {
        TW_TRY(stream, XmlMemberStream::open(archive_, *content_));
        cursor_ = std::move(stream);
        next_table_ = 0;
    }
    std::size_t depth = 0;
    for (;;) {
        TW_TRY(e, cursor_->next());
        if (e.kind == xml::EventKind::EndOfInput)
            return fail(error::corrupt_error(kContainerFormat, "the table is missing"));
        if (e.local_name() != "table" || e.prefix() != "table") continue;
        if (e.kind == xml::EventKind::StartElement) {
            if (depth == 0) {
                if (next_table_++ == index) return e.self_closing;
            }
            if (!e.self_closing) ++depth;
        } else if (e.kind == xml::EventKind::EndElement && depth > 0) {
            --depth;
        }
    }
}

namespace {

// The value of a finished cell from its start tag and its paragraphs' text: the typed value
// when it reads, else the text; an error cell by its literal.
CellValue cell_value(const CellStart& cell, const std::string& text, std::size_t paragraphs) {
    CellValue v;
    const std::string_view type = cell.value_type;
    if (cell.calc_type == "error") {
        const auto k = error_from_literal(text);
        if (k) {
            v.kind = CellValueKind::Error;
            v.error = *k;
        } else {
            v.kind = CellValueKind::Text;
            v.text = text;
        }
    } else if (type == "float" || type == "percentage" || type == "currency") {
        double d = 0;
        const auto [end, ec] =
            std::from_chars(cell.value.data(), cell.value.data() + cell.value.size(), d);
        if (ec != std::errc() || end != cell.value.data() + cell.value.size()) {
            v.kind = CellValueKind::Text; // an unreadable value shows as its text
            v.text = text;
        } else {
            v.kind = CellValueKind::Number;
            v.number = d;
        }
    } else if (type == "date") {
        v.kind = CellValueKind::DateTimeIso;
        v.text = cell.value;
    } else if (type == "time") {
        v.kind = CellValueKind::DurationIso;
        v.text = cell.value;
    } else if (type == "boolean") {
        v.kind = CellValueKind::Bool;
        v.boolean = cell.value == "true" || cell.value == "1";
    } else if (cell.string_value) {
        v.kind = CellValueKind::Text;
        v.text = *cell.string_value;
    } else if (type == "string" || paragraphs > 0) {
        v.kind = CellValueKind::Text;
        v.text = text;
    }
    return v;
}

} // namespace

// Streams the cells up to the table's end tag; false when the visitor stopped first.
Result<bool> OdsWorkbook::stream_table(CellVisitor& visitor) const {
    std::uint64_t row = 0;
    std::uint64_t row_repeat = 1;
    std::uint64_t col = 0;
    std::size_t nested_tables = 0; // tables inside cells: not ours
    std::size_t hidden = 0;        // annotations and shapes: their text is not the cell's
    bool in_cell = false;
    CellStart cell;
    std::string text;
    std::size_t paragraphs = 0;
    std::size_t paragraph_depth = 0;

    const auto finish_cell = [&]() -> bool {
        const CellValue v = cell_value(cell, text, paragraphs);
        const std::uint64_t here = col;
        col = saturating_add(col, cell.repeat);
        if (v.kind == CellValueKind::Empty) return true;
        return visitor.cells(row, here, row_repeat, cell.repeat, v);
    };

    for (;;) {
        TW_TRY(e, cursor_->next());
        if (e.kind == xml::EventKind::EndOfInput)
            return fail(error::corrupt_error(kContainerFormat, "content.xml ends inside a table"));
        const std::string_view n = e.local_name();
        const std::string_view p = e.prefix();
        if (e.kind == xml::EventKind::StartElement) {
            if (p == "table" && n == "table") {
                if (!e.self_closing) ++nested_tables;
                continue;
            }
            if (nested_tables > 0) continue;
            if (in_cell) {
                if ((p == "office" && n == "annotation") || p == "draw") {
                    if (!e.self_closing) ++hidden;
                } else if (hidden == 0 && p == "text" && (n == "p" || n == "h")) {
                    if (paragraphs++ > 0) text += '\n';
                    if (!e.self_closing) ++paragraph_depth;
                } else if (hidden == 0 && paragraph_depth > 0 && p == "text") {
                    if (n == "s") {
                        const std::uint64_t count = count_attribute(e, "c");
                        spaces_ = saturating_add(spaces_, count);
                        if (spaces_ > kMaxRepeatedSpaces)
                            return fail(error::corrupt_error(
                                kContainerFormat,
                                fmt::format("repeated spaces (text:s) add up to more than {} "
                                            "characters",
                                            kMaxRepeatedSpaces)));
                        text.append(static_cast<std::size_t>(count), ' ');
                    } else if (n == "tab") {
                        text += '\t';
                    } else if (n == "line-break") {
                        text += '\n';
                    }
                }
                continue;
            }
            if (p == "table" && n == "table-row") {
                row_repeat = count_attribute(e, "number-rows-repeated");
                col = 0;
                if (e.self_closing) row = saturating_add(row, row_repeat);
            } else if (p == "table" && (n == "table-cell" || n == "covered-table-cell")) {
                cell = read_cell_start(e);
                text.clear();
                paragraphs = paragraph_depth = hidden = 0;
                if (e.self_closing) {
                    if (!finish_cell()) return false;
                } else {
                    in_cell = true;
                }
            }
        } else if (e.kind == xml::EventKind::EndElement) {
            if (p == "table" && n == "table") {
                if (nested_tables == 0) return true;
                --nested_tables;
                continue;
            }
            if (nested_tables > 0) continue;
            if (in_cell) {
                if ((p == "office" && n == "annotation") || p == "draw") {
                    if (hidden > 0) --hidden;
                } else if (p == "text" && (n == "p" || n == "h") && paragraph_depth > 0 &&
                           hidden == 0) {
                    --paragraph_depth;
                } else if (p == "table" && (n == "table-cell" || n == "covered-table-cell")) {
                    in_cell = false;
                    if (!finish_cell()) return false;
                }
                continue;
            }
            if (p == "table" && n == "table-row") row = saturating_add(row, row_repeat);
        } else if (in_cell && hidden == 0 && paragraph_depth > 0 && nested_tables == 0) {
            if (e.kind == xml::EventKind::Text || e.kind == xml::EventKind::CData ||
                e.kind == xml::EventKind::Reference)
                text += e.text;
        }
    }
}

WorkbookResult<void> OdsWorkbook::read_sheet(std::size_t index, CellVisitor& visitor) const {
    if (index >= names_.size()) return workbook_fail("no such worksheet");
    auto ok = seek_table(index);
    // seek_table answers true for an empty table; stream_table true when it reached the end.
    if (ok && !*ok) ok = stream_table(visitor);
    if (!ok || !*ok) cursor_.reset(); // stopped inside a table: start afresh next time
    if (!ok) {
        cursor_.reset();
        return workbook_fail(
            fmt::format("worksheet `{}`: {}", names_[index], message_of(ok.error())));
    }
    return {};
}

WorkbookResult<std::unique_ptr<Workbook>> OdsWorkbook::open(SourcePtr source) {
    const std::string name = source->name();
    auto archive = zip::ZipArchive::parse(std::move(source), name, kContainerFormat);
    if (!archive) return workbook_fail(message_of(archive.error()));
    std::unique_ptr<OdsWorkbook> book(new OdsWorkbook(std::move(*archive)));
    if (const zip::ZipMember* m = book->archive_.find_exact("mimetype")) {
        auto mime = book->archive_.read_prefix(*m, 256);
        if (!mime) return workbook_fail(message_of(mime.error()));
        const std::string_view text(reinterpret_cast<const char*>(mime->data()), mime->size());
        if (text.rfind("application/vnd.oasis.opendocument.spreadsheet", 0) != 0)
            return workbook_fail(
                fmt::format("not an OpenDocument spreadsheet (mimetype `{}`)", text.substr(0, 80)));
    }
    book->content_ = book->archive_.find_exact("content.xml");
    if (!book->content_) return workbook_fail("no content.xml in the archive");
    auto ok = book->list_tables();
    if (!ok) return workbook_fail(message_of(ok.error()));
    return std::unique_ptr<Workbook>(std::move(book));
}

} // namespace

WorkbookResult<std::unique_ptr<Workbook>> open_ods(SourcePtr source) {
    return OdsWorkbook::open(std::move(source));
}

} // namespace tarnwhistle::core::workbook
