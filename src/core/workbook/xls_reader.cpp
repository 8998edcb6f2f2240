// Legacy binary workbooks (BIFF8 in the "Workbook" stream of a compound file): the globals
// substream gives the date system, formats, cell styles, shared strings and the sheet list;
// each sheet's substream is walked record by record.

#include <bit>
#include <unordered_map>

#include <fmt/format.h>

#include "core/byte_cursor.hpp"
#include "core/cfb/compound_file.hpp"
#include "core/text/utf16.hpp"
#include "core/workbook/biff_records.hpp"
#include "core/workbook/number_format.hpp"
#include "core/workbook/readers.hpp"

namespace tarnwhistle::core::workbook {
namespace {

// Record types used here.
constexpr std::uint16_t kFormula = 0x0006;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kFilePass = 0x002F;
constexpr std::uint16_t kDateMode = 0x0022;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kMulRk = 0x00BD;
constexpr std::uint16_t kRString = 0x00D6;
constexpr std::uint16_t kXf = 0x00E0;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::uint16_t kNumber = 0x0203;
constexpr std::uint16_t kLabel = 0x0204;
constexpr std::uint16_t kBoolErr = 0x0205;
constexpr std::uint16_t kString = 0x0207;
constexpr std::uint16_t kRk = 0x027E;
constexpr std::uint16_t kFormat = 0x041E;
constexpr std::uint16_t kBof = 0x0809;

struct SheetEntry {
    std::uint32_t offset = 0; // stream offset of the substream's BOF
};

class XlsWorkbook final : public Workbook {
public:
    [[nodiscard]] static WorkbookResult<std::unique_ptr<Workbook>> open(SourcePtr source);
    WorkbookKind kind() const override { return WorkbookKind::Xls; }
    [[nodiscard]] WorkbookResult<void> read_sheet(std::size_t index,
                                                  CellVisitor& visitor) const override;

private:
    XlsWorkbook() = default;
    [[nodiscard]] WorkbookResult<void> read_globals();
    [[nodiscard]] WorkbookResult<void> read_cells(std::size_t offset, CellVisitor& visitor) const;

    // Whether the visitor wants more cells.
    enum class Flow : std::uint8_t { Go, Stop };
    // The cell of a formula whose text result comes in the next STRING record.
    using PendingString = std::optional<std::pair<std::uint16_t, std::uint16_t>>;
    [[nodiscard]] WorkbookResult<Flow> record_cells(const BiffRecord& r, CellVisitor& visitor,
                                                    PendingString& pending) const;
    static Flow emit_text(CellVisitor& visitor, std::uint64_t row, std::uint64_t col,
                          std::string_view text) {
        CellValue v;
        v.kind = CellValueKind::Text;
        v.text = text;
        return visitor.cells(row, col, 1, 1, v) ? Flow::Go : Flow::Stop;
    }
    static tl::unexpected<WorkbookError> damaged_record(const BiffRecord& r) {
        return workbook_fail(fmt::format("damaged record {:#06x} at offset {}", r.type, r.offset));
    }
    NumberFormatKind style_kind(std::uint16_t xf) const {
        return xf < xf_kinds_.size() ? xf_kinds_[xf] : NumberFormatKind::Plain;
    }
    CellValue number_value(double v, std::uint16_t xf) const {
        CellValue value;
        const NumberFormatKind k = style_kind(xf);
        value.kind = k == NumberFormatKind::Plain ? CellValueKind::Number : CellValueKind::DateTime;
        value.number = date_serial(v, k, date1904_);
        return value;
    }

