#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/source/callback_source.hpp"
#include "core/source/capped_read.hpp"
#include "core/source/local_fs.hpp"
#include "core/source/mem_fs.hpp"
#include "core/source/mem_source.hpp"
#include "core/source/paths.hpp"
#include "core/source/temp_dir_for_tests.hpp"

namespace tarnwhistle::core::source {
namespace {

SourcePtr sized_source(std::size_t n) {
    return MemSource::from_bytes("m", *Bytes::zeroed(n));
}

TEST(FileName, TakesTheLastPlainComponent) {
    const std::pair<const char*, const char*> cases[] = {
        {"a/b.txt", "b.txt"},
        {"a/b/", "b"},
        {"a/b/.", "b"},
        {"a/..", ""},
        {"/", ""},
        {"", ""},
        {".", ""},
        {"b", "b"},
        {"./b", "b"},
        {"a/./b", "b"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(file_name(in), out) << in;
}

TEST(HasExtension, ComparesTheLastExtensionIgnoringAsciiCase) {
    const struct {
        const char* path;
        std::vector<std::string_view> list;
        bool expected;
    } cases[] = {
        {"x.CZI", {"czi"}, true},
        {".czi", {"czi"}, false},
        {"czi", {"czi"}, false},
        {"x.", {"czi"}, false},
        {"x.", {"czi", ""}, true},
        {"a/b.czi/", {"czi"}, true},
        {"a.tar.gz", {"tar.gz"}, false},
        {"a.tar.gz", {"gz"}, true},
        {"x.czi", {}, false},
        {"a/..", {""}, false},
        {"x.\xff", {"\xff"}, false},
        {"x.CzI", {"tif", "czi"}, true},
        {"x.\xC3\x89", {"\xC3\xA9"}, false}, // only ASCII letters fold
    };
    for (const auto& c : cases)
        EXPECT_EQ(has_extension(c.path, c.list), c.expected) << c.path;
}

TEST(FindEntryIgnoreCase, PrefersTheExactNameThenListingOrder) {
    const MemFs fs({{"dir/Data.XML", sized_source(1)},
                    {"dir/data.xml", sized_source(2)},
                    {"Run.TXT", sized_source(3)}});
    EXPECT_EQ(find_entry_ignore_case(fs, "dir", "data.xml"), "dir/data.xml");
    EXPECT_EQ(find_entry_ignore_case(fs, "dir", "DATA.XML"), "dir/Data.XML");
    EXPECT_EQ(find_entry_ignore_case(fs, "", "run.txt"), "./Run.TXT");
    EXPECT_FALSE(find_entry_ignore_case(fs, "dir", "data.xm"));
    EXPECT_FALSE(find_entry_ignore_case(fs, "nowhere", "data.xml"));

    testing::TempDir dir;
    dir.write("Settings.INI", "x");
    EXPECT_EQ(find_entry_ignore_case(*LocalFs::shared(), dir.path(), "settings.ini"),
              dir / "Settings.INI");
    EXPECT_FALSE(find_entry_ignore_case(*LocalFs::shared(), dir.path(), "other.ini"));

    EXPECT_TRUE(is_file(fs, "Run.TXT"));
    EXPECT_FALSE(is_file(fs, "dir"));
    EXPECT_TRUE(is_dir(fs, "dir"));
    EXPECT_FALSE(is_dir(fs, "missing"));
    EXPECT_FALSE(is_file(fs, "missing"));
}

TEST(VisibleEntries, SkipsHiddenAndSidecarFiles) {
    testing::TempDir dir;
    for (const char* name : {".DS_Store", "run1.tarnwhistle.json", "run1.xyz", "a.json"})
        dir.write(name, "x");
    auto listing = visible_entries(dir.path());
    ASSERT_TRUE(listing);
    std::vector<std::string> seen;
    while (auto entry = listing->next())
        seen.push_back(*entry);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{dir / "a.json", dir / "run1.xyz"}));
    EXPECT_FALSE(visible_entries(dir / "missing"));
}

TEST(ReadSmallFile, ReadsUpToTheCapAndRefusesLarger) {
    const MemFs fs({{"ten", sized_source(10)}, {"eleven", sized_source(11)}});
    const auto ten = read_small_file(fs, "ten", 10, "fmt", "settings file");
    ASSERT_TRUE(ten);
    EXPECT_EQ(ten->size(), 10u);

    const auto eleven = read_small_file(fs, "eleven", 10, "fmt", "settings file");
    ASSERT_FALSE(eleven);
    const auto* refusal = eleven.error().as<UnsupportedError>();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(error::display_error(eleven.error()),
              "fmt: unsupported feature: settings file larger than 10 bytes");
    EXPECT_EQ(refusal->hint,
              "eleven is too large to be a settings file; check that it is the right file.");

    const auto missing = read_small_file(fs, "gone.xml", 10, "fmt", "settings file");
    ASSERT_FALSE(missing);
    EXPECT_EQ(error::display_error(missing.error()),
              "I/O error on gone.xml: gone.xml was not provided");
    EXPECT_EQ(missing.error().as<IoFailure>()->source.kind, IoErrorKind::NotFound);
}

TEST(ReadSmallFile, NeverReadsMoreThanOneByteBeyondTheCap) {
    std::atomic<std::uint64_t> furthest{0};
    auto fn = std::make_shared<const CallbackSource::ReadFn>(
        [&](std::uint64_t offset, std::span<std::uint8_t> buf) -> IoResult<std::size_t> {
            furthest = std::max<std::uint64_t>(furthest, offset + buf.size());
            return buf.size();
        });
    const MemFs fs({{"huge", std::make_shared<CallbackSource>("huge", fn, 1ull << 40)}});
    const auto result = read_small_file(fs, "huge", 100'000, "fmt", "header");
    ASSERT_FALSE(result);
    EXPECT_EQ(furthest.load(), 100'001u);
}

TEST(CheckFileSize, ReadsAtTheCapAndRefusesAboveBeforeAllocating) {
    const auto exact = single_file_request("a.bin", sized_source(1'048'576));
    const auto bytes = check_file_size(exact, "fmt", 1'048'576);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 1'048'576u);

    const auto larger = single_file_request("b.bin", sized_source(1'572'864));
    const auto refused = check_file_size(larger, "fmt", 1'048'576);
    ASSERT_FALSE(refused);
    EXPECT_EQ(error::display_error(refused.error()), "fmt: unsupported feature: a 1 MiB file");
    EXPECT_EQ(
        refused.error().as<UnsupportedError>()->hint,
        "Files this large are not read by this reader; no instrument of this kind writes them.");

    // A claimed length of 1 TiB is refused without trying to allocate it.
    auto fn = std::make_shared<const CallbackSource::ReadFn>(
        [](std::uint64_t, std::span<std::uint8_t> b) -> IoResult<std::size_t> { return b.size(); });
    const auto giant =
        single_file_request("c.bin", std::make_shared<CallbackSource>("c", fn, 1ull << 40));
    EXPECT_FALSE(check_file_size(giant, "fmt", 1u << 20));

    const OpenRequest missing{"nothing.bin", LocalFs::shared()};
    const auto io = check_file_size(missing, "fmt", 10);
    ASSERT_FALSE(io);
    EXPECT_EQ(io.error().as<IoFailure>()->path, "nothing.bin");
}

TEST(ZipHead, FirstMemberAndMagic) {
    auto local_header = [](std::string_view name, std::size_t at) {
        std::vector<std::uint8_t> b(at + 30 + name.size(), 0);
        if (at == 4) b[0] = 0x50, b[1] = 0x4B, b[2] = 0x07, b[3] = 0x08;
        b[at] = 0x50, b[at + 1] = 0x4B, b[at + 2] = 0x03, b[at + 3] = 0x04;
        b[at + 26] = static_cast<std::uint8_t>(name.size());
        std::copy(name.begin(), name.end(), b.begin() + static_cast<std::ptrdiff_t>(at + 30));
        return b;
    };
    EXPECT_EQ(zip_first_member(local_header("mimetype", 0)), "mimetype");
    const auto spanned = local_header("content.xml", 4);
    EXPECT_EQ(zip_first_member(spanned), "content.xml"); // the name starts at offset 34
    auto cut = local_header("mimetype", 0);
    cut.pop_back();
    EXPECT_FALSE(zip_first_member(cut));
    const auto whole = local_header("x", 0);
    EXPECT_FALSE(zip_first_member(std::span(whole).first(27)));
    EXPECT_EQ(zip_first_member(local_header("a\xff", 0)), "a\xEF\xBF\xBD");

    const std::vector<std::uint8_t> end_record{0x50, 0x4B, 0x05, 0x06};
    const std::vector<std::uint8_t> marker_only{0x50, 0x4B, 0x07, 0x08};
    EXPECT_TRUE(is_zip_magic(end_record));
    EXPECT_FALSE(is_zip_magic(marker_only));
    EXPECT_FALSE(zip_first_member(end_record));
    EXPECT_TRUE(is_zip_magic(spanned));
    EXPECT_TRUE(is_zip_magic(local_header("", 0)));
    EXPECT_FALSE(is_zip_magic(std::vector<std::uint8_t>{0x50, 0x4B, 0x03}));
}

} // namespace
} // namespace tarnwhistle::core::source
