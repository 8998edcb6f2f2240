#include "core/zip/archive.hpp"

#include <atomic>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "core/source/mem_fs.hpp"
#include "core/testing/python_fixtures.hpp"
#include "core/zip/names.hpp"

namespace tarnwhistle::core::zip {
namespace {

using Buf = std::vector<std::uint8_t>;
using testing::source_of;

std::string message(const Error& e) {
    return error::display_error(e);
}

Buf bytes_of(std::string_view s) {
    return Buf(s.begin(), s.end());
}

Buf from_hex(std::string_view hex) {
    Buf out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// Python's zipfile writes the archives; each comes with a manifest of (name, content) pairs in
// directory order, directory entries left out, as zipfile itself reads them back.
constexpr const char* kPythonWriter = R"PY(
import os, sys, warnings, zipfile
out = sys.argv[1]
warnings.simplefilter('ignore')
def blob(n, seed):
    return bytes((i * seed + i // 7) % 251 for i in range(n))
def write(path, fill, comment=b''):
    with zipfile.ZipFile(path, 'w') as z:
        fill(z)
    with zipfile.ZipFile(path) as z, open(path + '.txt', 'w') as m:
        for info in z.infolist():
            if info.filename.endswith('/') or info.filename.endswith('\\'):
                continue
            m.write(info.filename.encode().hex() + ' ' + z.read(info).hex() + '\n')
    # zipfile itself cannot read back a comment holding the end signature: add it afterwards.
    if comment:
        with zipfile.ZipFile(path, 'w') as z:
            fill(z)
            z.comment = comment
def plain(z):
    z.writestr(zipfile.ZipInfo('data/'), b'')
    z.writestr('data/stored.bin', blob(5000, 7), compress_type=zipfile.ZIP_STORED)
    z.writestr('Data\\Run1.XML', ('\ufeff<run>' + 'x' * 3000 + '</run>').encode(),
               compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('big.bin', blob(300000, 13), compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('empty.txt', b'', compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('A.txt', b'first', compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('a.txt', b'second')
    z.writestr('dup.txt', b'one')
    z.writestr('dup.txt', b'two')
write(os.path.join(out, 'plain.zip'), plain, b'note PK\x05\x06 end')
# Every size and offset and the end record itself in their ZIP64 forms.
zipfile.ZIP64_LIMIT = 0
zipfile.ZIP_FILECOUNT_LIMIT = 0
def forced(z):
    for i in range(5):
        with z.open('m%d.bin' % i, 'w', force_zip64=True) as f:
            f.write(blob(1000 * (i + 1), i + 3))
    z.writestr('tail.txt', b'tail' * 100, compress_type=zipfile.ZIP_DEFLATED)
write(os.path.join(out, 'zip64.zip'), forced)
)PY";

struct PythonArchives : ::testing::Test {
    static void SetUpTestSuite() {
        dir = new testing::TempDir();
        ok = testing::run_python(kPythonWriter, *dir);
    }
    static void TearDownTestSuite() { delete dir; }

    static Buf archive(const char* name) { return testing::read_file(*dir / name); }
    static std::vector<std::pair<std::string, Buf>> manifest(const char* name) {
        std::ifstream in(*dir / (std::string(name) + ".txt"));
        std::vector<std::pair<std::string, Buf>> out;
        std::string n, c;
        while (in >> n) {
            std::getline(in, c);
            const Buf name_bytes = from_hex(n);
            out.emplace_back(std::string(name_bytes.begin(), name_bytes.end()),
                             from_hex(c.substr(c.empty() ? 0 : 1)));
        }
        return out;
    }
    // Lists and reads every member, comparing with what zipfile read.
    static void expect_same_as_python(const char* name) {
        ASSERT_TRUE(ok);
        auto zip = ZipArchive::parse(source_of(archive(name)), name, "test-zip");
        ASSERT_TRUE(zip) << message(zip.error());
        const auto expected = manifest(name);
        ASSERT_EQ(zip->members().size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const ZipMember& m = zip->members()[i];
            EXPECT_EQ(m.name, expected[i].first);
            auto data = zip->read(m);
            ASSERT_TRUE(data) << message(data.error());
            EXPECT_EQ(Buf(data->span().begin(), data->span().end()), expected[i].second) << m.name;
        }
    }

    static inline testing::TempDir* dir = nullptr;
    static inline bool ok = false;
};

TEST_F(PythonArchives, StoredDeflatedDuplicatesAndCommentReadExactly) {
    expect_same_as_python("plain.zip");
    auto zip = ZipArchive::parse(source_of(archive("plain.zip")), "plain.zip", "test-zip");
    ASSERT_TRUE(zip);
    // data/ is a directory entry; both dup.txt stay listed, the first is reached by name.
    EXPECT_EQ(zip->members().size(), 8u);
    auto dup = zip->read_text("dup.txt");
    ASSERT_TRUE(dup && *dup);
    EXPECT_EQ(**dup, "one");
    ASSERT_NE(zip->find("a.txt"), nullptr);
    EXPECT_EQ(zip->find("a.txt")->name, "A.txt");
    EXPECT_EQ(zip->find_exact("a.txt")->name, "a.txt");
    // Backslashes and case are normalised by find only.
    EXPECT_NE(zip->find("data/run1.xml"), nullptr);
    EXPECT_EQ(zip->find_exact("data/run1.xml"), nullptr);
    EXPECT_NE(zip->find_exact("Data\\Run1.XML"), nullptr);
    EXPECT_EQ(zip->find("data/"), nullptr);
    // read_text drops the byte-order mark.
    auto xml = zip->read_text("DATA/RUN1.xml");
    ASSERT_TRUE(xml && *xml);
    EXPECT_EQ(xml->value().substr(0, 5), "<run>");
    auto absent = zip->read_text("nothing.txt");
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent);
}

TEST_F(PythonArchives, MembersReadFromSeveralThreadsAtOnce) {
    ASSERT_TRUE(ok);
    auto zip = ZipArchive::parse(source_of(archive("plain.zip")), "plain.zip", "test-zip");
    ASSERT_TRUE(zip);
    std::vector<std::uint32_t> crcs(zip->members().size());
    for (std::size_t i = 0; i < crcs.size(); ++i)
        crcs[i] = zip->members()[i].crc32;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 5; ++round)
                for (const ZipMember& m : zip->members())
                    if (!zip->read(m)) ++failures;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(PythonArchives, Zip64RecordsAndExtrasReadExactly) {
    expect_same_as_python("zip64.zip");
    // The ZIP64 record's values stand even when the 32-bit fields say otherwise.
    Buf bytes = archive("zip64.zip");
    const std::size_t end = bytes.size() - 22;
    ASSERT_EQ(bytes[end], 0x50);
    bytes[end + 10] = 1;
    bytes[end + 11] = 0;
    auto zip = ZipArchive::parse(source_of(bytes), "zip64.zip", "test-zip");
    ASSERT_TRUE(zip) << message(zip.error());
    EXPECT_EQ(zip->members().size(), 6u);
    EXPECT_GT(zip->members()[5].local_header_offset, 0u);
}

// --- archives built byte by byte, for damage ---

void put16(Buf& b, std::uint64_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Buf& b, std::uint64_t v) {
    put16(b, v & 0xFFFF);
    put16(b, (v >> 16) & 0xFFFF);
}
void put64(Buf& b, std::uint64_t v) {
    put32(b, v & 0xFFFFFFFF);
    put32(b, v >> 32);
}
void set32(Buf& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Buf deflate_raw(const Buf& in) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Buf out(deflateBound(&z, in.size()));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::uint32_t crc_of(const Buf& b) {
    return static_cast<std::uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size())));
}

struct Entry {
    Entry(std::string n, Buf c, std::uint16_t m = 0, std::uint8_t f = 0,
          std::optional<std::uint32_t> crc_ = {}, std::optional<std::uint32_t> usize_ = {})
        : name(std::move(n)), content(std::move(c)), method(m), flags(f), crc(crc_), usize(usize_) {
    }
    std::string name;
    Buf content;
    std::uint16_t method;
    std::uint8_t flags;
    // Overrides of what the central directory declares.
    std::optional<std::uint32_t> crc, usize;
};

struct Built {
    Buf bytes;
    std::size_t directory = 0, end_record = 0;
    std::vector<std::size_t> locals, entries;
};

Built build(const std::vector<Entry>& entries, std::string_view comment = {}) {
    Built r;
    Buf& b = r.bytes;
    std::vector<Buf> payloads;
    for (const Entry& e : entries) {
        payloads.push_back(e.method == 8 ? deflate_raw(e.content) : e.content);
        r.locals.push_back(b.size());
        put32(b, 0x04034b50);
        b.insert(b.end(), 22, 0);
        put16(b, e.name.size());
        put16(b, 0);
        b.insert(b.end(), e.name.begin(), e.name.end());
        b.insert(b.end(), payloads.back().begin(), payloads.back().end());
    }
    r.directory = b.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        r.entries.push_back(b.size());
        put32(b, 0x02014b50);
        put16(b, 20);
        put16(b, 20);
        put16(b, e.flags);
        put16(b, e.method);
        put32(b, 0);
        put32(b, e.crc.value_or(crc_of(e.content)));
        put32(b, payloads[i].size());
        put32(b, e.usize.value_or(static_cast<std::uint32_t>(e.content.size())));
        put16(b, e.name.size());
        put16(b, 0);
        put16(b, 0);
        b.insert(b.end(), 8, 0);
        put32(b, r.locals[i]);
        b.insert(b.end(), e.name.begin(), e.name.end());
    }
    r.end_record = b.size();
    put32(b, 0x06054b50);
    put32(b, 0);
    put16(b, entries.size());
    put16(b, entries.size());
    put32(b, r.end_record - r.directory);
    put32(b, r.directory);
    put16(b, comment.size());
    b.insert(b.end(), comment.begin(), comment.end());
    return r;
}

Result<ZipArchive> parse(Buf bytes, std::uint64_t cap = kDefaultMemberSizeCap) {
    return ZipArchive::parse(source_of(std::move(bytes)), "t.zip", "test-zip", cap);
}

std::string read_error(const Built& built, std::size_t member = 0) {
    auto zip = parse(built.bytes);
    if (!zip) return "open: " + message(zip.error());
    auto data = zip->read(zip->members().at(member));
    return data ? "ok" : message(data.error());
}

TEST(ZipOpen, TinyAndEmptyArchives) {
    auto empty = parse(build({}).bytes);
    ASSERT_TRUE(empty) << message(empty.error());
    EXPECT_TRUE(empty->members().empty());
    EXPECT_EQ(empty->file_length(), 22u);

    auto tiny = parse(Buf(21, 0));
    ASSERT_FALSE(tiny);
    EXPECT_EQ(message(tiny.error()),
              "test-zip: corrupt file: zip container: the file is shorter than an "
              "end-of-central-directory record");
}

TEST(ZipOpen, DamagedDirectoriesFailWithTheirTexts) {
    // Long names and a large first member leave room for the size checks to be reached.
    const Built two =
        build({{std::string(40, 'a'), Buf(500, 1)}, {std::string(40, 'b'), bytes_of("beta")}});
    struct Case {
        const char* what;
        std::function<void(Buf&)> damage;
        std::string text;
    };
    const std::string prefix = "test-zip: corrupt file: zip container: ";
    const std::size_t dir = two.directory, end = two.end_record, len = two.bytes.size();
    const std::vector<Case> cases = {
        {"no end record", [](Buf& b) { b[b.size() - 22] = 0; },
         "no end-of-central-directory record (the file is truncated)"},
        {"directory past the end",
         [&](Buf& b) { set32(b, end + 16, static_cast<std::uint32_t>(len)); },
         fmt::format(
             "central directory at {} (+{}) lies past the end of the {}-byte file (truncated)", len,
             end - dir, len)},
        {"more entries than the size holds",
         [&](Buf& b) {
             b[end + 10] = 10;
             set32(b, end + 12, 459);
             set32(b, end + 16, 0);
         },
         "10 members declared in a 459-byte central directory"},
        {"more entries than present", [&](Buf& b) { b[end + 10] = 3; },
         fmt::format("central directory entry at byte {} has no signature", end)},
        {"name past the directory", [&](Buf& b) { b[two.entries[1] + 28] = 200; },
         "central directory truncated"},
    };
    for (const Case& c : cases) {
        Buf bytes = two.bytes;
        c.damage(bytes);
        auto zip = parse(bytes);
        ASSERT_FALSE(zip) << c.what;
        EXPECT_EQ(message(zip.error()), prefix + c.text) << c.what;
    }
    // Entries beyond the declared count are never looked at.
    Buf one = two.bytes;
    one[end + 10] = 1;
    auto zip = parse(one);
    ASSERT_TRUE(zip);
    EXPECT_EQ(zip->members().size(), 1u);
}

TEST(ZipOpen, Zip64CountAboveTheLimitFails) {
    // A ZIP64 record declaring 1,000,001 entries in a large enough directory size.
    Buf b;
    const std::size_t record = b.size();
    put32(b, 0x06064b50);
    put64(b, 44);
    b.insert(b.end(), 4 + 8, 0);
    put64(b, 1'000'001);
    put64(b, 1'000'001);
    put64(b, 0);
    put64(b, 0);
    put32(b, 0x07064b50);
    put32(b, 0);
    put64(b, record);
    put32(b, 1);
    put32(b, 0x06054b50);
    b.insert(b.end(), 18, 0xFF);
    b[b.size() - 2] = 0;
    b[b.size() - 1] = 0;
    auto zip = parse(b);
    ASSERT_FALSE(zip);
    EXPECT_EQ(message(zip.error()),
              "test-zip: corrupt file: zip container: 1000001 members declared in a 0-byte central "
              "directory");
}

TEST(ZipOpen, SignatureInsideTheCommentWinsOnlyWhenAWholeRecordFits) {
    // Within the last 21 bytes the signature is never looked at.
    auto near = parse(build({{"x", bytes_of("x")}}, "ab PK\x05\x06 cd").bytes);
    ASSERT_TRUE(near);
    EXPECT_EQ(near->members().size(), 1u);
    // Further back, the later (comment) occurrence becomes the end record: an empty archive here.
    std::string comment = "PK\x05\x06";
    comment += std::string(30, '\0');
    auto far = parse(build({{"x", bytes_of("x")}}, comment).bytes);
    ASSERT_TRUE(far);
    EXPECT_TRUE(far->members().empty());
}

TEST(ZipOpen, InvalidUtf8NamesAndDirectoryEntries) {
    auto zip =
        parse(build({{"bad\xFF.txt", bytes_of("1")}, {"dir\\", {}}, {"", bytes_of("e")}}).bytes);
    ASSERT_TRUE(zip);
    ASSERT_EQ(zip->members().size(), 2u);
    EXPECT_EQ(zip->members()[0].name, "bad\xEF\xBF\xBD.txt");
    EXPECT_EQ(zip->members()[1].name, "");
}

TEST(ZipRead, DamagedMembersFailWithTheirTexts) {
    const std::string prefix = "test-zip: corrupt file: zip container: ";
    Buf text(1000, 'q');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<std::uint8_t>('a' + i % 26);

    EXPECT_EQ(read_error(build({{"s", text, 0, 0, std::nullopt, 999}})),
              prefix + "s: decoded to 1000 bytes, the directory says 999");
    EXPECT_EQ(read_error(build({{"d", text, 8, 0, std::nullopt, 999}})),
              prefix +
                  "d: deflate stream: Output size exceeded the specified limit (it decodes past "
                  "the declared size)");
    EXPECT_EQ(read_error(build({{"d", text, 8, 0, std::nullopt, 1001}})),
              prefix + "d: decoded to 1000 bytes, the directory says 1001");
    EXPECT_EQ(read_error(build({{"c", text, 8, 0, 0x1234}})),
              prefix + fmt::format("c: CRC-32 mismatch (stored 00001234, computed {:08x})",
                                   crc_of(text)));

    Built invalid = build({{"d", text, 8}});
    invalid.bytes[invalid.locals[0] + 30 + 1] = 0xFF; // the block type becomes reserved
    invalid.bytes[invalid.locals[0] + 30] = 0xFF;
    EXPECT_EQ(read_error(invalid), prefix + "d: deflate stream: Invalid input data");

    // A deflated member whose stream is cut: the directory says it is shorter than it is.
    Built cut = build({{"d", text, 8}});
    const std::uint32_t full = static_cast<std::uint32_t>(cut.entries[0] - cut.locals[0] - 31);
    set32(cut.bytes, cut.entries[0] + 20, full / 2);
    EXPECT_EQ(read_error(cut), prefix + "d: deflate stream: Truncated input stream");

    Built missing = build({{"m", text}});
    missing.bytes[missing.locals[0]] = 0;
    EXPECT_EQ(read_error(missing), prefix + "m: local header missing");

    Built past = build({{"p", text}});
    set32(past.bytes, past.entries[0] + 42, static_cast<std::uint32_t>(past.bytes.size() - 10));
    EXPECT_EQ(read_error(past), prefix + "p: local header past the end of the file");

    Built runs = build({{"r", text}});
    set32(runs.bytes, runs.entries[0] + 20, 100000);
    set32(runs.bytes, runs.entries[0] + 24, 100000);
    EXPECT_EQ(read_error(runs),
              prefix + "r: member data runs past the end of the file (truncated)");

    auto zip = parse(build({{"ok", text}}).bytes);
    ASSERT_TRUE(zip);
    auto outside = zip->read_at(zip->file_length() - 4, 5);
    ASSERT_FALSE(outside);
    EXPECT_EQ(message(outside.error()),
              prefix + fmt::format("5 bytes at {} lie past the end of the {}-byte file (truncated)",
                                   zip->file_length() - 4, zip->file_length()));
}

TEST(ZipRead, RefusedMembersAreUnsupportedWithHints) {
    auto zip = parse(build({{"secret", bytes_of("x"), 0, 1}, {"lzma", bytes_of("x"), 14}}).bytes);
    ASSERT_TRUE(zip);
    auto secret = zip->read(zip->members()[0]);
    ASSERT_FALSE(secret);
    EXPECT_EQ(message(secret.error()),
              "test-zip: unsupported feature: encrypted zip member `secret`");
    EXPECT_EQ(*secret.error().as<UnsupportedError>()->hint,
              "The member is encrypted; it cannot be read without the vendor's key.");
    auto method = zip->read(zip->members()[1]);
    ASSERT_FALSE(method);
    EXPECT_EQ(message(method.error()),
              "test-zip: unsupported feature: zip compression method 14 (member `lzma`)");
    auto prefix = zip->read_prefix(zip->members()[0], 10);
    ASSERT_FALSE(prefix);
    EXPECT_EQ(message(prefix.error()),
              "test-zip: corrupt file: zip container: secret: encrypted member");
}

TEST(ZipRead, MemberSizeCapIsChosenAtOpening) {
    const Buf mib(1 << 20, 7);
    Buf over = mib;
    over.push_back(7);
    const Built built = build({{"exact", mib, 8}, {"over", over, 8}});
    // With a 1 MiB cap a member of exactly 1 MiB is read; one byte more is refused.
    auto small = parse(built.bytes, 1 << 20);
    ASSERT_TRUE(small);
    EXPECT_TRUE(small->read(small->members()[0]));
    auto refused = small->read(small->members()[1]);
    ASSERT_FALSE(refused);
    EXPECT_EQ(message(refused.error()),
              "test-zip: unsupported feature: a 1 MiB zip member (`over`)");
    EXPECT_EQ(*refused.error().as<UnsupportedError>()->hint,
              "Members larger than 1 MiB are not read into memory.");
    // The default cap is 512 MiB, and a claim above it is refused before anything is read.
    auto standard = parse(built.bytes);
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->member_size_cap(), kDefaultMemberSizeCap);
    EXPECT_TRUE(standard->read(standard->members()[1]));
    Built huge = build({{"huge", bytes_of("tiny"), 8, 0, std::nullopt, (512u << 20) + 1}});
    EXPECT_EQ(read_error(huge), "test-zip: unsupported feature: a 512 MiB zip member (`huge`)");
}

TEST(ZipRead, TinyStreamClaimingAHugeSizeAllocatesByItsStream) {
    // 400 MiB declared for a few bytes of deflate: the stream ends early and the read fails on
    // the length, after a buffer sized by what those bytes could produce.
    Built claim = build({{"claim", bytes_of("abc"), 8, 0, std::nullopt, 400u << 20}});
    EXPECT_EQ(
        read_error(claim),
        "test-zip: corrupt file: zip container: claim: decoded to 3 bytes, the directory says "
        "419430400");
}

TEST(ZipRead, PrefixOfAMemberIsItsStartWithoutChecks) {
    Buf noise(200000);
    std::uint32_t x = 12345;
    for (auto& b : noise) {
        x = x * 1664525 + 1013904223;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    auto zip = parse(build({{"d", noise, 8, 0, 1}, {"s", noise, 0, 0, 1}}).bytes);
    ASSERT_TRUE(zip);
    for (const ZipMember& m : zip->members()) {
        auto head = zip->read_prefix(m, 1000);
        ASSERT_TRUE(head) << message(head.error());
        ASSERT_EQ(head->size(), 1000u);
        EXPECT_EQ(std::memcmp(head->data(), noise.data(), 1000), 0);
        auto all = zip->read_prefix(m, 1 << 30);
        ASSERT_TRUE(all);
        EXPECT_EQ(all->size(), noise.size());
    }
}

// A source whose reads fail after its length is known.
class BrokenSource final : public Source {
public:
    std::string describe() const override { return "BrokenSource"; }
    IoResult<std::uint64_t> len() const override { return 100; }
    IoResult<std::size_t> read_at(std::uint64_t, std::span<std::uint8_t>) const override {
        return io_fail(IoError::with_message(IoErrorKind::Other, "device gone"));
    }
    std::string name() const override { return "source-name"; }
};

TEST(ZipOpen, ThroughAFileSystemAndIoErrorsNameTheArchive) {
    const MemFs fs({{"pkg.zip", source_of(build({{"x", bytes_of("x")}}).bytes, "source-name")}});
    auto zip = ZipArchive::open(fs, "pkg.zip", "test-zip");
    ASSERT_TRUE(zip) << message(zip.error());
    EXPECT_EQ(zip->name(), "pkg.zip");
    auto missing = ZipArchive::open(fs, "other.zip", "test-zip");
    ASSERT_FALSE(missing);
    EXPECT_EQ(message(missing.error()), "I/O error on other.zip: other.zip was not provided");
    auto broken = ZipArchive::parse(std::make_shared<BrokenSource>(), "pkg.zip", "test-zip");
    ASSERT_FALSE(broken);
    EXPECT_EQ(message(broken.error()), "I/O error on pkg.zip: device gone");
}

TEST(ZipNames, NormaliseAndDecodeText) {
    EXPECT_EQ(normalize_name("Data\\Run1.XML"), "data/run1.xml");
    EXPECT_EQ(normalize_name("\xC3\x84/Z"), "\xC3\x84/z");
    const Buf with_bom = {0xEF, 0xBB, 0xBF, 'h', 'i', 0xFF, 'x', 0xE2, 0x82};
    EXPECT_EQ(decode_text(with_bom), "hi\xEF\xBF\xBDx\xEF\xBF\xBD");
}

} // namespace
} // namespace tarnwhistle::core::zip

namespace tarnwhistle::core::zip {
namespace {

// Damaged archives never crash or read out of bounds (run under the sanitizers in CI): every
// mutated archive either opens or fails, and every member either reads or fails.
TEST(ZipRobustness, MutatedArchivesFailCleanly) {
    Buf text(3000);
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<std::uint8_t>("abcde\n"[i % 6]);
    const Built good = build({{"d.txt", text, 8}, {"s.bin", Buf(700, 9)}, {"e", {}, 8}}, "comment");
    std::uint32_t x = 2463534242u;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (int round = 0; round < 2000; ++round) {
        Buf bytes = good.bytes;
        const int flips = 1 + static_cast<int>(next() % 4);
        for (int f = 0; f < flips; ++f)
            bytes[next() % bytes.size()] = static_cast<std::uint8_t>(next());
        if (next() % 8 == 0) bytes.resize(next() % bytes.size());
        auto zip = parse(bytes);
        if (!zip) continue;
        for (const ZipMember& m : zip->members()) {
            (void)zip->read(m);
            (void)zip->read_prefix(m, 100);
        }
    }
}

} // namespace
} // namespace tarnwhistle::core::zip
