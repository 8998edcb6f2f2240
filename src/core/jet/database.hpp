#pragma once
// The read-only Jet 4 / ACE database held whole in memory: the catalogue of user tables, table
// definitions, and all rows of a table as columns of numbers or texts, following overflow rows
// and long-value chains. Data pages are found by scanning page headers, never through usage maps
// or indexes. Immutable after opening; tables may be read from several threads.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/bytes.hpp"
#include "core/result.hpp"

namespace tarnwhistle::core::mdb {

enum class ColumnKind : std::uint8_t { Numeric, Text, Other };

struct JetColumn {
    std::string name;
    std::uint16_t number = 0;       // its bit in the null mask
    std::uint16_t var_index = 0;    // position among the variable columns
    std::uint16_t row_number = 0;   // order of the columns in a row
    std::uint16_t fixed_offset = 0; // of a fixed column's bytes, after the column count
    std::uint16_t length = 0;
    bool fixed = false;
    std::uint8_t type = 0;

    ColumnKind kind() const;
};

struct TableDefinition {
    std::uint32_t declared_rows = 0;
    std::vector<JetColumn> columns; // by row column number
};

using NumberValues = std::vector<double>;                   // NaN for null
using TextValues = std::vector<std::optional<std::string>>; // none for null
using ColumnValues = std::variant<std::monostate, NumberValues, TextValues>;

struct JetTable {
    std::string name;
    std::vector<JetColumn> columns;   // the selected ones
    std::vector<ColumnValues> values; // one per selected column: numbers, texts, or nothing
    std::uint64_t rows_read = 0;
    std::uint32_t declared_rows = 0;

    // The values of the first column of that exact name when it is numeric / text.
    const NumberValues* numeric_column(std::string_view name) const;
    const TextValues* text_column(std::string_view name) const;
};

struct JetTableEntry {
    std::string name;
    std::uint32_t definition_page = 0;
};

// "the database catalog lacks its columns"
Error catalog_columns_error(std::string_view format);

class JetDatabase {
public:
    static constexpr std::size_t kPageSize = 4096;

    // Recognises the engine and version, scans the data pages and reads the catalogue. `format`
    // (a static text) names every error.
    [[nodiscard]] static Result<JetDatabase> open(SharedBytes file, std::string_view format);

    // All columns of the table of that exact name; "no table {name}" when absent.
    [[nodiscard]] Result<JetTable> read_table(std::string_view name) const;
    // The rows of the table defined at `definition_page`; the filter selects columns by exact name.
    [[nodiscard]] Result<JetTable>
    read_rows(std::string_view table, std::uint32_t definition_page,
              std::optional<std::span<const std::string_view>> filter = std::nullopt) const;
    // The declared row count of the named table, its definition parsed in full.
    [[nodiscard]] Result<std::uint32_t> table_definition(std::string_view name) const;
    [[nodiscard]] Result<TableDefinition> read_definition(std::uint32_t page) const;
    // The bytes of a row after following overflow pointers (a view into the file).
    [[nodiscard]] Result<std::span<const std::uint8_t>> row_bytes(std::uint32_t page,
                                                                  std::uint32_t row) const;
    // The bytes of one long-value row (may be empty).
    [[nodiscard]] Result<std::span<const std::uint8_t>> long_value_row(std::uint32_t page,
                                                                       std::uint32_t row) const;

    const std::vector<JetTableEntry>& tables() const { return tables_; }
    std::uint32_t version() const { return version_; }
    std::string_view format() const { return format_; }
    std::uint64_t file_length() const { return file_.size(); }
    // The data pages that name `definition_page` as their owner, ascending.
    std::span<const std::uint32_t> data_pages(std::uint32_t definition_page) const;

private:
    JetDatabase(SharedBytes file, std::string_view format)
        : file_(std::move(file)), format_(format) {}

    Error corrupt(std::string detail) const;
    bool page_inside(std::uint64_t page) const;
    std::span<const std::uint8_t> page_bytes(std::uint32_t page) const;
    [[nodiscard]] Result<std::span<const std::uint8_t>>
    resolve_row(std::uint32_t page, std::uint32_t row, unsigned depth) const;
    [[nodiscard]] Result<void> decode_row(std::span<const std::uint8_t> row, bool has_variable,
                                          JetTable& table) const;
    [[nodiscard]] Result<std::vector<std::uint8_t>>
    long_value(std::span<const std::uint8_t> v) const;
    [[nodiscard]] Result<void> read_catalog();

    SharedBytes file_;
    std::string_view format_;
    std::uint32_t version_ = 0;
    std::map<std::uint32_t, std::vector<std::uint32_t>> data_pages_;
    std::vector<JetTableEntry> tables_;
};

} // namespace tarnwhistle::core::mdb
