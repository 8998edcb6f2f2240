#include "core/jet/database.hpp"

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/jet/text.hpp"

namespace tarnwhistle::core::mdb {
namespace {

using Buf = std::vector<std::uint8_t>;
constexpr std::size_t kPage = 4096;
constexpr std::uint32_t kLvalOwner = 0x4C41564C; // "LVAL": long-value pages belong to no table

std::string message(const Error& e) {
    return error::display_error(e);
}

void put16(Buf& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(Buf& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void append16(Buf& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
template <class T> Buf le(T v) {
    Buf b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}
Buf utf16(std::string_view ascii) {
    Buf b;
    for (char c : ascii)
        append16(b, static_cast<unsigned char>(c));
    return b;
}

struct Col {
    std::string name;
    std::uint8_t type;
    std::uint16_t length = 0; // fixed columns only
};
bool is_fixed(const Col& c) {
    return c.type != 10 && c.type != 12 && c.type != 11;
}

// A row's values: one per column, none for null.
using Row = std::vector<std::optional<Buf>>;

// Builds Jet 4 pages: a header, the catalogue at page 2, and whatever tables a test adds.
struct JetBuilder {
    std::vector<Buf> pages;
    struct Table {
        std::vector<Col> cols;
    };
    std::map<std::uint32_t, Table> tables;

    JetBuilder() {
        pages.assign(3, Buf(kPage, 0));
        put32(pages[0], 0, 256);
        std::memcpy(pages[0].data() + 4, "Standard Jet DB", 15);
        put32(pages[0], 20, 1);
    }

    std::uint32_t new_page() {
        pages.emplace_back(kPage, 0);
        return static_cast<std::uint32_t>(pages.size() - 1);
    }

    // The definition buffer of a table, spread over pages starting at `first` (a fresh page when
    // 0); `real_indexes` pads the buffer so the descriptors can cross a page seam.
    std::uint32_t define(std::vector<Col> cols, std::uint32_t declared_rows,
                         std::uint32_t real_indexes = 0, std::uint32_t first = 0) {
        Buf def(55 + 12 * real_indexes, 0);
        put32(def, 8, declared_rows);
        put16(def, 37, static_cast<std::uint32_t>(cols.size()));
        put32(def, 43, real_indexes);
        std::uint16_t fixed_offset = 0, var_index = 0;
        for (std::size_t i = 0; i < cols.size(); ++i) {
            Buf d(25, 0);
            const Col& c = cols[i];
            d[0] = c.type;
            put16(d, 5, static_cast<std::uint32_t>(i));
            put16(d, 7, is_fixed(c) ? 0 : var_index);
            put16(d, 9, static_cast<std::uint32_t>(i));
            d[15] = is_fixed(c) ? 1 : 0;
            put16(d, 21, is_fixed(c) ? fixed_offset : 0);
            put16(d, 23, c.length);
            if (is_fixed(c))
                fixed_offset = static_cast<std::uint16_t>(fixed_offset + c.length);
            else
                ++var_index;
            def.insert(def.end(), d.begin(), d.end());
        }
        for (const Col& c : cols) {
            const Buf n = utf16(c.name);
            append16(def, static_cast<std::uint32_t>(n.size()));
            def.insert(def.end(), n.begin(), n.end());
        }
        const std::uint32_t start = first ? first : new_page();
        std::uint32_t page = start;
        for (std::size_t at = 0; at < def.size(); at += kPage - 8) {
            Buf& p = pages[page];
            p[0] = 2;
            p[1] = 1;
            std::copy_n(def.begin() + at, std::min(kPage - 8, def.size() - at), p.begin() + 8);
            if (at + kPage - 8 < def.size()) {
                const std::uint32_t next = new_page();
                put32(pages[page], 4, next);
                page = next;
            }
        }
        tables[start] = {std::move(cols)};
        return start;
    }

    Buf encode_row(const std::vector<Col>& cols, const Row& values) const {
        Buf row(2, 0);
        put16(row, 0, static_cast<std::uint32_t>(cols.size()));
        for (std::size_t i = 0; i < cols.size(); ++i) {
            if (!is_fixed(cols[i])) continue;
            Buf v = values[i] ? *values[i] : Buf();
            v.resize(cols[i].length, 0);
            row.insert(row.end(), v.begin(), v.end());
        }
        std::vector<std::uint16_t> offsets;
        for (std::size_t i = 0; i < cols.size(); ++i) {
            if (is_fixed(cols[i])) continue;
            offsets.push_back(static_cast<std::uint16_t>(row.size()));
            if (values[i]) row.insert(row.end(), values[i]->begin(), values[i]->end());
        }
        offsets.push_back(static_cast<std::uint16_t>(row.size()));
        for (std::size_t v = offsets.size(); v-- > 0;)
            append16(row, offsets[v]);
        append16(row, static_cast<std::uint32_t>(offsets.size() - 1));
        Buf mask((cols.size() + 7) / 8, 0);
        for (std::size_t i = 0; i < cols.size(); ++i)
            if (values[i] || (cols[i].type == 1 && values[i]))
                mask[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
        row.insert(row.end(), mask.begin(), mask.end());
        return row;
    }

    // A data page owned by `owner` holding raw rows; flags are or-ed into the row offsets.
    std::uint32_t data_page(std::uint32_t owner, const std::vector<Buf>& rows,
                            const std::vector<std::uint16_t>& flags = {}) {
        const std::uint32_t n = new_page();
        Buf& p = pages[n];
        p[0] = 1;
        p[1] = 1;
        put32(p, 4, owner);
        put16(p, 12, static_cast<std::uint32_t>(rows.size()));
        std::size_t end = kPage;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const std::size_t start = end - rows[k].size();
            std::copy(rows[k].begin(), rows[k].end(),
                      p.begin() + static_cast<std::ptrdiff_t>(start));
            put16(p, 14 + 2 * k,
                  static_cast<std::uint32_t>(start) | (k < flags.size() ? flags[k] : 0));
            end = start;
        }
        return n;
    }

    std::uint32_t rows_page(std::uint32_t table, const std::vector<Row>& rows,
                            const std::vector<std::uint16_t>& flags = {}) {
        std::vector<Buf> raw;
        for (const Row& r : rows)
            raw.push_back(encode_row(tables.at(table).cols, r));
        return data_page(table, raw, flags);
    }

    // The catalogue at page 2 with the given rows (Id, Name, Type, Flags).
    void
    catalog(const std::vector<std::tuple<std::optional<std::int32_t>, std::string, std::int16_t,
                                         std::optional<std::int32_t>>>& entries) {
        define({{"Id", 4, 4}, {"Name", 10}, {"Type", 3, 2}, {"Flags", 4, 4}}, 0, 0, 2);
        std::vector<Row> rows;
        for (const auto& [id, name, type, flags] : entries)
            rows.push_back({id ? std::optional<Buf>(le(*id)) : std::nullopt, utf16(name), le(type),
                            flags ? std::optional<Buf>(le(*flags)) : std::nullopt});
        rows_page(2, rows);
    }

    SharedBytes bytes() const {
        Buf all;
        for (const Buf& p : pages)
            all.insert(all.end(), p.begin(), p.end());
        return SharedBytes(*Bytes::copy_of(all));
    }
};

Result<JetDatabase> open(const JetBuilder& b) {
    return JetDatabase::open(b.bytes(), "arbin-res");
}

Buf memo_inline(std::string_view text, std::uint32_t declared) {
    Buf v(12, 0);
    put32(v, 0, declared | 0x80000000u);
    const Buf t = utf16(text);
    v.insert(v.end(), t.begin(), t.end());
    return v;
}
Buf memo_pointer(std::uint32_t kind, std::uint32_t length, std::uint32_t page, std::uint32_t row) {
    Buf v(12, 0);
    put32(v, 0, length | kind << 30);
    put32(v, 4, page << 8 | row);
    return v;
}

const std::vector<Col> kResultCols = {
    {"Id", 4, 4},   {"Flag", 1, 0},   {"Small", 2, 1},  {"Int", 3, 2},
    {"Cur", 5, 8},  {"Single", 6, 4}, {"Double", 7, 8}, {"Date", 8, 8},
    {"Key", 18, 4}, {"Label", 10},    {"Notes", 12},    {"Blob", 11},
};

// A database with the user table Results (one definition spread over two pages), hidden and
// system catalogue rows, overflow rows, a deleted row and the three long-value forms.
struct Sample {
    JetBuilder b;
    std::uint32_t results = 0;
    Sample() {
        // 330 real indexes push the column descriptors over the first page's seam.
        results = b.define(kResultCols, 77, 330);
        b.catalog({{static_cast<std::int32_t>(results), "Results", 1, 0},
                   {static_cast<std::int32_t>(results), "Hidden", 1, 2},
                   {static_cast<std::int32_t>(results), "System", 1, std::int32_t(0x80000000u)},
                   {static_cast<std::int32_t>(results), "MSysACEs", 1, std::nullopt},
                   {static_cast<std::int32_t>(results), "AQuery", 5, 0},
                   {static_cast<std::int32_t>(results), "NoFlags", 1, std::nullopt},
                   {std::nullopt, "NoId", 1, 0}});
        const Buf single_text = utf16("single row memo");
        Buf chunk1(4, 0), chunk2(4, 0);
        const std::uint32_t lval = b.new_page();
        // Chain: row 0 holds "chain " and points at row 1, which holds "end".
        const Buf a = utf16("chain "), z = utf16("end");
        put32(chunk1, 0, lval << 8 | 1);
        chunk1.insert(chunk1.end(), a.begin(), a.end());
        chunk2.insert(chunk2.end(), z.begin(), z.end());
        {
            Buf& p = b.pages[lval];
            p[0] = 1;
            p[1] = 1;
            put32(p, 4, kLvalOwner);
            std::vector<Buf> rows = {chunk1, chunk2, single_text};
            put16(p, 12, 3);
            std::size_t end = kPage;
            for (std::size_t k = 0; k < rows.size(); ++k) {
                const std::size_t start = end - rows[k].size();
                std::copy(rows[k].begin(), rows[k].end(),
                          p.begin() + static_cast<std::ptrdiff_t>(start));
                put16(p, 14 + 2 * k, static_cast<std::uint32_t>(start));
                end = start;
            }
        }
        const std::uint32_t total = static_cast<std::uint32_t>(a.size() + z.size());
        const Buf compressed = {0xFF, 0xFE, 'h', 'i', 0x00, 0x0A, 0x04, 0x00, '!'};
        std::vector<Row> rows = {
            {le<std::int32_t>(1), Buf{}, le<std::uint8_t>(200), le<std::int16_t>(-5),
             le<std::int64_t>(123'450'000), le<float>(1.5f), le<double>(2.25), le<double>(45000.5),
             le<std::int32_t>(-9), utf16("first"), memo_inline("short memo", 20), Buf{1, 2, 3}},
            {le<std::int32_t>(2), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
             std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
             std::nullopt},
            {le<std::int32_t>(3), Buf{}, le<std::uint8_t>(1), le<std::int16_t>(1),
             le<std::int64_t>(1), le<float>(0), le<double>(0), le<double>(0), le<std::int32_t>(0),
             compressed, memo_pointer(1, static_cast<std::uint32_t>(single_text.size()), lval, 2),
             std::nullopt},
            {le<std::int32_t>(99), Buf{}, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
             std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        };
        // Row 3 is deleted; the last row is an overflow pointer to a row on another page.
        const std::uint32_t overflow_target = b.data_page(
            kLvalOwner,
            {b.encode_row(kResultCols,
                          {le<std::int32_t>(4), std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                           utf16("moved"), memo_pointer(0, total, lval, 0), std::nullopt})});
        std::vector<Buf> raw;
        for (const Row& r : rows)
            raw.push_back(b.encode_row(kResultCols, r));
        raw.push_back(le<std::uint32_t>(overflow_target << 8 | 0));
        b.data_page(results, raw, {0, 0, 0, 0x8000, 0x4000});
    }
};

TEST(JetDatabase, CatalogListsOnlyUserTables) {
    Sample s;
    auto db = open(s.b);
    ASSERT_TRUE(db) << message(db.error());
    std::vector<std::string> names;
    for (const auto& t : db->tables())
        names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Results", "NoFlags"}));
    EXPECT_EQ(db->version(), 1u);
    auto declared = db->table_definition("Results");
    ASSERT_TRUE(declared);
    EXPECT_EQ(*declared, 77u);
    auto missing = db->read_table("Nothing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(message(missing.error()), "arbin-res: corrupt file: no table Nothing");
}

TEST(JetDatabase, RowsDecodeEveryColumnKind) {
    Sample s;
    auto db = open(s.b);
    ASSERT_TRUE(db) << message(db.error());
    auto t = db->read_table("Results");
    ASSERT_TRUE(t) << message(t.error());
    EXPECT_EQ(t->rows_read, 4u);
    EXPECT_EQ(t->declared_rows, 77u);
    ASSERT_EQ(t->columns.size(), kResultCols.size());

    auto nums = [&](const char* name) {
        const NumberValues* v = t->numeric_column(name);
        EXPECT_NE(v, nullptr) << name;
        return v ? *v : NumberValues();
    };
    EXPECT_EQ(nums("Id"), (NumberValues{1, 2, 3, 4}));
    EXPECT_EQ(nums("Flag"), (NumberValues{1, 0, 1, 0})); // never null
    EXPECT_EQ(nums("Small")[0], 200);
    EXPECT_EQ(nums("Int")[0], -5);
    EXPECT_EQ(nums("Cur")[0], 12345.0);
    EXPECT_EQ(nums("Single")[0], 1.5);
    EXPECT_EQ(nums("Double")[0], 2.25);
    EXPECT_EQ(nums("Date")[0], 45000.5);
    EXPECT_EQ(nums("Key")[0], -9);
    EXPECT_TRUE(std::isnan(nums("Double")[1]));

    const TextValues* label = t->text_column("Label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(*label, (TextValues{"first", std::nullopt, "hi\xD0\x8A!", "moved"}));
    const TextValues* notes = t->text_column("Notes");
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(*notes, (TextValues{"short memo", std::nullopt, "single row memo", "chain end"}));
    EXPECT_EQ(t->numeric_column("Label"), nullptr);
    EXPECT_EQ(t->text_column("Blob"), nullptr);

    static constexpr std::string_view kTwo[] = {"Label", "Id"};
    auto filtered = db->read_rows("Results", s.results, std::span<const std::string_view>(kTwo));
    ASSERT_TRUE(filtered);
    ASSERT_EQ(filtered->columns.size(), 2u);
    EXPECT_EQ(filtered->columns[0].name, "Id");
}

TEST(JetDatabase, OpeningRefusesWhatItCannotRead) {
    struct Case {
        const char* what;
        std::function<void(JetBuilder&)> change;
        std::string text;
        std::string hint;
    };
    const std::vector<Case> cases = {
        {"too short",
         [](JetBuilder& b) {
             b.pages.resize(3);
             b.pages[2].pop_back();
         },
         "arbin-res: corrupt file: not a Jet database (bad signature or too short)", ""},
        {"engine", [](JetBuilder& b) { b.pages[0][10] = 'X'; },
         "arbin-res: corrupt file: not a Jet database (no engine name)", ""},
        {"Jet 3", [](JetBuilder& b) { put32(b.pages[0], 20, 0); },
         "arbin-res: unsupported feature: a Jet 3 (Access 97) database",
         "open the file in the vendor software and save it in a current version"},
        {"version 6", [](JetBuilder& b) { put32(b.pages[0], 20, 6); },
         "arbin-res: unsupported feature: Jet database version 6",
         "report the file with `tarnwhistle report FILE`; the versions read are Jet 4 to ACE 16"},
        {"encrypted", [](JetBuilder& b) { b.pages[2][0] = 0x77; },
         "arbin-res: unsupported feature: an encrypted Jet database (the catalog does not parse)",
         "remove the database encryption in the software that wrote it"},
        {"catalog columns",
         [](JetBuilder& b) {
             b.define({{"Id", 4, 4}, {"Name", 10}}, 0, 0, 2);
         },
         "arbin-res: corrupt file: the database catalog lacks its columns", ""},
    };
    for (const Case& c : cases) {
        Sample s;
        c.change(s.b);
        auto db = open(s.b);
        ASSERT_FALSE(db) << c.what;
        EXPECT_EQ(message(db.error()), c.text) << c.what;
        if (!c.hint.empty()) {
            EXPECT_EQ(*db.error().as<UnsupportedError>()->hint, c.hint) << c.what;
        }
    }
    // An ACE database of the latest version opens.
    Sample ace;
    std::memcpy(ace.b.pages[0].data() + 4, "Standard ACE DB", 15);
    put32(ace.b.pages[0], 20, 5);
    EXPECT_TRUE(open(ace.b));
}

TEST(JetDatabase, DefinitionLoopsAndBadPagesFailFast) {
    Sample s;
    const std::uint32_t self = s.b.define({{"A", 4, 4}}, 0);
    put32(s.b.pages[self], 4, self); // a one-page loop
    const std::uint32_t two = s.b.define({{"A", 4, 4}}, 0);
    const std::uint32_t two_next = s.b.define({{"B", 4, 4}}, 0);
    put32(s.b.pages[two], 4, two_next);
    put32(s.b.pages[two_next], 4, two); // a two-page loop
    const std::uint32_t outside = s.b.define({{"A", 4, 4}}, 0);
    put32(s.b.pages[outside], 4, 999);
    const std::uint32_t not_def = s.b.define({{"A", 4, 4}}, 0);
    put32(s.b.pages[not_def], 4, 1);
    const std::uint32_t damaged = s.b.define({{"A", 4, 4}}, 0);
    put32(s.b.pages[damaged], 8 + 43, 1001);
    const std::uint32_t names = s.b.define({{"A", 4, 4}}, 0);
    put16(s.b.pages[names], 8 + 55 + 25, 5000);
    auto db = open(s.b);
    ASSERT_TRUE(db);
    const std::vector<std::pair<std::uint32_t, std::string>> cases = {
        {self, "table definition pages loop"},
        {two, "table definition pages loop"},
        {outside, "table definition page 999 outside the file"},
        {not_def, "page 1 is not a table definition"},
        {damaged, fmt::format("table definition at page {} is damaged", damaged)},
        {names, fmt::format("table definition at page {} is damaged", names)},
    };
    for (const auto& [page, text] : cases) {
        const auto t0 = std::chrono::steady_clock::now();
        auto def = db->read_definition(page);
        const auto elapsed = std::chrono::steady_clock::now() - t0;
        ASSERT_FALSE(def) << text;
        EXPECT_EQ(message(def.error()), "arbin-res: corrupt file: " + text);
        // A hang guard only: a loop that were followed would take minutes, not seconds.
        EXPECT_LT(elapsed, std::chrono::seconds(30)) << text;
    }
}

TEST(JetDatabase, DamagedRowsEndTheRead) {
    const std::vector<Col> cols = {{"N", 4, 4}, {"T", 10}, {"M", 12}};
    struct Case {
        const char* what;
        std::function<void(JetBuilder&, std::uint32_t)> fill;
        std::string text;
    };
    auto raw = [](std::initializer_list<std::uint8_t> bytes) { return Buf(bytes); };
    const std::vector<Case> cases = {
        {"no column count", [&](JetBuilder& b, std::uint32_t t) { b.data_page(t, {raw({7})}); },
         "damaged row: no column count"},
        {"mask",
         [&](JetBuilder& b, std::uint32_t t) {
             b.data_page(t, {raw({0xFF, 0, 1})});
         },
         "damaged row: null mask longer than the row"},
        {"fixed",
         [&](JetBuilder& b, std::uint32_t t) {
             b.data_page(t, {raw({3, 0, 1, 0, 0x01})});
         },
         "damaged row: fixed column past the row"},
        {"variable offsets",
         [&](JetBuilder& b, std::uint32_t t) {
             b.data_page(t, {raw({3, 0, 9, 0, 0x02})});
         },
         "damaged row: variable offsets"},
        {"variable bounds",
         [&](JetBuilder& b, std::uint32_t t) {
             b.data_page(t, {raw({3, 0, 0, 0, 0, 0, 0xFF, 0, 6, 0, 2, 0, 0x03})});
         },
         "damaged row: variable column bounds"},
        {"bad bounds",
         [&](JetBuilder& b, std::uint32_t t) {
             const std::uint32_t p = b.data_page(t, {raw({1, 0, 0})});
             put16(b.pages[p], 14, 4096);
         },
         "data page {}: row 0 has bad bounds"},
        {"row table",
         [&](JetBuilder& b, std::uint32_t t) {
             std::vector<Buf> rows(2041, raw({0, 0}));
             const std::uint32_t p = b.data_page(t, {});
             put16(b.pages[p], 12, 2042);
             for (std::size_t k = 0; k < 2041; ++k)
                 put16(b.pages[p], 14 + 2 * k, 0x8000);
         },
         "data page {}: row table past the page"},
        {"short overflow",
         [&](JetBuilder& b, std::uint32_t t) {
             b.data_page(t, {raw({1, 2})}, {0x4000});
         },
         "data page {}: short overflow pointer"},
        {"overflow target",
         [&](JetBuilder& b, std::uint32_t t) {
             b.data_page(t, {le<std::uint32_t>(1u << 8)}, {0x4000});
         },
         "overflow row points to page 1"},
        {"overflow loop",
         [&](JetBuilder& b, std::uint32_t t) {
             const std::uint32_t p = static_cast<std::uint32_t>(b.pages.size());
             b.data_page(t, {le<std::uint32_t>(p << 8)}, {0x4000});
         },
         "data page {}: overflow rows loop"},
        {"memo short",
         [&](JetBuilder& b, std::uint32_t t) {
             b.rows_page(t, {{le(1), std::nullopt, Buf{1, 2, 3, 4, 5}}});
         },
         "long value: short definition"},
        {"memo kind 3",
         [&](JetBuilder& b, std::uint32_t t) {
             b.rows_page(t, {{le(1), std::nullopt, memo_pointer(3, 1, 1, 0)}});
         },
         "long value: unknown storage type"},
        {"memo page outside",
         [&](JetBuilder& b, std::uint32_t t) {
             b.rows_page(t, {{le(1), std::nullopt, memo_pointer(0, 9, 999, 0)}});
         },
         "long value: page outside the file"},
        {"memo not data",
         [&](JetBuilder& b, std::uint32_t t) {
             b.rows_page(t, {{le(1), std::nullopt, memo_pointer(1, 9, 1, 0)}});
         },
         "long value page 1 is not a data page"},
        {"memo short chunk",
         [&](JetBuilder& b, std::uint32_t t) {
             const std::uint32_t lv = b.data_page(kLvalOwner, {raw({1, 2})});
             b.rows_page(t, {{le(1), std::nullopt, memo_pointer(0, 9, lv, 0)}});
         },
         "long value: short chunk"},
        {"memo chain loop",
         [&](JetBuilder& b, std::uint32_t t) {
             const std::uint32_t lv = static_cast<std::uint32_t>(b.pages.size());
             Buf chunk(4000, 'x');
             put32(chunk, 0, lv << 8);
             b.data_page(kLvalOwner, {chunk});
             b.rows_page(t, {{le(1), std::nullopt, memo_pointer(0, 0x3FFFFFFF, lv, 0)}});
         },
         "long value: chunk chain loops"},
    };
    for (const Case& c : cases) {
        Sample s;
        const std::uint32_t t = s.b.define(cols, 1);
        const std::uint32_t page = static_cast<std::uint32_t>(s.b.pages.size());
        c.fill(s.b, t);
        auto db = open(s.b);
        ASSERT_TRUE(db) << c.what;
        auto rows = db->read_rows("T", t);
        ASSERT_FALSE(rows) << c.what;
        EXPECT_EQ(message(rows.error()),
                  "arbin-res: corrupt file: " + fmt::format(fmt::runtime(c.text), page))
            << c.what;
    }
}

TEST(JetDatabase, VariableIndexAtTheCountReadsAsNull) {
    Sample s;
    const std::vector<Col> cols = {{"N", 4, 4}, {"T", 10}, {"U", 10}};
    const std::uint32_t t = s.b.define(cols, 1);
    // Two variable columns in the definition, but the row stores only one.
    Buf row = {3, 0, 5, 0, 0, 0, 'A', 0};
    append16(row, 8);
    append16(row, 6);
    append16(row, 1);
    row.push_back(0x07);
    s.b.data_page(t, {row});
    auto db = open(s.b);
    ASSERT_TRUE(db);
    auto rows = db->read_rows("T", t);
    ASSERT_TRUE(rows) << message(rows.error());
    EXPECT_EQ(*rows->text_column("T"), (TextValues{"A"}));
    EXPECT_EQ(*rows->text_column("U"), (TextValues{std::nullopt}));
}

TEST(JetText, PlainAndCompressedForms) {
    EXPECT_EQ(decode_jet_text(Buf{0xFF, 0xFE, 0x41, 0x42, 0x00, 0x0A, 0x04, 0x00, 0x43}),
              "AB\xD0\x8A"
              "C");
    EXPECT_EQ(decode_jet_text(Buf{0xFF, 0xFE, 0x41, 0x00, 0x43, 0x00}), "A");
    EXPECT_EQ(decode_jet_text(Buf{0x41, 0x00, 0x00, 0x00, 0x42, 0x00}), "AB");
    EXPECT_EQ(decode_jet_text(Buf{0xFF, 0xFE, 0xE9}), "\xC3\xA9");
}

} // namespace
} // namespace tarnwhistle::core::mdb

namespace tarnwhistle::core::mdb {
namespace {

// Damaged databases never crash or read out of bounds (run under the sanitizers in CI).
TEST(JetRobustness, MutatedDatabasesFailCleanly) {
    const Sample s;
    const SharedBytes good = s.b.bytes();
    std::uint32_t x = 1234567u;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    // Pages with content: the catalogue and everything after it; offsets in their headers and
    // row tables matter most.
    for (int round = 0; round < 1000; ++round) {
        Buf bytes(good.span().begin(), good.span().end());
        for (int f = 0; f < 3; ++f) {
            const std::size_t page = 2 + next() % (bytes.size() / kPage - 2);
            const std::size_t at = next() % 2 ? next() % 64 : next() % kPage;
            bytes[page * kPage + at] = static_cast<std::uint8_t>(next());
        }
        auto db = JetDatabase::open(SharedBytes(*Bytes::copy_of(bytes)), "arbin-res");
        if (!db) continue;
        for (const auto& t : db->tables())
            (void)db->read_rows(t.name, t.definition_page);
        (void)db->read_rows("Results", s.results);
    }
}

} // namespace
} // namespace tarnwhistle::core::mdb
