#include <atomic>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/source/cached_source.hpp"
#include "core/source/callback_source.hpp"
#include "core/source/local_fs.hpp"
#include "core/source/mem_source.hpp"
#include "core/source/temp_dir_for_tests.hpp"

namespace tarnwhistle::core {
namespace {

std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>((i * 131 + i / 251) & 0xFF);
    return v;
}

std::shared_ptr<MemSource> mem(const std::vector<std::uint8_t>& data, std::string name = "mem") {
    return MemSource::from_bytes(std::move(name), *Bytes::copy_of(data));
}

std::shared_ptr<const CallbackSource::ReadFn> reader_over(std::vector<std::uint8_t> data) {
    return std::make_shared<const CallbackSource::ReadFn>(
        [data = std::move(data)](std::uint64_t offset,
                                 std::span<std::uint8_t> buf) -> IoResult<std::size_t> {
            if (offset >= data.size()) return 0;
            const std::size_t n = std::min<std::uint64_t>(buf.size(), data.size() - offset);
            std::memcpy(buf.data(), data.data() + offset, n);
            return n;
        });
}

// Every implementation answers the end of its data the same way.
TEST(Sources, EndOfDataRulesHoldForEveryImplementation) {
    const auto data = pattern(200'000);
    testing::TempDir dir;
    const std::string file = dir.write("data.bin", std::string(data.begin(), data.end()));
    const auto local = LocalFs::shared()->open(file);
    ASSERT_TRUE(local);
    const std::vector<std::pair<std::string, SourcePtr>> sources = {
        {"local", *local},
        {"mem", mem(data)},
        {"callback", std::make_shared<CallbackSource>("cb", reader_over(data), data.size())},
        {"cached", std::make_shared<CachedSource>(mem(data), 65'536, 256)},
    };
    const std::uint64_t len = data.size();
    for (const auto& [label, source] : sources) {
        SCOPED_TRACE(label);
        EXPECT_EQ(*source->len(), len);
        std::uint8_t buf[10];
        EXPECT_EQ(*source->read_at(len, buf), 0u);
        EXPECT_EQ(*source->read_at(len + 1000, buf), 0u);
        EXPECT_TRUE(source->read_exact_at(len + 5, std::span<std::uint8_t>()));

        const auto short_read = source->read_exact_at(len - 4, buf);
        ASSERT_FALSE(short_read);
        EXPECT_EQ(short_read.error().kind, IoErrorKind::UnexpectedEof);
        EXPECT_EQ(short_read.error().text(), "source ends inside the read");

        const auto tail = source->read_bytes(len - 4, 10);
        ASSERT_TRUE(tail);
        EXPECT_EQ(std::vector<std::uint8_t>(tail->span().begin(), tail->span().end()),
                  std::vector<std::uint8_t>(data.end() - 4, data.end()));
        EXPECT_TRUE(source->read_bytes(len + 100, 10)->empty());

        std::vector<std::uint8_t> middle(70'000);
        ASSERT_TRUE(source->read_exact_at(60'000, middle));
        EXPECT_TRUE(std::equal(middle.begin(), middle.end(), data.begin() + 60'000));
    }
}

TEST(MemSource, SharesItsBufferAndKeepsThePartOfACrossingRead) {
    const auto data = pattern(100);
    const auto source = mem(data, "in memory");
    std::uint8_t buf[10] = {};
    EXPECT_FALSE(source->read_exact_at(96, buf));
    EXPECT_TRUE(std::equal(buf, buf + 4, data.end() - 4));

    const auto whole = source->read_bytes(0, 100);
    const auto tail = source->read_bytes(96, 10);
    const auto past = source->read_bytes(200, 10);
    ASSERT_TRUE(whole && tail && past);
    EXPECT_EQ(tail->size(), 4u);
    EXPECT_EQ(whole->owner(), tail->owner());
    EXPECT_EQ(whole->owner(), past->owner());
    EXPECT_EQ(tail->data(), whole->data() + 96);
    EXPECT_EQ(source->read_bytes(UINT64_MAX - 1, UINT64_MAX)->size(), 0u);
    EXPECT_EQ(source->name(), "in memory");
    EXPECT_FALSE(source->path());
    EXPECT_NE(source->describe().find("MemSource"), std::string::npos);
}

TEST(CallbackSource, AsksOnlyForBytesThatExistAndRefusesOverlongAnswers) {
    std::atomic<int> calls{0};
    std::uint64_t last_request = 0;
    std::size_t claim_extra = 0;
    auto fn = std::make_shared<const CallbackSource::ReadFn>(
        [&](std::uint64_t, std::span<std::uint8_t> buf) -> IoResult<std::size_t> {
            ++calls;
            last_request = buf.size();
            return buf.size() + claim_extra;
        });
    const CallbackSource source("host", fn, 100);
    std::uint8_t buf[50];
    EXPECT_EQ(*source.read_at(0, std::span<std::uint8_t>()), 0u);
    EXPECT_EQ(*source.read_at(100, buf), 0u);
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(*source.read_at(70, buf), 30u);
    EXPECT_EQ(last_request, 30u);

    claim_extra = 1;
    std::uint8_t four[4];
    const auto bad = source.read_at(0, four);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, IoErrorKind::Other);
    EXPECT_EQ(bad.error().text(), "the host read returned 5 bytes for a 4-byte request");
}

TEST(Sources, ReadExactRetriesInterruptedReadsAndGathersShortOnes) {
    const auto data = pattern(1000);
    int interruptions = 2;
    auto fn = std::make_shared<const CallbackSource::ReadFn>(
        [&](std::uint64_t offset, std::span<std::uint8_t> buf) -> IoResult<std::size_t> {
            if (interruptions > 0) {
                --interruptions;
                return io_fail(IoError::from_os(EINTR));
            }
            const std::size_t n = std::min<std::size_t>(buf.size(), 7); // short reads everywhere
            std::memcpy(buf.data(), data.data() + offset, n);
            return n;
        });
    const CallbackSource source("host", fn, data.size());
    std::vector<std::uint8_t> out(500);
    ASSERT_TRUE(source.read_exact_at(300, out));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + 300));
    EXPECT_EQ(interruptions, 0);
    const auto bytes = source.read_bytes(990, 100);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 10u);

    // Other failures are returned as they are.
    auto failing = std::make_shared<const CallbackSource::ReadFn>(
        [](std::uint64_t, std::span<std::uint8_t>) -> IoResult<std::size_t> {
            return io_fail(IoError::from_os(EIO));
        });
    const auto err = CallbackSource("host", failing, 10).read_exact_at(0, out);
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().os_error, EIO);
}

// An inner source that counts the reads it serves.
class CountingSource final : public Source {
public:
    explicit CountingSource(std::vector<std::uint8_t> data) : data_(std::move(data)) {}
    std::string describe() const override { return "Counting"; }
    IoResult<std::uint64_t> len() const override { return data_.size(); }
    IoResult<std::size_t> read_at(std::uint64_t offset,
                                  std::span<std::uint8_t> buf) const override {
        ++reads;
        largest = std::max(largest.load(), buf.size());
        if (fail_next.exchange(false)) return io_fail(IoError::from_os(EIO));
        if (offset >= data_.size()) return 0;
        const std::size_t n = std::min<std::uint64_t>(buf.size(), data_.size() - offset);
        std::memcpy(buf.data(), data_.data() + offset, n);
        return n;
    }
    std::string name() const override { return "counting"; }
    mutable std::atomic<int> reads{0};
    mutable std::atomic<std::size_t> largest{0};
    mutable std::atomic<bool> fail_next{false};

private:
    std::vector<std::uint8_t> data_;
};

TEST(CachedSource, ReadsStayInsideOneBlockAndExactReadsGatherBlocks) {
    const auto data = pattern(300'000);
    auto inner = std::make_shared<CountingSource>(data);
    const CachedSource cache(inner, 65'536, 256);
    std::vector<std::uint8_t> buf(100);
    EXPECT_EQ(*cache.read_at(65'530, buf), 6u);
    EXPECT_TRUE(cache.is_cached(0));
    EXPECT_FALSE(cache.is_cached(1));
    ASSERT_TRUE(cache.read_exact_at(65'530, buf));
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), data.begin() + 65'530));
    EXPECT_TRUE(cache.is_cached(1));

    // The last block holds only the remaining bytes; a read at its end returns 0.
    const std::uint64_t last_start = 4 * 65'536;
    EXPECT_EQ(*cache.read_at(last_start, buf), 100u);
    EXPECT_EQ(*cache.read_at(data.size(), buf), 0u);
    std::vector<std::uint8_t> rest(data.size() - last_start);
    EXPECT_EQ(*cache.read_at(last_start, rest), rest.size());
}

TEST(CachedSource, ReadsOfFourBlocksBypassTheCache) {
    const auto data = pattern(600'000);
    auto inner = std::make_shared<CountingSource>(data);
    const CachedSource cache(inner, 65'536, 256);
    std::vector<std::uint8_t> four_blocks(262'144);
    EXPECT_EQ(*cache.read_at(1000, four_blocks), four_blocks.size());
    EXPECT_EQ(cache.cached_blocks(), 0u);
    EXPECT_EQ(inner->largest.load(), 262'144u);
    std::vector<std::uint8_t> less(262'143);
    EXPECT_EQ(*cache.read_at(1000, less), 65'536u - 1000);
    EXPECT_EQ(cache.cached_blocks(), 1u);
}

TEST(CachedSource, EvictsFirstInFirstOutAndAFailedFetchChangesNothing) {
    const auto data = pattern(260 * 16);
    auto inner = std::make_shared<CountingSource>(data);
    const CachedSource cache(inner, 16, 256);
    std::uint8_t b[1];
    for (std::uint64_t i = 0; i < 256; ++i) {
        ASSERT_TRUE(cache.read_at(i * 16, b));
        ASSERT_TRUE(cache.read_at(0, b)); // hits do not renew block 0
    }
    EXPECT_TRUE(cache.is_cached(0));
    const int reads_before = inner->reads.load();
    ASSERT_TRUE(cache.read_at(256 * 16, b));
    EXPECT_FALSE(cache.is_cached(0));
    EXPECT_TRUE(cache.is_cached(1));
    EXPECT_EQ(cache.cached_blocks(), 256u);
    EXPECT_EQ(inner->reads.load(), reads_before + 1);

    inner->fail_next = true;
    const auto failed = cache.read_at(258 * 16, b);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().os_error, EIO);
    EXPECT_FALSE(cache.is_cached(258));
    EXPECT_TRUE(cache.is_cached(1));
    EXPECT_EQ(cache.cached_blocks(), 256u);
}

TEST(CachedSource, ConcurrentReadersSeeTheRightBytes) {
    const auto data = pattern(1 << 20);
    const CachedSource cache(mem(data), 4096, 16);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937_64 rng(t);
            std::vector<std::uint8_t> buf(10'000);
            for (int i = 0; i < 400; ++i) {
                const std::uint64_t offset = rng() % (data.size() - buf.size());
                if (!cache.read_exact_at(offset, buf) ||
                    !std::equal(buf.begin(), buf.end(),
                                data.begin() + static_cast<std::ptrdiff_t>(offset)))
                    ++wrong;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(cache.cached_blocks(), 16u);
}

TEST(LocalFile, ReportsGrowthNamesAndNeverBlocksOnAFifo) {
    testing::TempDir dir;
    const std::string path = dir.write("grow.bin", "abc");
    const auto file = LocalFs::shared()->open(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(*(*file)->len(), 3u);
    dir.write("grow.bin", "abcdefgh");
    EXPECT_EQ(*(*file)->len(), 8u);
    EXPECT_EQ((*file)->path(), path);
    EXPECT_NE((*file)->describe().find("LocalFile"), std::string::npos);

    const std::string odd = dir / "bad\xff.bin";
    dir.write("bad\xff.bin", "x");
    EXPECT_EQ((*LocalFs::shared()->open(odd))->name(), dir.path() + "/bad\xEF\xBF\xBD.bin");

    const auto missing = LocalFs::shared()->open(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);

    // A FIFO without a writer: the open returns at once and a read does not wait.
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto pipe = LocalFs::shared()->open(fifo);
    ASSERT_TRUE(pipe);
    std::uint8_t b[4];
    const auto got = (*pipe)->read_at(0, b);
    EXPECT_TRUE(!got || *got == 0);
}

TEST(LocalFile, ConcurrentPositionedReadsDoNotDisturbEachOther) {
    const auto data = pattern(1 << 20);
    testing::TempDir dir;
    const auto file =
        LocalFs::shared()->open(dir.write("d.bin", std::string(data.begin(), data.end())));
    ASSERT_TRUE(file);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            std::vector<std::uint8_t> buf(3000);
            for (std::uint64_t i = 0; i < 200; ++i) {
                const std::uint64_t offset = (i * 7919 + static_cast<std::uint64_t>(t) * 104'729) %
                                             (data.size() - buf.size());
                if (!(*file)->read_exact_at(offset, buf) ||
                    !std::equal(buf.begin(), buf.end(),
                                data.begin() + static_cast<std::ptrdiff_t>(offset)))
                    ++wrong;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace tarnwhistle::core
