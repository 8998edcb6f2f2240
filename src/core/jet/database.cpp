#include "core/jet/database.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include <fmt/format.h>

#include "core/byte_cursor.hpp"
#include "core/jet/text.hpp"
#include "core/saturating.hpp"
#include "core/text/remove_char.hpp"
#include "core/text/utf16.hpp"

namespace tarnwhistle::core::mdb {
namespace {

// Page n lies at n * 4096; all numbers little-endian.
// Header page: u32 256 at 0; "Standard Jet DB" or "Standard ACE DB" at 4; version u32 at 20.
// Data page: 01 01 at 0; owner (table-definition page) u32 at 4; row count u16 at 12; row offsets
//   u16 from 14 (bits 0-12 the start, bit 14 an overflow pointer, bit 15 deleted); row k ends
//   where row k - 1 starts (row 0 at the page end).
// Definition page: 02 01 at 0; next definition page u32 at 4 (0 ends); bytes 8.. continue the
//   definition buffer, in which: declared rows u32 at 8; column count u16 at 37; real index
//   count u32 at 43; 12 bytes per real index from 55, then 25-byte column descriptors, then the
//   names (u16 byte length, UTF-16LE).
// Row: column count u16 at 0; fixed columns at 2 + fixed offset; the null mask in the last
//   ceil(count / 8) bytes; before it the variable-column count u16 and the variable offsets.
constexpr std::size_t kPage = JetDatabase::kPageSize;
constexpr std::size_t kMinLength = 3 * kPage;
constexpr std::size_t kDefinitionHeader = 8;
constexpr std::size_t kDescriptorSize = 25;
constexpr std::uint32_t kMaxRealIndexes = 1000;
constexpr std::size_t kMaxDefinitionPages = 65'537;
constexpr std::uint32_t kMaxRowIndex = 2041;
constexpr unsigned kMaxOverflowHops = 16;
constexpr std::size_t kMaxLongValueRows = 65'536;
constexpr std::size_t kLongValueReserve = 16u << 20;
constexpr std::uint32_t kLatestVersion = 5;

// Fixed-position fields of pages and descriptors whose size the caller has already checked; the
// zero answer for a field past the end is never reached on such inputs.
std::uint16_t u16(std::span<const std::uint8_t> d, std::size_t at) {
    return load_u16_le(d, at).value_or(0);
}
std::uint32_t u32(std::span<const std::uint8_t> d, std::size_t at) {
    return load_u32_le(d, at).value_or(0);
}

bool is_data_page(std::span<const std::uint8_t> page) {
    return page.size() >= 2 && page[0] == 0x01 && page[1] == 0x01;
}
bool is_definition_page(std::span<const std::uint8_t> page) {
    return page.size() >= 2 && page[0] == 0x02 && page[1] == 0x01;
}

template <class T> double number_at(std::span<const std::uint8_t> v) {
    auto x = load<T>(v, 0, Endian::Little);
    return x ? static_cast<double>(*x) : std::nan("");
}

double decode_number(std::uint8_t type, std::span<const std::uint8_t> v) {
    switch (type) {
    case 2:
        return number_at<std::uint8_t>(v);
    case 3:
        return number_at<std::int16_t>(v);
    case 4:
    case 18:
        return number_at<std::int32_t>(v);
    case 5:
        return number_at<std::int64_t>(v) / 10000.0;
    case 6:
        return number_at<float>(v);
    case 7:
    case 8:
        return number_at<double>(v);
    default:
        return std::nan("");
    }
}

// A catalogue Flags value marks a system or hidden table with bit 31 or bit 1.
bool user_flags(double flags) {
    if (std::isnan(flags)) return true;
    if (flags >= 9223372036854775808.0) return false;
    const auto bits = static_cast<std::uint64_t>(saturating_cast<std::int64_t>(flags));
    return (bits & (std::uint64_t{1} << 31)) == 0 && (bits & 2) == 0;
}

} // namespace

ColumnKind JetColumn::kind() const {
    switch (type) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 18:
        return ColumnKind::Numeric;
    case 10:
    case 12:
        return ColumnKind::Text;
    default:
        return ColumnKind::Other;
    }
}

