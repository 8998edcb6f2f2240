// Office Open XML workbooks (xlsx, xlsm, xlam): the workbook part lists the sheets, shared
// strings and styles are read once at opening, and each worksheet is streamed cell by cell.

#include <charconv>
#include <unordered_map>

#include <fmt/format.h>

#include "core/text/utf16.hpp"
#include "core/workbook/number_format.hpp"
#include "core/workbook/opc_parts.hpp"
#include "core/workbook/readers.hpp"
#include "core/workbook/xlsx_text.hpp"
#include "core/workbook/xml_member_stream.hpp"

namespace tarnwhistle::core::workbook {
namespace {

std::string attribute_text(const xml::Event& e, std::string_view local) {
    const xml::Attribute* a = e.attribute(local);
    if (!a) return {};
    return a->value().value_or(std::string(a->raw_value));
}

bool is_true(std::string_view v) {
    return v == "1" || v == "true";
}

// Character data of an event that carries any (text, CDATA, a reference's replacement).
bool append_text(std::string& out, const xml::Event& e) {
    if (e.kind == xml::EventKind::Text || e.kind == xml::EventKind::CData ||
        e.kind == xml::EventKind::Reference) {
        out += e.text;
        return true;
    }
    return false;
}

// Shared strings, back to back in one buffer.
struct StringTable {
    std::string bytes;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::string_view at(std::size_t i) const {
        return std::string_view(bytes).substr(spans[i].first, spans[i].second);
    }
};

// The rich-text and phonetic structure of <si> and <is>: the <t> texts outside <rPh> runs.
class RichTextCollector {
public:
    // Feeds one event inside the string element; false when it was not part of it.
    void feed(const xml::Event& e, std::string& out) {
        if (e.kind == xml::EventKind::StartElement) {
            const std::string_view n = e.local_name();
            if (n == "rPh" && !e.self_closing)
                ++phonetic_;
            else if (n == "t" && !e.self_closing)
                in_t_ = true;
        } else if (e.kind == xml::EventKind::EndElement) {
            const std::string_view n = e.local_name();
            if (n == "rPh" && phonetic_ > 0)
                --phonetic_;
            else if (n == "t")
                in_t_ = false;
        } else if (in_t_ && phonetic_ == 0) {
            append_text(out, e);
        }
    }
    void reset() {
        phonetic_ = 0;
        in_t_ = false;
    }

private:
    int phonetic_ = 0;
    bool in_t_ = false;
};

// One <c> element being read.
struct PendingCell {
    std::uint64_t row = 0;
    std::uint64_t col = 0;
    std::string type;
    std::uint32_t style = 0;
    bool has_value = false;
    bool has_inline = false;
    std::string value;
    std::string inline_text;
};

class XlsxWorkbook final : public Workbook {
public:
    [[nodiscard]] static WorkbookResult<std::unique_ptr<Workbook>> open(SourcePtr source);
    WorkbookKind kind() const override { return WorkbookKind::Xlsx; }
    [[nodiscard]] WorkbookResult<void> read_sheet(std::size_t index,
                                                  CellVisitor& visitor) const override;

private:
    explicit XlsxWorkbook(zip::ZipArchive archive) : archive_(std::move(archive)) {}
    [[nodiscard]] Result<void> read_workbook_part(const std::string& part);
    [[nodiscard]] Result<void> read_shared_strings(const std::string& member);
    [[nodiscard]] Result<void> read_styles(const std::string& member);
    [[nodiscard]] Result<void> stream_sheet(std::size_t index, CellVisitor& visitor) const;
    [[nodiscard]] Result<std::optional<CellValue>> cell_value(const PendingCell& cell,
                                                              std::string& scratch) const;

