#include "core/source/walk_inputs.hpp"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "core/source/temp_dir_for_tests.hpp"

namespace tarnwhistle::core::source {
namespace {

namespace fs = std::filesystem;
using core::testing::TempDir;

// Claims directories by a marker file inside: "definite.marker" or "likely.marker" (with the
// marker's content naming the format id, "alpha" by default).
class MarkerFormat final : public Format {
public:
    explicit MarkerFormat(std::string_view id) : id_(id) {}
    FormatDescriptor info() const override { return FormatDescriptor{std::string(id_)}; }
    std::optional<FormatMatch> sniff(std::span<const std::uint8_t>,
                                     std::string_view name) const override {
        if (name.ends_with(".xyz") && id_ == "alpha")
            return FormatMatch{id_, DetectConfidence::ExtensionOnly};
        return std::nullopt;
    }
    std::optional<FormatMatch> detect(std::span<const std::uint8_t> head,
                                      const OpenRequest& request) const override {
        for (auto [marker, confidence] : {std::pair{"definite.marker", DetectConfidence::Definite},
                                          std::pair{"likely.marker", DetectConfidence::Likely}}) {
            const std::string path = request.path + "/" + marker;
            if (!fs::is_regular_file(path)) continue;
            const std::string owner = fs::file_size(path) == 0 ? "alpha" : read(path);
            if (owner == id_) return FormatMatch{id_, confidence};
        }
        return sniff(head, request.path);
    }
    Result<DatasetPtr> open_path(const std::string&) const override {
        return fail(error::other_error("not opened in these tests"));
    }
    Result<DatasetPtr> open(const OpenRequest&) const override {
        return fail(error::other_error("not opened in these tests"));
    }

private:
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        std::string s;
        std::getline(in, s);
        return s;
    }
    std::string_view id_;
};

FormatRegistry registry() {
    return FormatRegistry(false)
        .with_format(std::make_shared<MarkerFormat>("alpha"))
        .with_format(std::make_shared<MarkerFormat>("beta"));
}

std::vector<std::string> names(const WalkState& state) {
    std::vector<std::string> out;
    for (const auto& e : state.entries)
        out.push_back(e.name + (e.status ? "" : " !"));
    return out;
}

WalkState walk(const std::string& path, WalkOptions options = {}) {
    WalkState state;
    walk_inputs(registry(), path, path, options, true, state);
    return state;
}

// root/{a.txt, b.txt, .hidden, run1.tarnwhistle.json, sub/c.txt, sub/.d.txt}
void plain_tree(const TempDir& dir) {
    dir.write("a.txt", "a");
    dir.write("b.txt", "b");
    dir.write(".hidden", "h");
    dir.write("run1.tarnwhistle.json", "{}");
    fs::create_directory(dir / "sub");
    dir.write("sub/c.txt", "c");
    dir.write("sub/.d.txt", "d");
}

TEST(WalkInputs, FilesAndExpandedDirectories) {
    TempDir dir;
    plain_tree(dir);

    const WalkState flat = walk(dir.path());
    EXPECT_EQ(names(flat), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_TRUE(flat.expanded);
    EXPECT_EQ(flat.entries[1].path, dir / "b.txt");

    const WalkState deep = walk(dir.path(), WalkOptions{{}, true});
    EXPECT_EQ(names(deep), (std::vector<std::string>{"a.txt", "b.txt", "sub/c.txt"}));

    const WalkState hidden_file = walk(dir / ".hidden");
    EXPECT_EQ(names(hidden_file), std::vector<std::string>{".hidden"});
    EXPECT_FALSE(hidden_file.expanded);

    const WalkState missing = walk(dir / "nope");
    ASSERT_EQ(missing.entries.size(), 1u);
    ASSERT_FALSE(missing.entries[0].status.has_value());
    EXPECT_EQ(error::display_error(missing.entries[0].status.error()),
              "I/O error on " + (dir / "nope") + ": No such file or directory (os error 2)");
}

TEST(WalkInputs, RecognisedDirectoriesAreOneInput) {
    TempDir dir;
    plain_tree(dir);
    dir.write("sub/definite.marker", "");
    fs::create_directory(dir / "ext.xyz"); // an extension-only match is no data set
    dir.write("ext.xyz/e.txt", "e");

    const WalkState flat = walk(dir.path());
    EXPECT_EQ(names(flat), (std::vector<std::string>{"a.txt", "b.txt", "sub"}));
    const WalkState deep = walk(dir.path(), WalkOptions{{}, true});
    EXPECT_EQ(names(deep), (std::vector<std::string>{"a.txt", "b.txt", "ext.xyz/e.txt", "sub"}));
    const WalkState root = walk(dir / "sub");
    EXPECT_EQ(names(root), std::vector<std::string>{"sub"});
    EXPECT_FALSE(root.expanded);

    // A caller's predicate replaces the built-in choice.
    const WalkState custom = walk(
        dir.path(),
        WalkOptions{[](const FormatRegistry&, const std::string& p) { return p.ends_with(".xyz"); },
                    true});
    EXPECT_EQ(names(custom), (std::vector<std::string>{"a.txt", "b.txt", "ext.xyz", "sub/c.txt",
                                                       "sub/definite.marker"}));
}

TEST(WalkInputs, DatasetRootsHoldNoOtherDataSets) {
    TempDir dir;
    fs::create_directories(dir / "plate/part");
    dir.write("plate/likely.marker", "");
    dir.write("plate/part/likely.marker", "");
    fs::create_directories(dir / "mixed/inner");
    dir.write("mixed/likely.marker", "");
    dir.write("mixed/inner/likely.marker", "beta");
    dir.write("mixed/inner/x.txt", "x");
    fs::create_directories(dir / "holder/run");
    dir.write("holder/likely.marker", "");
    dir.write("holder/run/definite.marker", "");

    EXPECT_TRUE(is_recognized(registry(), dir / "mixed"));
    EXPECT_TRUE(is_dataset_root(registry(), dir / "plate"));
    EXPECT_FALSE(is_dataset_root(registry(), dir / "mixed"));
    EXPECT_FALSE(is_dataset_root(registry(), dir / "holder"));
    EXPECT_FALSE(is_dataset_root(registry(), dir / "nope"));

    const WalkState deep = walk(dir.path(), WalkOptions{{}, true});
    EXPECT_EQ(names(deep),
              (std::vector<std::string>{"holder/likely.marker", "holder/run", "mixed/inner",
                                        "mixed/likely.marker", "plate"}));
}

TEST(WalkInputs, SymbolicLinksNeitherLoopNorLeaveTheTree) {
    TempDir dir;
    TempDir outside;
    outside.write("secret.txt", "s");
    plain_tree(dir);
    fs::create_directory_symlink(dir.path(), dir / "sub/loop");
    fs::create_directory_symlink(outside.path(), dir / "out");
    fs::create_symlink(dir / "a.txt", dir / "z_link.txt");

    const WalkState deep = walk(dir.path(), WalkOptions{{}, true});
    EXPECT_EQ(names(deep),
              (std::vector<std::string>{"a.txt", "b.txt", "out !", "sub/c.txt", "z_link.txt"}));
    EXPECT_EQ(deep.expanded_dirs.size(), 2u);

    // Two inputs of one request reaching the same directory expand it once; walked from sub, the
    // link back to its parent leads out of the tree.
    WalkState shared;
    const WalkOptions recursive{{}, true};
    walk_inputs(registry(), dir / "sub", dir / "sub", recursive, true, shared);
    walk_inputs(registry(), dir / "sub/loop/sub", dir / "sub/loop/sub", recursive, true, shared);
    EXPECT_EQ(names(shared), (std::vector<std::string>{"c.txt", "loop !"}));
}

TEST(WalkInputs, TooDeepTreesStopWithAnErrorEntry) {
    TempDir dir;
    std::string path = dir.path();
    for (std::size_t i = 0; i < kMaxWalkDepth + 2; ++i) {
        path += "/d";
        fs::create_directory(path);
    }
    const WalkState deep = walk(dir.path(), WalkOptions{{}, true});
    ASSERT_EQ(deep.entries.size(), 1u);
    ASSERT_FALSE(deep.entries[0].status.has_value());
    EXPECT_EQ(error::display_error(deep.entries[0].status.error()),
              "core: unsupported feature: a directory tree deeper than 64 levels");
}

} // namespace
} // namespace tarnwhistle::core::source