const NumberValues* JetTable::numeric_column(std::string_view name) const {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name == name) return std::get_if<NumberValues>(&values[i]);
    return nullptr;
}

const TextValues* JetTable::text_column(std::string_view name) const {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name == name) return std::get_if<TextValues>(&values[i]);
    return nullptr;
}

Error catalog_columns_error(std::string_view format) {
    return error::corrupt_error(format, "the database catalog lacks its columns");
}

Error JetDatabase::corrupt(std::string detail) const {
    return error::corrupt_error(format_, std::move(detail));
}

bool JetDatabase::page_inside(std::uint64_t page) const {
    return page < file_.size() / kPage;
}

std::span<const std::uint8_t> JetDatabase::page_bytes(std::uint32_t page) const {
    return file_.span().subspan(std::size_t{page} * kPage, kPage);
}

std::span<const std::uint32_t> JetDatabase::data_pages(std::uint32_t definition_page) const {
    auto it = data_pages_.find(definition_page);
    if (it == data_pages_.end()) return {};
    return it->second;
}

Result<JetDatabase> JetDatabase::open(SharedBytes file, std::string_view format) {
    JetDatabase db(std::move(file), format);
    const auto bytes = db.file_.span();
    if (bytes.size() < kMinLength || u32(bytes, 0) != 256)
        return fail(db.corrupt("not a Jet database (bad signature or too short)"));
    const std::string_view engine(reinterpret_cast<const char*>(bytes.data()) + 4, 15);
    if (engine != "Standard Jet DB" && engine != "Standard ACE DB")
        return fail(db.corrupt("not a Jet database (no engine name)"));
    db.version_ = u32(bytes, 20);
    if (db.version_ == 0)
        return fail(error::unsupported_error(
            "a Jet 3 (Access 97) database",
            "open the file in the vendor software and save it in a current version", format));
    if (db.version_ > kLatestVersion)
        return fail(error::unsupported_error(
            fmt::format("Jet database version {}", db.version_),
            "report the file with `tarnwhistle report FILE`; the versions read are Jet 4 to ACE 16",
            format));

    const std::size_t pages = bytes.size() / kPage;
    for (std::uint32_t n = 1; n < pages; ++n) {
        const auto page = db.page_bytes(n);
        if (is_data_page(page)) db.data_pages_[u32(page, 4)].push_back(n);
    }
    if (!is_definition_page(db.page_bytes(2)))
        return fail(error::unsupported_error(
            "an encrypted Jet database (the catalog does not parse)",
            "remove the database encryption in the software that wrote it", format));
    TW_CHECK(db.read_catalog());
    return db;
}

Result<void> JetDatabase::read_catalog() {
    static constexpr std::string_view kColumns[] = {"Id", "Name", "Type", "Flags"};
    TW_TRY(catalog, read_rows("MSysObjects", 2, std::span<const std::string_view>(kColumns)));
    const NumberValues* ids = catalog.numeric_column("Id");
    const TextValues* names = catalog.text_column("Name");
    const NumberValues* types = catalog.numeric_column("Type");
    const NumberValues* flags = catalog.numeric_column("Flags");
    if (!ids || !names || !types || !flags) return fail(catalog_columns_error(format_));
    const std::size_t rows = std::min({ids->size(), names->size(), types->size(), flags->size()});
    for (std::size_t i = 0; i < rows; ++i) {
        const auto& name = (*names)[i];
        const double id = (*ids)[i];
        if (!name || (*types)[i] != 1.0 || !user_flags((*flags)[i]) || name->starts_with("MSys"))
            continue;
        if (!(id >= 0.0 && id < 4294967295.0)) continue;
        tables_.push_back({*name, static_cast<std::uint32_t>(id)});
    }
    return {};
}

