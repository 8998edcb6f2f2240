#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/source/callback_source.hpp"
#include "core/source/gzip_source.hpp"
#include "core/source/mem_source.hpp"

namespace tarnwhistle::core {
namespace {

using Buffer = std::vector<std::uint8_t>;

struct MemberOptions {
    int level = 6;
    int mem_level = 8;           // 1 gives tiny deflate blocks that end mid-byte
    std::size_t flush_every = 0; // feed the input in pieces of this size, each ended by `flush`
    int flush = Z_FULL_FLUSH;
    std::optional<std::string> name;
    std::optional<std::string> comment;
    std::string extra;
    bool header_crc = false;
};

MemberOptions with_level(int level, int mem_level = 8) {
    MemberOptions o;
    o.level = level;
    o.mem_level = mem_level;
    return o;
}

void put_u32(Buffer& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Buffer raw_deflate(std::span<const std::uint8_t> data, const MemberOptions& o) {
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, o.level, Z_DEFLATED, -15, o.mem_level, Z_DEFAULT_STRATEGY), Z_OK);
    Buffer out(deflateBound(&s, data.size()) + 1024 + data.size() / 100);
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    const std::size_t piece = o.flush_every ? o.flush_every : std::max<std::size_t>(data.size(), 1);
    for (std::size_t at = 0;; at += piece) {
        const bool last = at + piece >= data.size();
        const std::size_t n = last ? data.size() - std::min(at, data.size()) : piece;
        s.next_in = const_cast<Bytef*>(data.data() + std::min(at, data.size()));
        s.avail_in = static_cast<uInt>(n);
        const int status = deflate(&s, last ? Z_FINISH : o.flush);
        EXPECT_TRUE(status == Z_OK || status == Z_STREAM_END);
        EXPECT_EQ(s.avail_in, 0u);
        if (last) break;
    }
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

Buffer gzip_member(std::span<const std::uint8_t> data, const MemberOptions& o = {}) {
    Buffer out{0x1F, 0x8B, 8, 0};
    put_u32(out, 1'700'000'000);
    out.push_back(0);
    out.push_back(3);
    if (!o.extra.empty()) {
        out[3] |= 0x04;
        out.push_back(static_cast<std::uint8_t>(o.extra.size()));
        out.push_back(static_cast<std::uint8_t>(o.extra.size() >> 8));
        out.insert(out.end(), o.extra.begin(), o.extra.end());
    }
    for (const auto& [text, flag] : {std::pair{o.name, 0x08}, std::pair{o.comment, 0x10}}) {
        if (!text) continue;
        out[3] |= static_cast<std::uint8_t>(flag);
        out.insert(out.end(), text->begin(), text->end());
        out.push_back(0);
    }
    if (o.header_crc) {
        out[3] |= 0x02;
        const auto crc = crc32(0, out.data(), static_cast<uInt>(out.size()));
        out.push_back(static_cast<std::uint8_t>(crc));
        out.push_back(static_cast<std::uint8_t>(crc >> 8));
    }
    const Buffer body = raw_deflate(data, o);
    out.insert(out.end(), body.begin(), body.end());
    put_u32(out, static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))));
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    return out;
}

Buffer text(std::size_t n, std::uint32_t seed) {
    static const char* words[] = {"scan ",  "spectrum ",  "mass ",      "42.5 ",  "<peak mz=\"",
                                  "\"/>\n", "intensity ", "retention ", "0.001 ", "sample-7 "};
    std::mt19937 rng(seed);
    Buffer out;
    out.reserve(n + 16);
    while (out.size() < n) {
        const char* w = words[rng() % 10];
        out.insert(out.end(), w, w + std::strlen(w));
        if (rng() % 7 == 0) out.push_back(static_cast<std::uint8_t>('0' + rng() % 10));
    }
    out.resize(n);
    return out;
}

Buffer noise(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Buffer out(n);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(rng());
    return out;
}

void append(Buffer& to, const Buffer& from) {
    to.insert(to.end(), from.begin(), from.end());
}

SourcePtr mem(const Buffer& bytes) {
    return MemSource::from_bytes("file.gz", *Bytes::copy_of(bytes));
}

std::shared_ptr<GzipSource> open_ok(const Buffer& file, const gzip::ScanLimits& limits = {}) {
    auto opened = gzip::open_gzip(mem(file), "file.gz", "gzip", limits);
    EXPECT_TRUE(opened) << (opened ? "" : error::display_error(opened.error()));
    return opened ? *opened : nullptr;
}