    zip::ZipArchive archive_;
    std::vector<std::string> parts_; // worksheet member of each sheet; empty when unresolved
    StringTable strings_;
    std::vector<NumberFormatKind> xf_kinds_;
    bool date1904_ = false;
};

Result<void> XlsxWorkbook::read_workbook_part(const std::string& part) {
    const zip::ZipMember* member = archive_.find(part);
    if (!member)
        return fail(error::corrupt_error(kContainerFormat, "no workbook part `" + part + "`"));
    TW_TRY(rels, read_relationships(archive_, part));
    std::unordered_map<std::string, std::size_t> by_id;
    for (std::size_t i = 0; i < rels.size(); ++i)
        by_id.emplace(rels[i].id, i);

    TW_TRY(stream, XmlMemberStream::open(archive_, *member));
    for (;;) {
        TW_TRY(e, stream->next());
        if (e.kind == xml::EventKind::EndOfInput) break;
        if (e.kind != xml::EventKind::StartElement) continue;
        const std::string_view n = e.local_name();
        if (n == "workbookPr") {
            date1904_ = is_true(attribute_text(e, "date1904"));
        } else if (n == "sheet") {
            names_.push_back(attribute_text(e, "name"));
            const auto it = by_id.find(attribute_text(e, "id"));
            parts_.push_back(it == by_id.end() ? std::string() : rels[it->second].target);
        }
    }
    if (const Relationship* r = find_by_type(rels, "sharedStrings")) {
        TW_CHECK(read_shared_strings(r->target));
    } else if (archive_.find("xl/sharedStrings.xml")) {
        TW_CHECK(read_shared_strings("xl/sharedStrings.xml"));
    }
    if (const Relationship* r = find_by_type(rels, "styles")) {
        TW_CHECK(read_styles(r->target));
    } else if (archive_.find("xl/styles.xml")) {
        TW_CHECK(read_styles("xl/styles.xml"));
    }
    return {};
}

Result<void> XlsxWorkbook::read_shared_strings(const std::string& name) {
    const zip::ZipMember* member = archive_.find(name);
    if (!member) return {};
    TW_TRY(stream, XmlMemberStream::open(archive_, *member));
    RichTextCollector collector;
    std::string text;
    bool in_si = false;
    for (;;) {
        TW_TRY(e, stream->next());
        if (e.kind == xml::EventKind::EndOfInput) break;
        if (e.kind == xml::EventKind::StartElement && e.local_name() == "si") {
            if (strings_.spans.size() >= kMaxSharedStrings)
                return fail(error::corrupt_error(kContainerFormat, too_many_strings()));
            in_si = true;
            text.clear();
            collector.reset();
            if (e.self_closing) {
                in_si = false;
                strings_.spans.emplace_back(strings_.bytes.size(), 0);
            }
            continue;
        }
        if (e.kind == xml::EventKind::EndElement && e.local_name() == "si") {
            in_si = false;
            const std::size_t start = strings_.bytes.size();
            append_unescaped(strings_.bytes, text);
            strings_.spans.emplace_back(start, strings_.bytes.size() - start);
            continue;
        }
        if (in_si) collector.feed(e, text);
    }
    return {};
}

Result<void> XlsxWorkbook::read_styles(const std::string& name) {
    const zip::ZipMember* member = archive_.find(name);
    if (!member) return {};
    TW_TRY(stream, XmlMemberStream::open(archive_, *member));
    std::unordered_map<std::uint32_t, NumberFormatKind> custom;
    bool in_cell_xfs = false;
    for (;;) {
        TW_TRY(e, stream->next());
        if (e.kind == xml::EventKind::EndOfInput) break;
        if (e.kind == xml::EventKind::EndElement && e.local_name() == "cellXfs")
            in_cell_xfs = false;
        if (e.kind != xml::EventKind::StartElement) continue;
        const std::string_view n = e.local_name();
        if (n == "numFmt") {
            std::uint32_t id = 0;
            const std::string ids = attribute_text(e, "numFmtId");
            std::from_chars(ids.data(), ids.data() + ids.size(), id);
            custom[id] = format_code_kind(attribute_text(e, "formatCode"));
        } else if (n == "cellXfs") {
            in_cell_xfs = !e.self_closing;
        } else if (n == "xf" && in_cell_xfs) {
            std::uint32_t id = 0;
            const std::string ids = attribute_text(e, "numFmtId");
            std::from_chars(ids.data(), ids.data() + ids.size(), id);
            const auto it = custom.find(id);
            xf_kinds_.push_back(it != custom.end() ? it->second : builtin_format_kind(id));
        }
    }
    return {};
}

// "B12" as zero-based (row, column); nothing for a malformed reference.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_reference(std::string_view ref) {
    std::size_t i = 0;
    std::uint64_t col = 0;
    while (i < ref.size() && i < 4) {
        char c = ref[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') break;
        col = col * 26 + static_cast<std::uint64_t>(c - 'A' + 1);
        ++i;
    }
    if (i == 0 || i > 3) return std::nullopt;
    std::uint64_t row = 0;
    const auto [end, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), row);
    if (ec != std::errc() || end != ref.data() + ref.size() || row == 0) return std::nullopt;
    return std::make_pair(row - 1, col - 1);
}

std::optional<double> parse_number(std::string_view text) {
    while (!text.empty() && xml::is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && xml::is_space(text.back()))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

// Where the rows and cells of a sheet stand while it streams: rows and cells may leave out their
// reference, and then follow the one before.
struct SheetPosition {
    std::uint64_t next_row = 0; // zero-based row of a <row> without r
    std::uint64_t row = 0;
    std::uint64_t next_col = 0;
};

Result<void> start_row(const xml::Event& e, SheetPosition& at) {
    if (const xml::Attribute* r = e.attribute("r")) {
        std::uint64_t v = 0;
        const auto [end, ec] =
            std::from_chars(r->raw_value.data(), r->raw_value.data() + r->raw_value.size(), v);
        if (ec != std::errc() || v == 0)
            return fail(error::corrupt_error(kContainerFormat,
                                             fmt::format("invalid row number `{}`", r->raw_value)));
        at.row = v - 1;
    } else {
        at.row = at.next_row;
    }
    at.next_row = at.row + 1;
    at.next_col = 0;
    return {};
}

Result<void> start_cell(const xml::Event& e, SheetPosition& at, PendingCell& cell) {
    const xml::Attribute* t = e.attribute("t");
    cell.type.assign(t ? t->raw_value : std::string_view());
    cell.style = 0;
    if (const xml::Attribute* s = e.attribute("s"))
        std::from_chars(s->raw_value.data(), s->raw_value.data() + s->raw_value.size(), cell.style);
    if (const xml::Attribute* r = e.attribute("r")) {
        const auto pos = parse_reference(r->raw_value);
        if (!pos)
            return fail(error::corrupt_error(
                kContainerFormat, fmt::format("invalid cell reference `{}`", r->raw_value)));
        cell.row = pos->first;
        cell.col = pos->second;
    } else {
        cell.row = at.row;
        cell.col = at.next_col;
    }
    at.next_col = cell.col + 1;
    cell.has_value = cell.has_inline = false;
    cell.value.clear();
    cell.inline_text.clear();
    return {};
}

// The value a finished <c> element holds, by its type attribute; none for a cell without one.
Result<std::optional<CellValue>> XlsxWorkbook::cell_value(const PendingCell& cell,
                                                          std::string& scratch) const {
    CellValue value;
    const std::string_view t = cell.type;
    if (t == "inlineStr" || (cell.has_inline && !cell.has_value)) {
        scratch.clear();
        append_unescaped(scratch, cell.inline_text);
        value.kind = CellValueKind::Text;
        value.text = scratch;
        return value;
    }
    if (!cell.has_value) return std::optional<CellValue>();
    if (t == "s") {
        std::size_t i = 0;
        const auto [end, ec] =
            std::from_chars(cell.value.data(), cell.value.data() + cell.value.size(), i);
        if (ec != std::errc() || i >= strings_.spans.size())
            return fail(error::corrupt_error(
                kContainerFormat,
                fmt::format("shared string index `{}` out of range", cell.value)));
        value.kind = CellValueKind::Text;
        value.text = strings_.at(i);
    } else if (t == "str") {
        scratch.clear();
        append_unescaped(scratch, cell.value);
        value.kind = CellValueKind::Text;
        value.text = scratch;
    } else if (t == "b") {
        value.kind = CellValueKind::Bool;
        value.boolean = is_true(cell.value);
    } else if (t == "e") {
        if (const auto k = error_from_literal(cell.value)) {
            value.kind = CellValueKind::Error;
            value.error = *k;
        } else {
            value.kind = CellValueKind::Text; // an error kind we do not name
            value.text = cell.value;
        }
    } else if (t == "d") {
        value.kind = CellValueKind::DateTimeIso;
        value.text = cell.value;
    } else {
        if (cell.value.empty()) return std::optional<CellValue>();
        const auto v = parse_number(cell.value);
        if (!v)
            return fail(error::corrupt_error(
                kContainerFormat, fmt::format("cell value `{}` is not a number", cell.value)));
        const NumberFormatKind k =
            cell.style < xf_kinds_.size() ? xf_kinds_[cell.style] : NumberFormatKind::Plain;
        value.kind = k == NumberFormatKind::Plain ? CellValueKind::Number : CellValueKind::DateTime;
        value.number = date_serial(*v, k, date1904_);
    }
    return value;
}

Result<void> XlsxWorkbook::stream_sheet(std::size_t index, CellVisitor& visitor) const {
    const std::string& part = parts_[index];
    const zip::ZipMember* member = part.empty() ? nullptr : archive_.find(part);
    if (!member)
        return fail(error::corrupt_error(
            kContainerFormat,
            fmt::format("worksheet `{}` has no part in the archive", names_[index])));
    TW_TRY(stream, XmlMemberStream::open(archive_, *member));

    // Text is gathered only inside <v> (the stored value) and <is> (inline rich text).
    enum class Capture : std::uint8_t { None, Value, Inline };
    Capture capture = Capture::None;
    RichTextCollector collector;
    PendingCell cell;
    SheetPosition at;
    bool in_cell = false;
    std::string scratch;

    for (;;) {
        TW_TRY(e, stream->next());
        switch (e.kind) {
        case xml::EventKind::EndOfInput:
            return {};
        case xml::EventKind::StartElement: {
            const std::string_view n = e.local_name();
            if (capture == Capture::Inline) {
                collector.feed(e, cell.inline_text);
            } else if (n == "c") {
                TW_CHECK(start_cell(e, at, cell));
                in_cell = !e.self_closing;
            } else if (n == "row") {
                TW_CHECK(start_row(e, at));
            } else if (in_cell && n == "v" && !e.self_closing) {
                capture = Capture::Value;
                cell.has_value = true;
            } else if (in_cell && n == "is") {
                cell.has_inline = true;
                if (!e.self_closing) {
                    capture = Capture::Inline;
                    collector.reset();
                }
            }
            break;
        }
        case xml::EventKind::EndElement: {
            const std::string_view n = e.local_name();
            if (capture == Capture::Inline) {
                if (n == "is")
                    capture = Capture::None;
                else
                    collector.feed(e, cell.inline_text);
            } else if (capture == Capture::Value && n == "v") {
                capture = Capture::None;
            } else if (n == "c" && in_cell) {
                in_cell = false;
                TW_TRY(value, cell_value(cell, scratch));
                if (value && !visitor.cells(cell.row, cell.col, 1, 1, *value)) return {};
            }
            break;
        }
        default:
            if (capture == Capture::Value)
                append_text(cell.value, e);
            else if (capture == Capture::Inline)
                collector.feed(e, cell.inline_text);
            break;
        }
    }
}

WorkbookResult<void> XlsxWorkbook::read_sheet(std::size_t index, CellVisitor& visitor) const {
    if (index >= names_.size()) return workbook_fail("no such worksheet");
    auto r = stream_sheet(index, visitor);
    if (!r)
        return workbook_fail(
            fmt::format("worksheet `{}`: {}", names_[index], message_of(r.error())));
    return {};
}

WorkbookResult<std::unique_ptr<Workbook>> XlsxWorkbook::open(SourcePtr source) {
    const std::string name = source->name();
    auto archive = zip::ZipArchive::parse(std::move(source), name, kContainerFormat);
    if (!archive) return workbook_fail(message_of(archive.error()));
    std::unique_ptr<XlsxWorkbook> book(new XlsxWorkbook(std::move(*archive)));
    auto part = main_part(book->archive_, "xl/workbook.xml");
    if (!part) return workbook_fail(message_of(part.error()));
    if (part->size() >= 4 && part->substr(part->size() - 4) == ".bin")
        return workbook_fail("the workbook part `" + *part + "` is binary (an xlsb workbook)");
    auto ok = book->read_workbook_part(*part);
    if (!ok) return workbook_fail(message_of(ok.error()));
    return std::unique_ptr<Workbook>(std::move(book));
}

} // namespace

WorkbookResult<std::unique_ptr<Workbook>> open_xlsx(SourcePtr source) {
    return XlsxWorkbook::open(std::move(source));
}

} // namespace tarnwhistle::core::workbook
