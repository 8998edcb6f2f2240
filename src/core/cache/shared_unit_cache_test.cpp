#include "core/cache/shared_unit_cache.hpp"

#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>

#include "core/source/local_file.hpp"
#include "core/source/mem_source.hpp"
#include "core/source/temp_dir_for_tests.hpp"

namespace tarnwhistle::core::cache {
namespace {

using Unit = std::vector<std::uint8_t>;

// A decode that counts its calls and answers `size` bytes of `fill`.
auto counted_decode(std::atomic<int>& calls, std::size_t size, std::uint8_t fill = 7) {
    return [&calls, size, fill]() -> Result<Decoded<Unit>> {
        ++calls;
        return Decoded<Unit>{std::make_shared<const Unit>(size, fill), size};
    };
}

std::shared_ptr<LocalFile> open_file(const std::string& path) {
    auto f = LocalFile::open(path);
    EXPECT_TRUE(f);
    return f ? *f : nullptr;
}

TEST(SharedUnitCache, TwoHandlesOfOneFileShareOneDecode) {
    testing::TempDir dir;
    const std::string path = dir.write("a.bin", "some file bytes");
    auto first = open_file(path), second = open_file(path);
    ASSERT_TRUE(first && second);
    SharedUnitCache cache(1 << 20);
    std::atomic<int> calls{0};
    auto a = cache.get_or_decode<Unit>(*first, "frame/0", counted_decode(calls, 100));
    auto b = cache.get_or_decode<Unit>(*second, "frame/0", counted_decode(calls, 100));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(a->get(), b->get());
    // Another unit, or the same name for another type, is its own entry.
    ASSERT_TRUE(cache.get_or_decode<Unit>(*second, "frame/1", counted_decode(calls, 100)));
    auto other_type = cache.get_or_decode<std::string>(*first, "frame/0", [&] {
        ++calls;
        return Result<Decoded<std::string>>(
            Decoded<std::string>{std::make_shared<const std::string>("x"), 1});
    });
    ASSERT_TRUE(other_type);
    EXPECT_EQ(**other_type, "x");
    EXPECT_EQ(calls.load(), 3);
}

TEST(SharedUnitCache, ThreadsAskingOneUnitAtOnceShareOneDecode) {
    testing::TempDir dir;
    const std::string path = dir.write("a.bin", "bytes");
    SharedUnitCache cache(1 << 20);
    std::atomic<int> calls{0};
    std::vector<std::shared_ptr<LocalFile>> handles;
    for (int i = 0; i < 16; ++i)
        handles.push_back(open_file(path));
    std::vector<const Unit*> seen(handles.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < handles.size(); ++i)
        threads.emplace_back([&, i] {
            auto got =
                cache.get_or_decode<Unit>(*handles[i], "tile/3/4", counted_decode(calls, 64));
            seen[i] = got ? got->get() : nullptr;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(calls.load(), 1);
    for (const Unit* u : seen)
        EXPECT_EQ(u, seen.front());
    ASSERT_NE(seen.front(), nullptr);
}

TEST(SharedUnitCache, EntriesOfAChangedFileAreNeverServed) {
    struct Change {
        const char* what;
        std::string content; // rewritten in place
        bool new_time;       // modification time set apart from the first one
    };
    const std::vector<Change> changes = {
        {"grown", "some file bytes and more", false},
        {"same size, new time", "SOME FILE BYTES", true},
    };
    for (const Change& c : changes) {
        testing::TempDir dir;
        const std::string path = dir.write("a.bin", "some file bytes");
        const timespec old_time[2] = {{1000, 0}, {1000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old_time, 0), 0);
        auto source = open_file(path);
        ASSERT_TRUE(source);
        SharedUnitCache cache(1 << 20);
        std::atomic<int> calls{0};
        auto before = cache.get_or_decode<Unit>(*source, "u", counted_decode(calls, 10, 1));
        ASSERT_TRUE(before);

        dir.write("a.bin", c.content); // same inode: the stream truncates and rewrites
        const timespec new_time[2] = {{2000, 0}, {2000, 0}};
        if (c.new_time) {
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), new_time, 0), 0) << c.what;
        } else {
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old_time, 0), 0) << c.what;
        }
        auto after = cache.get_or_decode<Unit>(*source, "u", counted_decode(calls, 10, 2));
        ASSERT_TRUE(after) << c.what;
        EXPECT_EQ(calls.load(), 2) << c.what;
        EXPECT_EQ((**after)[0], 2) << c.what;
        // The changed file's unit is shared from now on.
        ASSERT_TRUE(cache.get_or_decode<Unit>(*source, "u", counted_decode(calls, 10, 3)));
        EXPECT_EQ(calls.load(), 2) << c.what;
    }
}

TEST(SharedUnitCache, BudgetHoldsUnderManyThreads) {
    testing::TempDir dir;
    constexpr std::uint64_t kBudget = 64 * 1024;
    SharedUnitCache cache(kBudget);
    std::vector<std::string> paths;
    for (int f = 0; f < 4; ++f)
        paths.push_back(dir.write("f" + std::to_string(f), std::string(f + 1, 'x')));
    std::atomic<int> calls{0};
    std::atomic<std::uint64_t> worst{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            auto source = open_file(paths[t % paths.size()]);
            for (int i = 0; i < 200; ++i) {
                const std::size_t size = 512 + static_cast<std::size_t>((t * 37 + i * 11) % 4096);
                auto got = cache.get_or_decode<Unit>(*source, std::to_string(i % 50),
                                                     counted_decode(calls, size));
                if (!got) ADD_FAILURE();
                std::uint64_t total = cache.total_bytes(), seen = worst.load();
                while (total > seen && !worst.compare_exchange_weak(seen, total)) {
                }
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_LE(worst.load(), kBudget);
    EXPECT_LE(cache.total_bytes(), kBudget);
    EXPECT_GT(cache.size(), 0u);
}

TEST(SharedUnitCache, FailuresAndSourcesWithoutIdentityAreNotKept) {
    SharedUnitCache cache(1 << 20);
    std::atomic<int> calls{0};
    auto memory = MemSource::from_bytes("mem", *Bytes::zeroed(3));
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(cache.get_or_decode<Unit>(*memory, "u", counted_decode(calls, 10)));
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(cache.size(), 0u);

    testing::TempDir dir;
    auto file = open_file(dir.write("a.bin", "abc"));
    ASSERT_TRUE(file);
    auto failing = [&]() -> Result<Decoded<Unit>> {
        ++calls;
        return fail(error::other_error("bad chunk"));
    };
    for (int i = 0; i < 2; ++i) {
        auto got = cache.get_or_decode<Unit>(*file, "u", failing);
        ASSERT_FALSE(got);
        EXPECT_EQ(error::display_error(got.error()), "bad chunk");
    }
    EXPECT_EQ(calls.load(), 4);
    // A unit over a quarter of the budget is answered but not kept.
    ASSERT_TRUE(cache.get_or_decode<Unit>(*file, "big", counted_decode(calls, (1 << 18) + 1)));
    EXPECT_EQ(cache.size(), 0u);
}

TEST(SharedUnitCache, ProcessWideBudgetIsAnEighthOfMemory) {
    EXPECT_EQ(shared_unit_budget(std::uint64_t{16} << 30), std::uint64_t{2} << 30);
    EXPECT_EQ(shared_unit_budget(0), std::uint64_t{1} << 30);
    EXPECT_GT(shared_unit_cache().budget(), 0u);
}

} // namespace
} // namespace tarnwhistle::core::cache