Result<TableDefinition> JetDatabase::read_definition(std::uint32_t first) const {
    // The visited set stops a chain that returns to an earlier page at once, before it could
    // gather tens of thousands of copies of the same page.
    std::vector<std::uint8_t> buffer;
    std::unordered_set<std::uint32_t> visited;
    for (std::uint32_t page = first; page != 0;) {
        if (visited.size() >= kMaxDefinitionPages || !visited.insert(page).second)
            return fail(corrupt("table definition pages loop"));
        if (!page_inside(page))
            return fail(corrupt(fmt::format("table definition page {} outside the file", page)));
        const auto bytes = page_bytes(page);
        if (!is_definition_page(bytes))
            return fail(corrupt(fmt::format("page {} is not a table definition", page)));
        buffer.insert(buffer.end(), bytes.begin() + kDefinitionHeader, bytes.end());
        page = u32(bytes, 4);
    }
    auto damaged = [&] {
        return corrupt(fmt::format("table definition at page {} is damaged", first));
    };

    TableDefinition def;
    const std::span<const std::uint8_t> buf(buffer);
    if (buf.size() < 55) return fail(damaged());
    def.declared_rows = u32(buf, 8);
    const std::size_t column_count = u16(buf, 37);
    const std::uint32_t real_indexes = u32(buf, 43);
    if (real_indexes > kMaxRealIndexes) return fail(damaged());
    const std::size_t descriptors = 55 + std::size_t{12} * real_indexes;
    if (descriptors > buf.size() || (buf.size() - descriptors) / kDescriptorSize < column_count)
        return fail(damaged());
    def.columns.resize(column_count);
    for (std::size_t i = 0; i < column_count; ++i) {
        const auto d = buf.subspan(descriptors + i * kDescriptorSize, kDescriptorSize);
        JetColumn& c = def.columns[i];
        c.type = d[0];
        c.number = u16(d, 5);
        c.var_index = u16(d, 7);
        c.row_number = u16(d, 9);
        c.fixed = (d[15] & 1) != 0;
        c.fixed_offset = u16(d, 21);
        c.length = u16(d, 23);
    }
    ByteCursor names(buf.subspan(descriptors + column_count * kDescriptorSize));
    for (JetColumn& c : def.columns) {
        auto length = names.read_u16_le();
        if (!length) return fail(damaged());
        auto text = names.read_bytes(*length);
        if (!text) return fail(damaged());
        c.name = text::remove_char(text::decode_utf16(*text, false), '\0');
    }
    std::stable_sort(
        def.columns.begin(), def.columns.end(),
        [](const JetColumn& a, const JetColumn& b) { return a.row_number < b.row_number; });
    return def;
}

Result<std::span<const std::uint8_t>> JetDatabase::row_bytes(std::uint32_t page,
                                                             std::uint32_t row) const {
    if (!page_inside(page)) return fail(corrupt("data page outside the file"));
    return resolve_row(page, row, 0);
}

Result<std::span<const std::uint8_t>>
JetDatabase::resolve_row(std::uint32_t page, std::uint32_t row, unsigned depth) const {
    if (depth > kMaxOverflowHops)
        return fail(corrupt(fmt::format("data page {}: overflow rows loop", page)));
    if (row >= kMaxRowIndex)
        return fail(corrupt(fmt::format("data page {}: row {} not in the row table", page, row)));
    const auto bytes = page_bytes(page);
    const std::uint16_t offset = u16(bytes, 14 + 2 * std::size_t{row});
    const std::size_t start = offset & 0x1FFF;
    const std::size_t end = row == 0 ? kPage : u16(bytes, 14 + 2 * std::size_t{row - 1}) & 0x1FFF;
    if (start >= end || end > kPage)
        return fail(corrupt(fmt::format("data page {}: row {} has bad bounds", page, row)));
    const auto data = bytes.subspan(start, end - start);
    if ((offset & 0x4000) == 0) return data;
    if (data.size() < 4)
        return fail(corrupt(fmt::format("data page {}: short overflow pointer", page)));
    const std::uint32_t pointer = u32(data, 0);
    const std::uint32_t target = pointer >> 8;
    if (!page_inside(target) || !is_data_page(page_bytes(target)))
        return fail(corrupt(fmt::format("overflow row points to page {}", target)));
    return resolve_row(target, pointer & 0xFF, depth + 1);
}

