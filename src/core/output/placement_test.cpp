#include "core/output/placement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.hpp"

namespace tarnwhistle::core::output {
namespace {

namespace fs = std::filesystem;

class Placement : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("tw_placement_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "input_dir");
        write(root_ / "input.raw", "raw bytes");
        write(root_ / "input_dir" / "member.raw", "member");
    }
    void TearDown() override { fs::remove_all(root_); }

    static void write(const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root_)) {
            const auto name = e.path().filename().string();
            if (name.find(".partial-") != std::string::npos) {
                names.push_back(name);
            }
        }
        return names;
    }
    static Result<void> stage_and_commit(const fs::path& out, const std::string& text,
                                         OutputRules rules) {
        TW_TRY(staged, StagedOutput::create(out, out.string(), std::move(rules)));
        const auto n = ::write(staged.fd(), text.data(), text.size());
        if (n != static_cast<ssize_t>(text.size())) {
            return tl::unexpected(error::other_error("short write"));
        }
        TW_CHECK(staged.finish_writing());
        return staged.commit();
    }

    fs::path root_;
};

TEST_F(Placement, RefusesEveryOutputSpellingThatReachesTheInput) {
    fs::create_hard_link(root_ / "input.raw", root_ / "hard.raw");
    fs::create_symlink(root_ / "input.raw", root_ / "link.raw");
    fs::create_symlink(root_ / "input_dir", root_ / "dir_link");
    const fs::path cwd = fs::current_path();
    fs::current_path(root_);
    struct Case {
        const char* what;
        fs::path output;
        std::vector<fs::path> inputs;
    };
    const std::vector<Case> cases = {
        {"relative ./ spelling", "./input.raw", {root_ / "input.raw"}},
        {"absolute spelling", root_ / "input.raw", {"input.raw"}},
        {"dotted absolute", root_ / "input_dir" / ".." / "input.raw", {root_ / "input.raw"}},
        {"hard link", root_ / "hard.raw", {root_ / "input.raw"}},
        {"symlink to the input", root_ / "link.raw", {root_ / "input.raw"}},
        {"member file",
         root_ / "input_dir" / "member.raw",
         {root_ / "input.raw", root_ / "input_dir" / "member.raw"}},
        {"new file inside the input folder",
         root_ / "input_dir" / "new.ome.tif",
         {root_ / "input_dir"}},
        {"inside the input folder through a link",
         root_ / "dir_link" / "new.ome.tif",
         {root_ / "input_dir"}},
        {"the input folder itself", root_ / "input_dir", {root_ / "input_dir"}},
    };
    for (const bool overwrite : {false, true}) {
        for (const auto& c : cases) {
            const auto done = stage_and_commit(c.output, "new", OutputRules{c.inputs, overwrite});
            ASSERT_FALSE(done) << c.what;
            EXPECT_EQ(done.error().kind(), ErrorKind::Usage) << c.what;
            EXPECT_EQ(error::display_error(done.error()),
                      "usage error: output path must differ from the input; raw files are never "
                      "modified")
                << c.what;
        }
    }
    fs::current_path(cwd);
    EXPECT_EQ(read(root_ / "input.raw"), "raw bytes");
    EXPECT_EQ(read(root_ / "input_dir" / "member.raw"), "member");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Placement, ExistingOutputNeedsOverwriteAndIsReplacedAtomically) {
    const fs::path out = root_ / "out.bin";
    write(out, "old");
    fs::create_symlink(root_ / "nowhere", root_ / "dangling");
    for (const auto& existing : {out, root_ / "dangling"}) {
        const auto refused = stage_and_commit(existing, "new", OutputRules{{}, false});
        ASSERT_FALSE(refused);
        EXPECT_EQ(error::display_error(refused.error()),
                  "usage error: " + existing.string() + " exists; pass --overwrite to replace it");
    }
    EXPECT_EQ(read(out), "old");
    ASSERT_TRUE(stage_and_commit(out, "new", OutputRules{{}, true}));
    EXPECT_EQ(read(out), "new");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Placement, AnOutputThatAppearsWhileWritingIsNotReplacedWithoutOverwrite) {
    const fs::path out = root_ / "late.bin";
    auto staged = StagedOutput::create(out, "late.bin", OutputRules{});
    ASSERT_TRUE(staged);
    write(out, "someone else's");
    ASSERT_TRUE(staged->finish_writing());
    const auto done = staged->commit();
    ASSERT_FALSE(done);
    EXPECT_EQ(error::display_error(done.error()),
              "usage error: late.bin exists; pass --overwrite to replace it");
    EXPECT_EQ(read(out), "someone else's");
}

