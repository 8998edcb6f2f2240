// Binary Office Open XML workbooks (xlsb): the same package as xlsx, with BIFF12 record parts
// for the workbook, shared strings, styles and worksheets.

#include <bit>
#include <unordered_map>

#include <fmt/format.h>

#include "core/byte_cursor.hpp"
#include "core/text/utf16.hpp"
#include "core/workbook/biff_records.hpp"
#include "core/workbook/number_format.hpp"
#include "core/workbook/opc_parts.hpp"
#include "core/workbook/readers.hpp"
#include "core/workbook/xlsb_records.hpp"

namespace tarnwhistle::core::workbook {

WorkbookResult<std::optional<Biff12Record>> Biff12Stream::next() {
    if (pos_ >= bytes_.size()) return std::optional<Biff12Record>();
    const std::size_t at = pos_;
    const auto type = varint(2);
    const auto size = varint(4);
    if (!type || !size || bytes_.size() - pos_ < *size)
        return workbook_fail(fmt::format("damaged record at offset {}", at));
    Biff12Record r{*type, bytes_.subspan(pos_, *size)};
    pos_ += *size;
    return std::optional<Biff12Record>(r);
}

std::optional<std::uint32_t> Biff12Stream::varint(std::size_t max_bytes) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < max_bytes; ++i) {
        if (pos_ >= bytes_.size()) return std::nullopt;
        const std::uint8_t b = bytes_[pos_++];
        v |= std::uint32_t{b & 0x7Fu} << (7 * i);
        if ((b & 0x80) == 0) return v;
    }
    return std::nullopt;
}

std::optional<std::pair<std::string, std::size_t>>
wide_string_at(std::span<const std::uint8_t> data, std::size_t offset) {
    const auto count = load_u32_le(data, offset);
    if (!count) return std::nullopt;
    const std::uint64_t bytes = std::uint64_t{*count} * 2;
    if (data.size() - offset - 4 < bytes) return std::nullopt;
    const std::size_t start = offset + 4;
    return std::make_pair(
        text::decode_utf16(data.subspan(start, static_cast<std::size_t>(bytes)), false),
        start + static_cast<std::size_t>(bytes));
}

namespace {

// Record types used here.
constexpr std::uint32_t kRowHeader = 0x0000;
constexpr std::uint32_t kCellRk = 0x0002;
constexpr std::uint32_t kCellError = 0x0003;
constexpr std::uint32_t kCellBool = 0x0004;
constexpr std::uint32_t kCellReal = 0x0005;
constexpr std::uint32_t kCellString = 0x0006;
constexpr std::uint32_t kCellShared = 0x0007;
constexpr std::uint32_t kFormulaString = 0x0008;
constexpr std::uint32_t kFormulaNumber = 0x0009;
constexpr std::uint32_t kFormulaBool = 0x000A;
constexpr std::uint32_t kFormulaError = 0x000B;
constexpr std::uint32_t kSharedItem = 0x0013;
constexpr std::uint32_t kFormat = 0x002C;
constexpr std::uint32_t kXf = 0x002F;
constexpr std::uint32_t kWorkbookProps = 0x0099;
constexpr std::uint32_t kBundleSheet = 0x009C;
constexpr std::uint32_t kBeginCellXfs = 0x0269;
constexpr std::uint32_t kEndCellXfs = 0x026A;

class XlsbWorkbook final : public Workbook {
public:
    [[nodiscard]] static WorkbookResult<std::unique_ptr<Workbook>> open(SourcePtr source);
    WorkbookKind kind() const override { return WorkbookKind::Xlsb; }
    [[nodiscard]] WorkbookResult<void> read_sheet(std::size_t index,
                                                  CellVisitor& visitor) const override;

private:
    explicit XlsbWorkbook(zip::ZipArchive archive) : archive_(std::move(archive)) {}
    [[nodiscard]] WorkbookResult<void> read_workbook_part(const std::string& part);
    [[nodiscard]] WorkbookResult<Bytes> member(const std::string& name) const;
    [[nodiscard]] WorkbookResult<void> read_cells(std::span<const std::uint8_t> bytes,
                                                  CellVisitor& visitor) const;