std::string open_error(const Buffer& file) {
    auto opened = gzip::open_gzip(mem(file), "file.gz", "gzip");
    return opened ? "opened" : error::display_error(opened.error());
}

// Reads [offset, offset + n) and compares with the expected content.
::testing::AssertionResult reads_match(const Source& source, const Buffer& expected,
                                       std::uint64_t offset, std::size_t n) {
    Buffer got(n);
    if (auto ok = source.read_exact_at(offset, got); !ok)
        return ::testing::AssertionFailure()
               << "read at " << offset << " failed: " << ok.error().text();
    if (!std::equal(got.begin(), got.end(), expected.begin() + static_cast<std::ptrdiff_t>(offset)))
        return ::testing::AssertionFailure() << "wrong bytes at " << offset << " (+" << n << ")";
    return ::testing::AssertionSuccess();
}

// A member whose deflate data turn invalid right after a full flush at 50,000 bytes: the block
// that follows the flush marker (00 00 FF FF) gets the reserved block type. Answers the file and
// the offset of the damaged byte.
struct Damaged {
    Buffer file;
    std::size_t good_bytes;
    std::size_t bad_offset = 0;
};
Damaged damaged_after_flush(const Buffer& plain) {
    MemberOptions o;
    o.flush_every = 50'000;
    Damaged d{gzip_member(plain, o), 50'000};
    const std::uint8_t marker[] = {0x00, 0x00, 0xFF, 0xFF};
    const auto at = std::search(d.file.begin() + 10, d.file.end(), marker, marker + 4);
    EXPECT_NE(at, d.file.end());
    d.bad_offset = static_cast<std::size_t>(at - d.file.begin()) + 4;
    d.file[d.bad_offset] = 0x07; // final block of the reserved type 3
    return d;
}

// Three members of different shapes: tiny blocks that end mid-byte, stored blocks of noise, and
// full flushes every 100,000 bytes.
struct MultiMember {
    Buffer plain;
    Buffer file;
    std::vector<std::uint64_t> member_ends;
    MultiMember() {
        const Buffer a = text(2'500'000, 1), b = noise(1'000'000, 2), c = text(2'600'000, 3);
        MemberOptions tiny_blocks;
        tiny_blocks.mem_level = 1;
        tiny_blocks.name = "run.mzML";
        MemberOptions flushed;
        flushed.level = 9;
        flushed.flush_every = 100'000;
        for (const auto& [part, options] :
             {std::pair{&a, tiny_blocks}, std::pair{&b, MemberOptions{}}, std::pair{&c, flushed}}) {
            append(plain, *part);
            append(file, gzip_member(*part, options));
            member_ends.push_back(plain.size());
        }
    }
};

const MultiMember& multi() {
    static const MultiMember m;
    return m;
}

TEST(GzipSource, RandomReadsEqualTheFullDecompression) {
    const auto& m = multi();
    for (const gzip::ScanLimits limits :
         {gzip::ScanLimits{}, gzip::ScanLimits{65'536, 16, 65'536}}) {
        const auto gz = open_ok(m.file, limits);
        ASSERT_TRUE(gz);
        const auto& s = gz->summary();
        EXPECT_EQ(s.members, 3u);
        EXPECT_EQ(s.decompressed_len, m.plain.size());
        EXPECT_EQ(s.compressed_len, m.file.size());
        EXPECT_FALSE(s.problem);
        EXPECT_EQ(s.header.name, "run.mzML");
        EXPECT_EQ(s.header.mtime, 1'700'000'000u);
        EXPECT_FALSE(gzip::problem_finding(s));
        EXPECT_EQ(*gz->len(), m.plain.size());
        EXPECT_FALSE(gz->path());

        std::mt19937_64 rng(limits.start_spacing);
        for (int i = 0; i < 250; ++i) {
            const std::uint64_t offset = rng() % m.plain.size();
            const std::size_t n =
                std::min<std::uint64_t>(1 + rng() % 300'000, m.plain.size() - offset);
            ASSERT_TRUE(reads_match(*gz, m.plain, offset, n));
        }
        for (const std::uint64_t end : m.member_ends) // across each member boundary, no gap
            ASSERT_TRUE(reads_match(*gz, m.plain,
                                    std::min<std::uint64_t>(end, m.plain.size()) - 1000,
                                    std::min<std::uint64_t>(2000, m.plain.size() - (end - 1000))));
        const auto all = gz->read_bytes(0, UINT64_MAX);
        ASSERT_TRUE(all);
        EXPECT_TRUE(
            std::equal(all->span().begin(), all->span().end(), m.plain.begin(), m.plain.end()));
    }
}

TEST(GzipSource, CheckpointsAreOrderedThinnedAndResumeMidByte) {
    const auto& m = multi();
    const auto gz = open_ok(m.file, {32'768, 16, 65'536});
    ASSERT_TRUE(gz);
    const auto list = gz->checkpoint_list();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].decompressed_offset, 0u);
    EXPECT_EQ(list[0].kind, gzip::CheckpointKind::MemberStart);
    EXPECT_EQ(gz->summary().checkpoints, list.size());
    std::size_t blocks = 0, starts = 0, mid_byte = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) {
            EXPECT_LE(list[i - 1].decompressed_offset, list[i].decompressed_offset);
        }
        EXPECT_LE(list[i].window.size(), 32'768u);
        if (list[i].kind == gzip::CheckpointKind::MemberStart) {
            ++starts;
            EXPECT_TRUE(list[i].window.empty());
        } else {
            ++blocks;
            EXPECT_LT(list[i].bit_count, 8);
            if (list[i].bit_count > 0) ++mid_byte;
        }
    }
    EXPECT_EQ(starts, 3u); // member starts stay
    EXPECT_LE(blocks, 16u);
    EXPECT_GT(blocks, 4u);
    EXPECT_GT(mid_byte, 0u);
    // A read at each checkpoint resumes from it.
    for (const auto& c : list)
        ASSERT_TRUE(
            reads_match(*gz, m.plain, c.decompressed_offset,
                        std::min<std::uint64_t>(5000, m.plain.size() - c.decompressed_offset)));
}