    Bytes stream_;
    std::vector<SheetEntry> sheets_;
    std::vector<std::string> strings_;
    std::vector<NumberFormatKind> xf_kinds_;
    bool date1904_ = false;
};

WorkbookResult<void> XlsWorkbook::read_globals() {
    BiffStream records(stream_.span());
    auto first = records.next();
    if (!first) return tl::unexpected(first.error());
    if (!*first || (*first)->type != kBof || (*first)->data.size() < 4)
        return workbook_fail("the Workbook stream does not start with a BOF record");
    const std::uint16_t version = load_u16_le((*first)->data, 0).value_or(0);
    if (version != 0x0600)
        return workbook_fail(fmt::format(
            "BIFF version {:#06x} is not supported (only Excel 97 and later BIFF8 workbooks)",
            version));

    std::unordered_map<std::uint16_t, NumberFormatKind> formats;
    std::vector<std::uint16_t> xf_formats;
    for (;;) {
        auto next = records.next();
        if (!next) return tl::unexpected(next.error());
        if (!*next) break; // a globals substream without EOF ends with the stream
        const BiffRecord& r = **next;
        if (r.type == kEof) break;
        switch (r.type) {
        case kFilePass:
            return workbook_fail("the workbook is encrypted");
        case kDateMode:
            date1904_ = load_u16_le(r.data, 0).value_or(0) == 1;
            break;
        case kFormat: {
            SegmentReader in({r.data});
            const auto id = in.u16();
            auto code = in.unicode_string();
            if (!id || !code) return workbook_fail("damaged FORMAT record");
            formats[*id] = format_code_kind(*code);
            break;
        }
        case kXf:
            if (r.data.size() < 4) return workbook_fail("damaged XF record");
            xf_formats.push_back(*load_u16_le(r.data, 2));
            break;
        case kSst: {
            auto segments = records.with_continues(r);
            auto table = read_shared_strings(segments);
            if (!table) return tl::unexpected(table.error());
            strings_ = std::move(*table);
            break;
        }
        case kBoundSheet: {
            SegmentReader in({r.data});
            const auto offset = in.u32();
            const auto state = in.u8();
            const auto type = in.u8();
            auto name = in.short_unicode_string();
            if (!offset || !state || !type || !name)
                return workbook_fail("damaged BOUNDSHEET record");
            if (*type == 0x06) break; // a Visual Basic module: no cells, not a sheet
            names_.push_back(std::move(*name));
            sheets_.push_back({*offset});
            break;
        }
        default:
            break;
        }
    }
    xf_kinds_.reserve(xf_formats.size());
    for (const std::uint16_t id : xf_formats) {
        const auto it = formats.find(id);
        xf_kinds_.push_back(it != formats.end() ? it->second : builtin_format_kind(id));
    }
    return {};
}

WorkbookResult<void> XlsWorkbook::read_cells(std::size_t offset, CellVisitor& visitor) const {
    if (offset >= stream_.size()) return workbook_fail("the sheet's offset lies past the stream");
    BiffStream records(stream_.span(), offset);
    auto first = records.next();
    if (!first) return tl::unexpected(first.error());
    if (!*first || (*first)->type != kBof)
        return workbook_fail("the sheet does not start with a BOF record");
    int depth = 1;
    PendingString pending;
    for (;;) {
        auto next = records.next();
        if (!next) return tl::unexpected(next.error());
        if (!*next) return workbook_fail("the sheet ends without an EOF record");
        const BiffRecord& r = **next;
        if (r.type == kBof) {
            ++depth;
            continue;
        }
        if (r.type == kEof) {
            if (--depth == 0) return {};
            continue;
        }
        if (depth != 1) continue; // an embedded chart's records
        Flow flow = Flow::Go;
        if (r.type == kString) {
            // The text result of the formula just before, possibly spread over CONTINUE records.
            if (!pending) continue;
            auto segments = records.with_continues(r);
            SegmentReader in(segments);
            auto text = in.unicode_string();
            if (!text) return damaged_record(r);
            const auto [row, col] = *pending;
            pending.reset();
            flow = emit_text(visitor, row, col, *text);
        } else {
            auto cells = record_cells(r, visitor, pending);
            if (!cells) return tl::unexpected(cells.error());
            flow = *cells;
        }
        if (flow == Flow::Stop) return {};
    }
}

// The cells one worksheet record holds, handed to the visitor. A formula whose result is text
// leaves its cell in `pending`: the STRING record after it carries the text.
WorkbookResult<XlsWorkbook::Flow>
XlsWorkbook::record_cells(const BiffRecord& r, CellVisitor& visitor, PendingString& pending) const {
    const auto row = load_u16_le(r.data, 0);
    const auto col = load_u16_le(r.data, 2);
    const auto xf = load_u16_le(r.data, 4);
    const auto emit = [&](std::uint64_t at_row, std::uint64_t at_col, const CellValue& v) {
        return visitor.cells(at_row, at_col, 1, 1, v) ? Flow::Go : Flow::Stop;
    };
    switch (r.type) {
    case kNumber: {
        const auto bits = load_u64_le(r.data, 6);
        if (!row || !col || !xf || !bits) return damaged_record(r);
        pending.reset();
        return emit(*row, *col, number_value(std::bit_cast<double>(*bits), *xf));
    }
    case kRk: {
        const auto rk = load_u32_le(r.data, 6);
        if (!row || !col || !xf || !rk) return damaged_record(r);
        pending.reset();
        return emit(*row, *col, number_value(rk_value(*rk), *xf));
    }
    case kMulRk: {
        if (!row || !col || r.data.size() < 6 || (r.data.size() - 6) % 6 != 0)
            return damaged_record(r);
        pending.reset();
        const std::size_t n = (r.data.size() - 6) / 6;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint16_t cell_xf = *load_u16_le(r.data, 4 + 6 * i);
            const std::uint32_t rk = *load_u32_le(r.data, 6 + 6 * i);
            if (emit(*row, std::uint64_t{*col} + i, number_value(rk_value(rk), cell_xf)) ==
                Flow::Stop)
                return Flow::Stop;
        }
        return Flow::Go;
    }
    case kLabelSst: {
        const auto index = load_u32_le(r.data, 6);
        if (!row || !col || !index) return damaged_record(r);
        if (*index >= strings_.size())
            return workbook_fail(fmt::format("shared string index {} out of range ({} strings)",
                                             *index, strings_.size()));
        pending.reset();
        return emit_text(visitor, *row, *col, strings_[*index]);
    }
    case kLabel:
    case kRString: {
        if (!row || !col) return damaged_record(r);
        SegmentReader in({r.data.subspan(std::min<std::size_t>(6, r.data.size()))});
        auto text = in.unicode_string();
        if (!text) return damaged_record(r);
        pending.reset();
        return emit_text(visitor, *row, *col, *text);
    }
    case kBoolErr: {
        if (!row || !col || r.data.size() < 8) return damaged_record(r);
        CellValue v;
        if (r.data[7] == 0) {
            v.kind = CellValueKind::Bool;
            v.boolean = r.data[6] != 0;
        } else if (const auto k = biff_error(r.data[6])) {
            v.kind = CellValueKind::Error;
            v.error = *k;
        } else {
            return damaged_record(r);
        }
        pending.reset();
        return emit(*row, *col, v);
    }
    case kFormula: {
        if (!row || !col || !xf || r.data.size() < 14) return damaged_record(r);
        pending.reset();
        // A cached number, or (with 0xFFFF in its last two bytes) a typed non-number result.
        const auto value = r.data.subspan(6, 8);
        if (value[6] != 0xFF || value[7] != 0xFF)
            return emit(*row, *col, number_value(*load<double>(value, 0, Endian::Little), *xf));
        CellValue v;
        switch (value[0]) {
        case 0:
            pending = std::make_pair(*row, *col);
            return Flow::Go;
        case 1:
            v.kind = CellValueKind::Bool;
            v.boolean = value[2] != 0;
            break;
        case 2:
            if (const auto k = biff_error(value[2])) {
                v.kind = CellValueKind::Error;
                v.error = *k;
            } else {
                return damaged_record(r);
            }
            break;
        default:
            return Flow::Go; // an empty string result: no value
        }
        return emit(*row, *col, v);
    }
    default:
        return Flow::Go;
    }
}

WorkbookResult<void> XlsWorkbook::read_sheet(std::size_t index, CellVisitor& visitor) const {
    if (index >= sheets_.size()) return workbook_fail("no such worksheet");
    auto r = read_cells(sheets_[index].offset, visitor);
    if (!r)
        return workbook_fail(fmt::format("worksheet `{}`: {}", names_[index], r.error().message));
    return {};
}

WorkbookResult<std::unique_ptr<Workbook>> XlsWorkbook::open(SourcePtr source) {
    auto file = cfb::CompoundFile::open(*source, kContainerFormat);
    if (!file) return workbook_fail(message_of(file.error()));
    const cfb::CfbEntry* entry = cfb::find_entry(file->entries(), "Workbook");
    if (!entry) {
        if (cfb::find_entry(file->entries(), "Book"))
            return workbook_fail(
                "Excel 5/95 (BIFF5) workbooks are not supported (only BIFF8 workbooks)");
        return workbook_fail("the compound file has no Workbook stream");
    }
    auto bytes = file->read_stream(*source, *entry, entry->size);
    if (!bytes) return workbook_fail(message_of(bytes.error()));
    std::unique_ptr<XlsWorkbook> book(new XlsWorkbook());
    book->stream_ = std::move(*bytes);
    auto ok = book->read_globals();
    if (!ok) return tl::unexpected(ok.error());
    return std::unique_ptr<Workbook>(std::move(book));
}

} // namespace

WorkbookResult<std::unique_ptr<Workbook>> open_xls(SourcePtr source) {
    return XlsWorkbook::open(std::move(source));
}

} // namespace tarnwhistle::core::workbook