Result<std::span<const std::uint8_t>> JetDatabase::long_value_row(std::uint32_t page,
                                                                  std::uint32_t row) const {
    if (!page_inside(page)) return fail(corrupt("long value: page outside the file"));
    const auto bytes = page_bytes(page);
    if (!is_data_page(bytes))
        return fail(corrupt(fmt::format("long value page {} is not a data page", page)));
    if (row >= kMaxRowIndex)
        return fail(corrupt(fmt::format("long value row {} of page {} has bad bounds", row, page)));
    const std::size_t start = u16(bytes, 14 + 2 * std::size_t{row}) & 0x1FFF;
    const std::size_t end = row == 0 ? kPage : u16(bytes, 14 + 2 * std::size_t{row - 1}) & 0x1FFF;
    if (start > end || end > kPage)
        return fail(corrupt(fmt::format("long value row {} of page {} has bad bounds", row, page)));
    return bytes.subspan(start, end - start);
}

Result<std::vector<std::uint8_t>> JetDatabase::long_value(std::span<const std::uint8_t> v) const {
    if (v.size() < 8) return fail(corrupt("long value: short definition"));
    const std::uint32_t head = u32(v, 0);
    const std::size_t length = head & 0x3FFFFFFF;
    std::uint32_t pointer = u32(v, 4);
    switch (head >> 30) {
    case 2: { // inline
        if (v.size() < 12) return std::vector<std::uint8_t>();
        const auto rest = v.subspan(12);
        return std::vector<std::uint8_t>(
            rest.begin(),
            rest.begin() + static_cast<std::ptrdiff_t>(std::min(length, rest.size())));
    }
    case 1: { // one row
        TW_TRY(row, long_value_row(pointer >> 8, pointer & 0xFF));
        return std::vector<std::uint8_t>(
            row.begin(), row.begin() + static_cast<std::ptrdiff_t>(std::min(length, row.size())));
    }
    case 0: { // a chain of rows, each starting with the pointer to the next
        std::vector<std::uint8_t> out;
        out.reserve(std::min({length, kLongValueReserve, file_.size()}));
        // A chain that returns to a row it read would repeat the same bytes up to the declared
        // length (1 GiB) from a tiny file: it is refused as damage.
        std::unordered_set<std::uint32_t> visited;
        for (std::size_t n = 0; n < kMaxLongValueRows && out.size() < length && pointer != 0; ++n) {
            if (!visited.insert(pointer).second)
                return fail(corrupt("long value: chunk chain loops"));
            TW_TRY(row, long_value_row(pointer >> 8, pointer & 0xFF));
            if (row.size() < 4) return fail(corrupt("long value: short chunk"));
            pointer = u32(row, 0);
            const auto chunk = row.subspan(4, std::min(row.size() - 4, length - out.size()));
            out.insert(out.end(), chunk.begin(), chunk.end());
        }
        return out;
    }
    default:
        return fail(corrupt("long value: unknown storage type"));
    }
}