TEST_F(Placement, OverwritingASymlinkReplacesTheLinkNotItsTarget) {
    write(root_ / "target.bin", "target");
    fs::create_symlink(root_ / "target.bin", root_ / "out.bin");
    ASSERT_TRUE(stage_and_commit(root_ / "out.bin", "new", OutputRules{{}, true}));
    EXPECT_FALSE(fs::is_symlink(root_ / "out.bin"));
    EXPECT_EQ(read(root_ / "out.bin"), "new");
    EXPECT_EQ(read(root_ / "target.bin"), "target");
}

TEST_F(Placement, TemporaryIsFreshPrivateToTheCallAndRemovedOrKept) {
    const fs::path out = root_ / "x.ome.tif";
    {
        auto a = StagedOutput::create(out, "x.ome.tif", OutputRules{});
        auto b = StagedOutput::create(out, "x.ome.tif", OutputRules{});
        ASSERT_TRUE(a && b);
        EXPECT_NE(a->temp_path(), b->temp_path());
        const auto name = a->temp_path().filename().string();
        EXPECT_EQ(name.rfind(".x.ome.tif.partial-" + std::to_string(::getpid()) + "-", 0), 0u)
            << name;
        EXPECT_EQ(leftovers().size(), 2u);
        b->discard(true);
    } // a is dropped: removed; b was kept
    EXPECT_EQ(leftovers().size(), 1u);
    // A file planted at a kept temporary name is never removed by a later discard of another call.
    for (const auto& name : leftovers()) {
        fs::remove(root_ / name);
    }
    auto c = StagedOutput::create(out, "x.ome.tif", OutputRules{});
    ASSERT_TRUE(c);
    const fs::path temp = c->temp_path();
    fs::remove(temp);
    write(temp, "not ours");
    c->discard(false);
    EXPECT_EQ(read(temp), "not ours");
    EXPECT_EQ(output_stem(root_ / ".."), "export");
    EXPECT_EQ(output_stem("dir/"), "export");
    EXPECT_EQ(output_stem(std::string("a\xff.tif")), "a\xEF\xBF\xBD.tif");
}

TEST_F(Placement, TwoThreadsWritingOneOutputLeaveOneWholeFile) {
    const fs::path out = root_ / "shared.bin";
    const std::string a(1 << 20, 'a');
    const std::string b(1 << 20, 'b');
    for (int round = 0; round < 20; ++round) {
        bool ok_a = false;
        bool ok_b = false;
        std::thread ta([&] { ok_a = bool(stage_and_commit(out, a, OutputRules{{}, true})); });
        std::thread tb([&] { ok_b = bool(stage_and_commit(out, b, OutputRules{{}, true})); });
        ta.join();
        tb.join();
        EXPECT_TRUE(ok_a && ok_b);
        const auto got = read(out);
        EXPECT_TRUE(got == a || got == b);
    }
    fs::remove(out);
    bool ok_a = false;
    bool ok_b = false;
    std::thread ta([&] { ok_a = bool(stage_and_commit(out, a, OutputRules{})); });
    std::thread tb([&] { ok_b = bool(stage_and_commit(out, b, OutputRules{})); });
    ta.join();
    tb.join();
    EXPECT_NE(ok_a, ok_b); // exactly one wins without overwrite
    const auto got = read(out);
    EXPECT_TRUE(got == a || got == b);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Placement, KeepPartialIsPresentEvenWhenEmpty) {
    ::unsetenv("TARNWHISTLE_KEEP_PARTIAL");
    EXPECT_FALSE(keep_partial_requested());
    ::setenv("TARNWHISTLE_KEEP_PARTIAL", "", 1);
    EXPECT_TRUE(keep_partial_requested());
    ::unsetenv("TARNWHISTLE_KEEP_PARTIAL");
}

} // namespace
} // namespace tarnwhistle::core::output