TEST(GzipSource, CursorsContinueServeFromTheRingAndRestartFarAhead) {
    // 14 MiB of text in one member: checkpoints every 1 MiB of output.
    const Buffer plain = text(14 << 20, 9);
    const auto gz = open_ok(gzip_member(plain, with_level(1)));
    ASSERT_TRUE(gz);
    ASSERT_GE(gz->checkpoint_list().size(), 10u);

    ASSERT_TRUE(reads_match(*gz, plain, 0, 50'000));
    EXPECT_EQ(gz->cursor_starts(), 1u);
    ASSERT_TRUE(reads_match(*gz, plain, 50'000, 70'000)); // continues where the last read ended
    ASSERT_TRUE(reads_match(*gz, plain, 119'900, 1'000)); // 100 bytes back: from the ring
    EXPECT_EQ(gz->cursor_starts(), 1u);
    EXPECT_EQ(gz->cursor_count(), 1u);

    ASSERT_TRUE(reads_match(*gz, plain, 10 << 20, 1'000)); // far ahead: a new cursor
    EXPECT_EQ(gz->cursor_starts(), 2u);
    EXPECT_EQ(gz->cursor_count(), 2u);
    // Within the ring behind the newest cursor: no restart.
    ASSERT_TRUE(reads_match(*gz, plain, (10 << 20) - 500, 400));
    EXPECT_EQ(gz->cursor_starts(), 2u);

    // A read at the end gives 0; one crossing it is cut there.
    std::uint8_t b[100];
    EXPECT_EQ(*gz->read_at(plain.size(), b), 0u);
    std::size_t got = 0;
    while (got < 10) {
        const auto n = gz->read_at(plain.size() - 10 + got, std::span(b).subspan(got));
        ASSERT_TRUE(n);
        ASSERT_GT(*n, 0u);
        got += *n;
    }
    EXPECT_EQ(*gz->read_at(plain.size() - 10, b), 10u);
}

TEST(GzipSource, FiveReadersShareFourCursorsLeastRecentlyUsedFirst) {
    const Buffer plain = text(16 << 20, 4);
    const auto gz = open_ok(gzip_member(plain, with_level(1)));
    ASSERT_TRUE(gz);
    const std::uint64_t region[5] = {0, 3 << 20, 6 << 20, 9 << 20, 12 << 20};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(reads_match(*gz, plain, region[i] + 10, 1'000));
    EXPECT_EQ(gz->cursor_starts(), 4u);
    ASSERT_TRUE(reads_match(*gz, plain, region[0] + 1'010, 1'000)); // renews reader 0
    EXPECT_EQ(gz->cursor_starts(), 4u);
    ASSERT_TRUE(reads_match(*gz, plain, region[4] + 10, 1'000)); // replaces reader 1's cursor
    EXPECT_EQ(gz->cursor_starts(), 5u);
    EXPECT_EQ(gz->cursor_count(), 4u);
    ASSERT_TRUE(reads_match(*gz, plain, region[0] + 2'010, 1'000));
    ASSERT_TRUE(reads_match(*gz, plain, region[2] + 1'010, 1'000));
    EXPECT_EQ(gz->cursor_starts(), 5u);
    ASSERT_TRUE(reads_match(*gz, plain, region[1] + 1'010, 1'000));
    EXPECT_EQ(gz->cursor_starts(), 6u);
}

TEST(GzipSource, ConcurrentReadersGetTheRightBytes) {
    const auto& m = multi();
    const auto gz = open_ok(m.file);
    ASSERT_TRUE(gz);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            std::mt19937_64 rng(100 + t);
            for (int i = 0; i < 20; ++i) {
                const std::uint64_t offset = rng() % (m.plain.size() - 40'000);
                if (!reads_match(*gz, m.plain, offset, 40'000)) ++wrong;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(GzipSource, MemberStartsStayButTheirNumberIsBounded) {
    // 5,000 members all keep their start.
    Buffer plain, file;
    std::vector<Buffer> variants;
    for (int v = 0; v < 256; ++v) {
        variants.push_back(Buffer(1 + v % 5, static_cast<std::uint8_t>(v)));
        variants.back().push_back(static_cast<std::uint8_t>(v ^ 0x5A));
    }
    std::vector<Buffer> members;
    for (const auto& v : variants)
        members.push_back(gzip_member(v, with_level(1, 1)));
    auto build = [&](std::size_t count) {
        plain.clear();
        file.clear();
        for (std::size_t i = 0; i < count; ++i) {
            append(plain, variants[(i * 7) % 256]);
            append(file, members[(i * 7) % 256]);
        }
    };
    build(5'000);
    auto gz = open_ok(file);
    ASSERT_TRUE(gz);
    EXPECT_EQ(gz->summary().members, 5'000u);
    EXPECT_EQ(gz->checkpoint_list().size(), 5'000u);

    // 150,000 members: the list stays within the bound and reads still match.
    build(150'000);
    gz = open_ok(file);
    ASSERT_TRUE(gz);
    EXPECT_EQ(gz->summary().members, 150'000u);
    EXPECT_LE(gz->checkpoint_list().size(), 65'536u);
    EXPECT_GT(gz->checkpoint_list().size(), 30'000u);
    std::mt19937_64 rng(5);
    for (int i = 0; i < 200; ++i) {
        const std::uint64_t offset = rng() % plain.size();
        ASSERT_TRUE(
            reads_match(*gz, plain, offset, std::min<std::uint64_t>(3'000, plain.size() - offset)));
    }

    // With a small bound the same file keeps only every 2^k-th member start, evenly.
    gz = open_ok(file, {1'048'576, 1'024, 64});
    ASSERT_TRUE(gz);
    EXPECT_LE(gz->checkpoint_list().size(), 64u);
    EXPECT_GE(gz->checkpoint_list().size(), 32u);
    ASSERT_TRUE(reads_match(*gz, plain, plain.size() - 5'000, 5'000));
    ASSERT_TRUE(reads_match(*gz, plain, 0, plain.size()));
}

TEST(GzipSource, AHugeStreamKeepsAtMostTheCheckpointLimit) {
    // 1,200 MiB of zeros built from one independently compressed 1 MiB piece repeated, so the
    // test stays cheap; the scan passes 1,024 checkpoints at 1 MiB spacing and thins once.
    const Buffer zeros(1 << 20, 0);
    z_stream s{};
    ASSERT_EQ(deflateInit2(&s, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Buffer chunk(1 << 16);
    s.next_in = const_cast<Bytef*>(zeros.data());
    s.avail_in = static_cast<uInt>(zeros.size());
    s.next_out = chunk.data();
    s.avail_out = static_cast<uInt>(chunk.size());
    ASSERT_EQ(deflate(&s, Z_FULL_FLUSH), Z_OK);
    chunk.resize(s.total_out);
    deflateEnd(&s);

    constexpr std::uint32_t kPieces = 1'200;
    Buffer file{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
    uLong crc = crc32(0, Z_NULL, 0);
    for (std::uint32_t i = 0; i < kPieces; ++i) {
        append(file, chunk);
        crc = crc32(crc, zeros.data(), static_cast<uInt>(zeros.size()));
    }
    file.push_back(0x03); // a final, empty fixed-Huffman block
    file.push_back(0x00);
    put_u32(file, static_cast<std::uint32_t>(crc));
    put_u32(file, static_cast<std::uint32_t>(std::uint64_t{kPieces} << 20));

    const auto gz = open_ok(file);
    ASSERT_TRUE(gz);
    EXPECT_FALSE(gz->summary().problem);
    EXPECT_EQ(gz->summary().decompressed_len, std::uint64_t{kPieces} << 20);
    const auto list = gz->checkpoint_list();
    EXPECT_LE(list.size(), 1'025u);
    EXPECT_GT(list.size(), 500u);
    std::uint64_t window_bytes = 0;
    for (const auto& c : list)
        window_bytes += c.window.size();
    EXPECT_LE(window_bytes, 1'024u * 32'768u);
    Buffer got(4096, 0xFF);
    ASSERT_TRUE(gz->read_exact_at((std::uint64_t{kPieces} << 20) - 4096, got));
    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](std::uint8_t b) { return b == 0; }));
    ASSERT_TRUE(gz->read_exact_at(std::uint64_t{600} << 20, got));
}

TEST(GzipOpen, RefusesFilesWithoutAReadableMember) {
    EXPECT_EQ(open_error({}), "gzip: corrupt file: not a readable gzip file: the file is empty");
    EXPECT_EQ(open_error({0x1F}), "gzip: corrupt file: not a readable gzip file: the file ends "
                                  "inside a gzip header (truncated)");
    Buffer flags = gzip_member(text(100, 1));
    flags[3] = 0x20;
    EXPECT_EQ(
        open_error(flags),
        "gzip: corrupt file: not a readable gzip file: gzip header flags 0x20 set reserved bits");
    Buffer method = gzip_member(text(100, 1));
    method[2] = 9;
    EXPECT_EQ(open_error(method),
              "gzip: corrupt file: not a readable gzip file: gzip compression method 9 "
              "(only 8, deflate, exists)");
    EXPECT_EQ(open_error(text(100, 1)),
              "gzip: corrupt file: not a readable gzip file: not a gzip member "
              "(no 1F 8B signature)");
    const auto gone = gzip::open_gzip(
        std::make_shared<CallbackSource>(
            "remote.gz",
            std::make_shared<const CallbackSource::ReadFn>(
                [](std::uint64_t, std::span<std::uint8_t>) -> IoResult<std::size_t> {
                    return io_fail(IoError::from_os(EIO));
                }),
            100),
        "remote.gz", "gzip");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().as<IoFailure>()->path, "remote.gz");
}

struct DamageCase {
    const char* label;
    std::function<void(Buffer&)> damage;
    std::string problem_start;
    const char* finding_code;
};

TEST(GzipOpen, DamageAfterTheFirstMemberKeepsThePrefixReadableAndSaysSo) {
    const Buffer first = text(300'000, 7), second = text(200'000, 8);
    Buffer both = gzip_member(first);
    const std::size_t first_len = both.size();
    append(both, gzip_member(second, with_level(6, 1)));
    Buffer plain = first;
    append(plain, second);

    for (const auto& c : std::vector<DamageCase>{
             {"truncated in deflate data", [&](Buffer& f) { f.resize(first_len + 5'000); },
              "the file ends inside compressed data (truncated after ", "gzip_truncated"},
             {"truncated in the trailer", [&](Buffer& f) { f.resize(f.size() - 3); },
              "the file ends inside the gzip trailer of member 2 (truncated)", "gzip_truncated"},
             {"truncated in a header", [&](Buffer& f) { f.resize(first_len + 5); },
              "the file ends inside a gzip header (truncated)", "gzip_truncated"},
             {"CRC-32 damaged", [&](Buffer& f) { f[first_len - 8] ^= 0xFF; },
              "CRC-32 mismatch in gzip member 1 (recorded ", "gzip_damaged"},
             {"length damaged", [&](Buffer& f) { f[first_len - 4] ^= 0x01; },
              "gzip member 1 length mismatch (recorded ", "gzip_damaged"},
             {"deflate data scrambled",
              [&](Buffer& f) { std::fill_n(f.begin() + first_len + 4'000, 64, 0xFF); }, "",
              "gzip_damaged"},
         }) {
        SCOPED_TRACE(c.label);
        Buffer file = both;
        c.damage(file);
        const auto gz = open_ok(file);
        ASSERT_TRUE(gz);
        const auto& s = gz->summary();
        ASSERT_TRUE(s.problem);
        EXPECT_EQ(s.problem->rfind(c.problem_start, 0), 0u) << *s.problem;
        const auto finding = gzip::problem_finding(s);
        ASSERT_TRUE(finding);
        EXPECT_EQ(finding->severity, Severity::Error);
        EXPECT_EQ(finding->code, c.finding_code);
        EXPECT_EQ(finding->message, *s.problem);
        // Everything counted as decompressed can be read, and what lies before the damage is right.
        EXPECT_LE(s.decompressed_len, plain.size());
        Buffer all(s.decompressed_len);
        ASSERT_TRUE(gz->read_exact_at(0, all));
        EXPECT_TRUE(std::equal(all.begin(),
                               all.begin() + static_cast<std::ptrdiff_t>(
                                                 std::min<std::size_t>(all.size(), first.size())),
                               plain.begin()));
    }
    // The texts that carry numbers, exactly.
    Buffer crc = both;
    crc[first_len - 8] ^= 0xFF;
    const std::uint32_t real =
        static_cast<std::uint32_t>(crc32(0, first.data(), static_cast<uInt>(first.size())));
    EXPECT_EQ(
        *open_ok(crc)->summary().problem,
        fmt::format(
            "CRC-32 mismatch in gzip member 1 (recorded {:08x}, data {:08x}): the data is damaged",
            real ^ 0xFF, real));
    Buffer length = both;
    length[first_len - 4] ^= 0x01;
    EXPECT_EQ(*open_ok(length)->summary().problem,
              fmt::format("gzip member 1 length mismatch (recorded {} mod 2^32, decoded {})",
                          first.size() ^ 1, first.size()));
    Buffer cut = both;
    cut.resize(first_len + 5'000);
    const auto truncated = open_ok(cut);
    EXPECT_EQ(
        *truncated->summary().problem,
        fmt::format("the file ends inside compressed data (truncated after {} decompressed bytes)",
                    truncated->summary().decompressed_len));
    EXPECT_GT(truncated->summary().decompressed_len, first.size());
    EXPECT_EQ(truncated->summary().members, 2u);
}

TEST(GzipOpen, InvalidDeflateDataNamesWhereAndHowMuchIsReadable) {
    const Buffer plain = text(120'000, 12);
    const auto d = damaged_after_flush(plain);
    const auto gz = open_ok(d.file);
    ASSERT_TRUE(gz);
    EXPECT_EQ(*gz->summary().problem,
              fmt::format("damaged deflate data near compressed byte {} (Failed); the first 50000 "
                          "decompressed bytes are readable",
                          d.bad_offset + 1));
    EXPECT_EQ(gz->summary().decompressed_len, 50'000u);
    EXPECT_TRUE(reads_match(*gz, plain, 0, 50'000));
    EXPECT_EQ(gzip::problem_finding(gz->summary())->code, "gzip_damaged");
}

TEST(GzipOpen, ZeroPaddingEndsQuietlyAndOtherTrailingBytesAreReported) {
    const Buffer plain = text(10'000, 3);
    Buffer padded = gzip_member(plain);
    padded.resize(padded.size() + 100, 0);
    const auto quiet = open_ok(padded);
    ASSERT_TRUE(quiet);
    EXPECT_FALSE(quiet->summary().problem);
    EXPECT_EQ(quiet->summary().decompressed_len, plain.size());

    Buffer junk = gzip_member(plain);
    const std::string words(100, 'x');
    junk.insert(junk.end(), words.begin(), words.end());
    const auto noisy = open_ok(junk);
    ASSERT_TRUE(noisy);
    EXPECT_EQ(*noisy->summary().problem,
              "100 bytes after gzip member 1 are not gzip data and were ignored "
              "(not a gzip member (no 1F 8B signature))");
    const auto finding = gzip::problem_finding(noisy->summary());
    ASSERT_TRUE(finding);
    EXPECT_EQ(finding->severity, Severity::Warning);
    EXPECT_EQ(finding->code, "gzip_trailing_data");
    EXPECT_TRUE(reads_match(*noisy, plain, 0, plain.size()));
}

TEST(GzipHeader, ParsesOptionalFieldsAndTellsTruncation) {
    MemberOptions o;
    o.name = "run\xff.raw";
    o.comment = "note";
    o.extra = std::string("XY\x02\x00"
                          "ab",
                          6);
    o.header_crc = true;
    const Buffer member = gzip_member(text(10, 1), o);
    const auto parsed = gzip::parse_member_header(member);
    const auto* h = std::get_if<gzip::GzipHeader>(&parsed);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->len, 10u + 2 + 6 + 9 + 5 + 2);
    EXPECT_EQ(h->name, "run\xEF\xBF\xBD.raw");
    EXPECT_EQ(h->comment, "note");
    EXPECT_EQ(h->mtime, 1'700'000'000u);
    for (std::size_t cut = 0; cut < h->len; ++cut)
        EXPECT_TRUE(std::holds_alternative<gzip::HeaderTruncated>(
            gzip::parse_member_header(std::span(member).first(cut))))
            << cut;
    const auto gz = open_ok(member);
    ASSERT_TRUE(gz);
    EXPECT_EQ(gz->summary().header.comment, "note");
    EXPECT_NE(gz->describe().find("GzipSummary"), std::string::npos);
}

TEST(GzipDecompressAll, InflatesTheHeadUpToTheCap) {
    const Buffer small = text(1'000, 1), large = text(100'000, 2);
    const auto whole = source::gzip_decompress_all(gzip_member(small), 4'096);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(std::equal(whole->span().begin(), whole->span().end(), small.begin(), small.end()));

    const auto head = source::gzip_decompress_all(gzip_member(large), 4'096);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->size(), 4'096u);
    EXPECT_TRUE(std::equal(head->span().begin(), head->span().end(), large.begin()));

    // Only the first 2,000 compressed bytes are at hand: what they decode to.
    const Buffer member = gzip_member(large);
    const auto partial = source::gzip_decompress_all(std::span(member).first(2'000), 1 << 20);
    ASSERT_TRUE(partial);
    EXPECT_GT(partial->size(), 0u);
    EXPECT_TRUE(std::equal(partial->span().begin(), partial->span().end(), large.begin()));

    const auto damaged = damaged_after_flush(large);
    const auto before_damage = source::gzip_decompress_all(damaged.file, 1 << 20);
    ASSERT_TRUE(before_damage);
    EXPECT_EQ(before_damage->size(), damaged.good_bytes);
    EXPECT_TRUE(
        std::equal(before_damage->span().begin(), before_damage->span().end(), large.begin()));

    EXPECT_FALSE(source::gzip_decompress_all(small, 4'096));
    EXPECT_FALSE(source::gzip_decompress_all(std::span(member).first(5), 4'096));
    EXPECT_EQ(source::gzip_decompress_all(gzip_member(small), 0)->size(), 0u);
}

TEST(GzipSource, ReadFailuresOfTheCompressedSourceReachTheCaller) {
    const Buffer plain = text(3 << 20, 6);
    const Buffer file = gzip_member(plain);
    auto failing = std::make_shared<std::atomic<bool>>(false);
    auto fn = std::make_shared<const CallbackSource::ReadFn>(
        [file, failing](std::uint64_t offset,
                        std::span<std::uint8_t> buf) -> IoResult<std::size_t> {
            if (*failing) return io_fail(IoError::from_os(EIO));
            const std::size_t n = std::min<std::uint64_t>(buf.size(), file.size() - offset);
            std::memcpy(buf.data(), file.data() + offset, n);
            return n;
        });
    const auto gz = gzip::open_gzip(std::make_shared<CallbackSource>("host.gz", fn, file.size()),
                                    "host.gz", "gzip");
    ASSERT_TRUE(gz);
    *failing = true;
    Buffer buf(1000);
    const auto read = (*gz)->read_exact_at(2 << 20, buf);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().os_error, EIO);
    *failing = false;
    EXPECT_TRUE(reads_match(**gz, plain, 2 << 20, 1000));
}

} // namespace
} // namespace tarnwhistle::core