Result<void> JetDatabase::decode_row(std::span<const std::uint8_t> row, bool has_variable,
                                     JetTable& table) const {
    const std::size_t length = row.size();
    if (length < 2) return fail(corrupt("damaged row: no column count"));
    const std::size_t count = u16(row, 0);
    const std::size_t mask_len = (count + 7) / 8;
    if (length < mask_len + 2) return fail(corrupt("damaged row: null mask longer than the row"));
    const std::size_t data_end = length - mask_len;
    const auto mask = row.subspan(data_end);
    const std::size_t var_count = has_variable && data_end >= 2 ? u16(row, data_end - 2) : 0;

    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const JetColumn& c = table.columns[i];
        ColumnValues& values = table.values[i];
        const bool present = c.number < count && c.number / 8u < mask.size() &&
                             (mask[c.number / 8u] >> (c.number % 8u) & 1) != 0;
        if (c.type == 1) {
            std::get<NumberValues>(values).push_back(present ? 1.0 : 0.0);
            continue;
        }
        std::optional<std::span<const std::uint8_t>> value;
        if (present && c.fixed) {
            const std::size_t start = 2 + std::size_t{c.fixed_offset};
            if (start + c.length > length)
                return fail(corrupt("damaged row: fixed column past the row"));
            value = row.subspan(start, c.length);
        } else if (present && c.var_index < var_count) {
            const std::size_t v = c.var_index;
            if (data_end < 2 * v + 6) return fail(corrupt("damaged row: variable offsets"));
            const std::size_t start = u16(row, data_end - 2 * v - 4);
            const std::size_t end = u16(row, data_end - 2 * v - 6);
            if (end < start || end > data_end)
                return fail(corrupt("damaged row: variable column bounds"));
            value = row.subspan(start, end - start);
        }
        switch (c.kind()) {
        case ColumnKind::Numeric:
            std::get<NumberValues>(values).push_back(value ? decode_number(c.type, *value)
                                                           : std::nan(""));
            break;
        case ColumnKind::Text: {
            auto& texts = std::get<TextValues>(values);
            if (!value) {
                texts.emplace_back();
            } else if (c.type == 12) {
                TW_TRY(bytes, long_value(*value));
                texts.emplace_back(decode_jet_text(bytes));
            } else {
                texts.emplace_back(decode_jet_text(*value));
            }
            break;
        }
        case ColumnKind::Other:
            break;
        }
    }
    return {};
}

Result<JetTable>
JetDatabase::read_rows(std::string_view name, std::uint32_t definition_page,
                       std::optional<std::span<const std::string_view>> filter) const {
    TW_TRY(def, read_definition(definition_page));
    JetTable table;
    table.name = std::string(name);
    table.declared_rows = def.declared_rows;
    const bool has_variable = std::any_of(def.columns.begin(), def.columns.end(),
                                          [](const JetColumn& c) { return !c.fixed; });
    for (JetColumn& c : def.columns) {
        if (filter && std::find(filter->begin(), filter->end(), c.name) == filter->end()) continue;
        switch (c.kind()) {
        case ColumnKind::Numeric:
            table.values.emplace_back(NumberValues());
            break;
        case ColumnKind::Text:
            table.values.emplace_back(TextValues());
            break;
        case ColumnKind::Other:
            table.values.emplace_back(std::monostate());
            break;
        }
        table.columns.push_back(std::move(c));
    }
    for (const std::uint32_t page : data_pages(definition_page)) {
        if (!page_inside(page)) return fail(corrupt("data page outside the file"));
        const auto bytes = page_bytes(page);
        const std::uint32_t rows = u16(bytes, 12);
        for (std::uint32_t k = 0; k < rows; ++k) {
            if (k >= kMaxRowIndex)
                return fail(corrupt(fmt::format("data page {}: row table past the page", page)));
            if (u16(bytes, 14 + 2 * std::size_t{k}) & 0x8000) continue; // deleted
            TW_TRY(row, resolve_row(page, k, 0));
            TW_CHECK(decode_row(row, has_variable, table));
            ++table.rows_read;
        }
    }
    return table;
}

Result<JetTable> JetDatabase::read_table(std::string_view name) const {
    for (const JetTableEntry& t : tables_)
        if (t.name == name) return read_rows(name, t.definition_page);
    return fail(corrupt(fmt::format("no table {}", name)));
}

Result<std::uint32_t> JetDatabase::table_definition(std::string_view name) const {
    for (const JetTableEntry& t : tables_) {
        if (t.name != name) continue;
        TW_TRY(def, read_definition(t.definition_page));
        return def.declared_rows;
    }
    return fail(corrupt(fmt::format("no table {}", name)));
}

} // namespace tarnwhistle::core::mdb
