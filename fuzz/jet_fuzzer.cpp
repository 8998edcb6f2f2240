// The Jet / ACE database reader: catalogue, table definitions and every table's rows.

#include <algorithm>

#include "core/jet/database.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    core::SharedBytes bytes(fuzz::copy_bytes(fuzz::as_span(data, size)));
    auto db = core::mdb::JetDatabase::open(std::move(bytes), "mdb");
    if (!db) return 0;
    const auto& tables = db->tables();
    const std::size_t n = std::min<std::size_t>(tables.size(), 16);
    for (std::size_t i = 0; i < n; ++i) {
        (void)db->table_definition(tables[i].name);
        auto table = db->read_table(tables[i].name);
        if (!table) continue;
        for (const auto& column : table->columns) {
            (void)table->numeric_column(column.name);
            (void)table->text_column(column.name);
        }
    }
    return 0;
}
