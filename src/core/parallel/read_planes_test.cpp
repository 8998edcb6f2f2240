#include "core/parallel/read_planes.hpp"

#include <atomic>
#include <latch>
#include <vector>

#include <gtest/gtest.h>

#include "core/parallel/parallel_map.hpp"
#include "core/testing/fake_image_dataset.hpp"

namespace tarnwhistle::core::parallel {
namespace {

using testing::fake_image;
using testing::FakeImageDataset;

std::vector<PlaneRequest> z_requests(std::uint32_t count) {
    std::vector<PlaneRequest> out;
    for (std::uint32_t z = 0; z < count; ++z)
        out.push_back(PlaneRequest{std::nullopt, 0, 0, z, 0, 0});
    return out;
}

std::vector<std::pair<std::size_t, std::size_t>> ranges(const std::vector<Batch>& batches) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (const Batch& b : batches)
        out.emplace_back(b.first, b.end);
    return out;
}

TEST(PlanBatches, GroupsRequestsOfOneChunkUpToTheBatchLimit) {
    using R = std::vector<std::pair<std::size_t, std::size_t>>;
    auto depth = [](std::uint64_t d) { return [d](std::uint32_t, std::uint32_t) { return d; }; };
    EXPECT_EQ(ranges(plan_batches(depth(4), z_requests(10), 1 << 20)),
              (R{{0, 4}, {4, 8}, {8, 10}}));
    // A depth of 0 counts as 1: every request is a batch of its own.
    EXPECT_EQ(ranges(plan_batches(depth(0), z_requests(3), 1)), (R{{0, 1}, {1, 2}, {2, 3}}));
    // Batch limits: 64 planes for size 0, 32 for 4 MiB, 1 just over 128 MiB.
    struct Case {
        std::uint64_t plane_bytes;
        std::size_t longest;
    } cases[] = {{0, 64}, {4 << 20, 32}, {134'217'729, 1}};
    for (const Case& c : cases) {
        auto batches = plan_batches(depth(1000), z_requests(100), c.plane_bytes);
        EXPECT_EQ(batches.front().end - batches.front().first, c.longest) << c.plane_bytes;
    }
    // Requests with different regions, or one with and one without, never share a batch.
    auto mixed = z_requests(3);
    mixed[1].region = Region{0, 0, 2, 2};
    mixed[2].region = Region{0, 0, 2, 3};
    EXPECT_EQ(ranges(plan_batches(depth(4), mixed, 1)), (R{{0, 1}, {1, 2}, {2, 3}}));
    EXPECT_TRUE(plan_batches(depth(4), {}, 1).empty());
}

TEST(WaveSize, StaysWithinTheBudgetAndThePool) {
    const std::vector<Batch> four{{0, 4}, {4, 8}};
    EXPECT_EQ(wave_size(four, 1 << 20, 8), 8u);
    EXPECT_EQ(wave_size(four, 64ull << 20, 8), 2u);    // two waves of 2 × 4 × 64 MiB in flight
    EXPECT_EQ(wave_size(four, UINT64_MAX / 2, 8), 1u); // the product saturates
    EXPECT_EQ(wave_size(four, 1, 0), 1u);
}

struct Outcome {
    std::vector<std::size_t> indices{};
    std::vector<std::uint16_t> firsts{};
    Result<void> result{};
};

// Reads every request and records what the consumer saw: the first sample of each plane.
// `inside` runs in every per-plane call.
Outcome run(
    const FakeImageDataset& d, const Opener* opener, const std::vector<PlaneRequest>& requests,
    std::optional<std::size_t> consumer_fails_at = std::nullopt,
    std::function<void()> inside = [] {}) {
    Outcome r;
    const std::function<Result<std::uint16_t>(const PlaneRequest&, Plane)> first =
        [&](const PlaneRequest&, Plane p) -> Result<std::uint16_t> {
        inside();
        std::uint16_t v;
        std::memcpy(&v, p.data.data(), 2);
        return v;
    };
    const std::function<Result<void>(std::size_t, std::uint16_t)> consume =
        [&](std::size_t i, std::uint16_t v) -> Result<void> {
        r.indices.push_back(i);
        r.firsts.push_back(v);
        if (consumer_fails_at == i) return fail(error::other_error("consumer stops"));
        return {};
    };
    r.result = read_planes<std::uint16_t>(d, opener, requests, 64, first, consume);
    return r;
}

FakeImageDataset stack(std::uint32_t z) {
    FakeImageDataset d;
    d.images.push_back(fake_image(0, 4, 4, 1, z));
    return d;
}

std::vector<std::uint16_t> expected_firsts(std::uint32_t z) {
    std::vector<std::uint16_t> out;
    for (std::uint32_t i = 0; i < z; ++i)
        out.push_back(FakeImageDataset::sample(0, {0, i, 0}, 0, 0));
    return out;
}

TEST(ReadPlanes, HandsValuesOverInRequestOrderOnBothPaths) {
    const FakeImageDataset d = stack(40);
    std::atomic<int> opened{0};
    const Opener opener = [&]() -> Result<DatasetPtr> {
        ++opened;
        return DatasetPtr(d.another());
    };
    auto pool = ThreadPool::create(4, "tw-test-");
    ASSERT_TRUE(pool);
    for (const Opener* o : {static_cast<const Opener*>(nullptr), &opener}) {
        // On the parallel path the first two planes are summarised at the same time, so two
        // handles are in use at once.
        std::latch two(2);
        std::atomic<int> calls{0};
        auto meet = [&] {
            if (o != nullptr && calls++ < 2) two.arrive_and_wait();
        };
        Outcome r = (*pool)->install([&] { return run(d, o, z_requests(40), std::nullopt, meet); });
        ASSERT_TRUE(r.result);
        std::vector<std::size_t> all(40);
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = i;
        EXPECT_EQ(r.indices, all);
        EXPECT_EQ(r.firsts, expected_firsts(40));
    }
    EXPECT_GE(opened.load(), 1); // the parallel path used further handles
    EXPECT_LE(opened.load(), 3); // at most one wave of four batches at a time, less the caller's
    EXPECT_TRUE(run(d, &opener, {}).result);
}

TEST(ReadPlanes, TheFirstErrorInRequestOrderEndsTheCall) {
    auto pool = ThreadPool::create(4, "tw-test-");
    ASSERT_TRUE(pool);
    FakeImageDataset d = stack(30);
    d.broken.insert({0, 0, 17, 0});
    const Opener opener = [&]() -> Result<DatasetPtr> { return DatasetPtr(d.another()); };
    for (const Opener* o : {static_cast<const Opener*>(nullptr), &opener}) {
        Outcome broken = (*pool)->install([&] { return run(d, o, z_requests(30)); });
        ASSERT_FALSE(broken.result);
        EXPECT_EQ(error::display_error(broken.result.error()), "broken plane");
        EXPECT_EQ(broken.indices.size(), 17u);

        Outcome stopped = (*pool)->install([&] { return run(d, o, z_requests(16), 5); });
        ASSERT_FALSE(stopped.result);
        EXPECT_EQ(stopped.indices.back(), 5u);
        EXPECT_EQ(stopped.indices.size(), 6u);
    }
    // An opener that always fails: the values before the first batch without a handle, then its
    // error.
    // The first plane waits until another batch has asked the opener, so the opener must run.
    std::latch asked(1);
    std::atomic<bool> told{false};
    const Opener refusing = [&]() -> Result<DatasetPtr> {
        if (!told.exchange(true)) asked.count_down();
        return fail(error::other_error("cannot open again"));
    };
    std::atomic<int> calls{0};
    auto wait_for_opener = [&] {
        if (calls++ == 0) asked.wait();
    };
    const FakeImageDataset whole = stack(30);
    Outcome r = (*pool)->install(
        [&] { return run(whole, &refusing, z_requests(30), std::nullopt, wait_for_opener); });
    ASSERT_FALSE(r.result);
    EXPECT_EQ(error::display_error(r.result.error()), "cannot open again");
    std::vector<std::uint16_t> prefix = expected_firsts(30);
    prefix.resize(r.firsts.size());
    EXPECT_EQ(r.firsts, prefix);
}

// Callers that are themselves pool workers (a batch of files measured in parallel) once blocked
// every worker on a channel while their reads waited for a free worker.
TEST(ReadPlanes, CallersOnPoolWorkersDoNotStarveThePool) {
    auto pool = ThreadPool::create(2, "tw-test-");
    ASSERT_TRUE(pool);
    const FakeImageDataset d = stack(24);
    const Opener opener = [&]() -> Result<DatasetPtr> { return DatasetPtr(d.another()); };
    auto runs = (*pool)->install([&] {
        return parallel_map(6, [&](std::size_t) { return run(d, &opener, z_requests(24)); });
    });
    for (const Outcome& r : runs) {
        ASSERT_TRUE(r.result);
        EXPECT_EQ(r.firsts, expected_firsts(24));
    }
}

} // namespace
} // namespace tarnwhistle::core::parallel