    zip::ZipArchive archive_;
    std::vector<std::string> parts_;
    std::vector<std::string> strings_;
    std::vector<NumberFormatKind> xf_kinds_;
    bool date1904_ = false;
};

WorkbookResult<Bytes> XlsbWorkbook::member(const std::string& name) const {
    const zip::ZipMember* m = archive_.find(name);
    if (!m) return workbook_fail("no part `" + name + "` in the archive");
    auto bytes = archive_.read(*m);
    if (!bytes) return workbook_fail(message_of(bytes.error()));
    return std::move(*bytes);
}

WorkbookResult<void> XlsbWorkbook::read_workbook_part(const std::string& part) {
    auto book = member(part);
    if (!book) return tl::unexpected(book.error());
    auto rels = read_relationships(archive_, part);
    if (!rels) return workbook_fail(message_of(rels.error()));
    std::unordered_map<std::string, std::size_t> by_id;
    for (std::size_t i = 0; i < rels->size(); ++i)
        by_id.emplace((*rels)[i].id, i);

    Biff12Stream records(book->span());
    for (;;) {
        auto r = records.next();
        if (!r) return tl::unexpected(r.error());
        if (!*r) break;
        if ((*r)->type == kWorkbookProps) {
            date1904_ = (load_u32_le((*r)->data, 0).value_or(0) & 1) != 0;
        } else if ((*r)->type == kBundleSheet) {
            const auto data = (*r)->data;
            std::string id;
            std::size_t at = 8;
            if (load_u32_le(data, at).value_or(0) == 0xFFFFFFFF) {
                at += 4;
            } else {
                auto rel = wide_string_at(data, at);
                if (!rel) return workbook_fail("damaged sheet record in the workbook part");
                id = std::move(rel->first);
                at = rel->second;
            }
            auto name = wide_string_at(data, at);
            if (!name) return workbook_fail("damaged sheet record in the workbook part");
            names_.push_back(std::move(name->first));
            const auto it = by_id.find(id);
            parts_.push_back(it == by_id.end() ? std::string() : (*rels)[it->second].target);
        }
    }

    if (const Relationship* r = find_by_type(*rels, "sharedStrings")) {
        auto bytes = member(r->target);
        if (!bytes) return tl::unexpected(bytes.error());
        Biff12Stream items(bytes->span());
        for (;;) {
            auto item = items.next();
            if (!item) return tl::unexpected(item.error());
            if (!*item) break;
            if ((*item)->type != kSharedItem) continue;
            if (strings_.size() >= kMaxSharedStrings) return workbook_fail(too_many_strings());
            auto s = wide_string_at((*item)->data, 1); // after the rich/phonetic flags byte
            if (!s) return workbook_fail("damaged shared string record");
            strings_.push_back(std::move(s->first));
        }
    }
    if (const Relationship* r = find_by_type(*rels, "styles")) {
        auto bytes = member(r->target);
        if (!bytes) return tl::unexpected(bytes.error());
        std::unordered_map<std::uint16_t, NumberFormatKind> formats;
        std::vector<std::uint16_t> xf_formats;
        bool in_cell_xfs = false;
        Biff12Stream items(bytes->span());
        for (;;) {
            auto item = items.next();
            if (!item) return tl::unexpected(item.error());
            if (!*item) break;
            const auto data = (*item)->data;
            switch ((*item)->type) {
            case kFormat: {
                const auto id = load_u16_le(data, 0);
                auto code = wide_string_at(data, 2);
                if (!id || !code) return workbook_fail("damaged number format record");
                formats[*id] = format_code_kind(code->first);
                break;
            }
            case kBeginCellXfs:
                in_cell_xfs = true;
                break;
            case kEndCellXfs:
                in_cell_xfs = false;
                break;
            case kXf:
                if (in_cell_xfs) {
                    const auto id = load_u16_le(data, 2);
                    if (!id) return workbook_fail("damaged cell format record");
                    xf_formats.push_back(*id);
                }
                break;
            default:
                break;
            }
        }
        for (const std::uint16_t id : xf_formats) {
            const auto it = formats.find(id);
            xf_kinds_.push_back(it != formats.end() ? it->second : builtin_format_kind(id));
        }
    }
    return {};
}

WorkbookResult<void> XlsbWorkbook::read_cells(std::span<const std::uint8_t> bytes,
                                              CellVisitor& visitor) const {
    Biff12Stream records(bytes);
    std::uint64_t row = 0;
    std::string text;
    for (;;) {
        auto next = records.next();
        if (!next) return tl::unexpected(next.error());
        if (!*next) return {};
        const std::uint32_t type = (*next)->type;
        const auto data = (*next)->data;
        if (type == kRowHeader) {
            const auto r = load_u32_le(data, 0);
            if (!r) return workbook_fail("damaged row record");
            row = *r;
            continue;
        }
        if (type < kCellRk || type > kFormulaError) continue;
        const auto col = load_u32_le(data, 0);
        const auto style = load_u32_le(data, 4);
        if (!col || !style) return workbook_fail(fmt::format("damaged cell record {:#x}", type));
        const auto damaged = [&] {
            return workbook_fail(fmt::format("damaged cell record {:#x} in row {}", type, row + 1));
        };
        const auto number = [&](double v) {
            CellValue value;
            const std::uint32_t xf = *style & 0xFFFFFF;
            const NumberFormatKind k =
                xf < xf_kinds_.size() ? xf_kinds_[xf] : NumberFormatKind::Plain;
            value.kind =
                k == NumberFormatKind::Plain ? CellValueKind::Number : CellValueKind::DateTime;
            value.number = date_serial(v, k, date1904_);
            return value;
        };
        CellValue value;
        switch (type) {
        case kCellRk: {
            const auto rk = load_u32_le(data, 8);
            if (!rk) return damaged();
            value = number(rk_value(*rk));
            break;
        }
        case kCellReal:
        case kFormulaNumber: {
            const auto bits = load_u64_le(data, 8);
            if (!bits) return damaged();
            value = number(std::bit_cast<double>(*bits));
            break;
        }
        case kCellError:
        case kFormulaError:
        case kCellBool:
        case kFormulaBool: {
            if (data.size() < 9) return damaged();
            if (type == kCellBool || type == kFormulaBool) {
                value.kind = CellValueKind::Bool;
                value.boolean = data[8] != 0;
            } else if (const auto k = biff_error(data[8])) {
                value.kind = CellValueKind::Error;
                value.error = *k;
            } else {
                return damaged();
            }
            break;
        }
        case kCellString:
        case kFormulaString: {
            auto s = wide_string_at(data, 8);
            if (!s) return damaged();
            text = std::move(s->first);
            value.kind = CellValueKind::Text;
            value.text = text;
            break;
        }
        case kCellShared: {
            const auto index = load_u32_le(data, 8);
            if (!index) return damaged();
            if (*index >= strings_.size())
                return workbook_fail(fmt::format("shared string index {} out of range ({} strings)",
                                                 *index, strings_.size()));
            value.kind = CellValueKind::Text;
            value.text = strings_[*index];
            break;
        }
        default:
            continue; // a blank cell: formatting only
        }
        if (!visitor.cells(row, *col, 1, 1, value)) return {};
    }
}

WorkbookResult<void> XlsbWorkbook::read_sheet(std::size_t index, CellVisitor& visitor) const {
    if (index >= names_.size()) return workbook_fail("no such worksheet");
    auto result = [&]() -> WorkbookResult<void> {
        if (parts_[index].empty()) return workbook_fail("the sheet has no part in the archive");
        auto bytes = member(parts_[index]);
        if (!bytes) return tl::unexpected(bytes.error());
        return read_cells(bytes->span(), visitor);
    }();
    if (!result)
        return workbook_fail(
            fmt::format("worksheet `{}`: {}", names_[index], result.error().message));
    return {};
}

WorkbookResult<std::unique_ptr<Workbook>> XlsbWorkbook::open(SourcePtr source) {
    const std::string name = source->name();
    auto archive = zip::ZipArchive::parse(std::move(source), name, kContainerFormat);
    if (!archive) return workbook_fail(message_of(archive.error()));
    std::unique_ptr<XlsbWorkbook> book(new XlsbWorkbook(std::move(*archive)));
    auto part = main_part(book->archive_, "xl/workbook.bin");
    if (!part) return workbook_fail(message_of(part.error()));
    if (part->size() < 4 || part->substr(part->size() - 4) != ".bin")
        return workbook_fail("the workbook part `" + *part +
                             "` is not binary (not an xlsb workbook)");
    auto ok = book->read_workbook_part(*part);
    if (!ok) return tl::unexpected(ok.error());
    return std::unique_ptr<Workbook>(std::move(book));
}

} // namespace

WorkbookResult<std::unique_ptr<Workbook>> open_xlsb(SourcePtr source) {
    return XlsbWorkbook::open(std::move(source));
}

} // namespace tarnwhistle::core::workbook
