#include "core/session/recording_dir.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "core/source/local_fs.hpp"
#include "core/source/mem_fs.hpp"
#include "core/source/mem_source.hpp"
#include "core/source/temp_dir_for_tests.hpp"

namespace tarnwhistle::core::dataset {
namespace {

using Paths = std::vector<std::string>;
constexpr std::string_view kCompanions[] = {"nev", "ccf"};

bool is_ns5(const std::string& path) {
    return path.ends_with(".ns5");
}

MemFs mem_fs(const Paths& files) {
    std::map<std::string, SourcePtr> sources;
    for (const std::string& f : files)
        sources.emplace(f, MemSource::from_bytes(f, *Bytes::zeroed(1)));
    return MemFs(sources);
}

std::optional<Paths> find(const Paths& files) {
    return find_recording_dir(mem_fs(files), "rec", is_ns5, kCompanions);
}

TEST(RecordingDir, MembersAndWhatIsSetAside) {
    struct Case {
        const char* what;
        Paths files;
        std::optional<Paths> members;
    };
    const Case cases[] = {
        {"markers, sidecars and hidden files skipped",
         {"rec/b.ns5", "rec/run.ok", "rec/.DS_Store", "rec/x.tarnwhistle.json", "rec/a.ns5",
          "rec/events.NEV"},
         Paths{"rec/a.ns5", "rec/b.ns5"}},
        {"byte order", {"rec/a.ns5", "rec/B.ns5"}, Paths{"rec/B.ns5", "rec/a.ns5"}},
        {"a foreign file sorting last", {"rec/a.ns5", "rec/z.txt"}, std::nullopt},
        {"a foreign file sorting first", {"rec/0.txt", "rec/a.ns5"}, std::nullopt},
        {"companions only", {"rec/a.nev", "rec/b.ccf"}, std::nullopt},
        {"subdirectories are not entered",
         {"rec/a.ns5", "rec/sub/b.ns5", "rec/sub/foreign.txt"},
         Paths{"rec/a.ns5"}},
        {"only hidden files", {"rec/.a.ns5"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(find(c.files), c.members);
    }
    EXPECT_EQ(find_recording_dir(mem_fs({"rec/a.ns5"}), "rec/a.ns5", is_ns5, kCompanions),
              std::nullopt);
    EXPECT_EQ(find_recording_dir(mem_fs({"rec/a.ns5"}), "elsewhere", is_ns5, kCompanions),
              std::nullopt);
}

TEST(RecordingDir, AtMost4096Members) {
    Paths files;
    for (int i = 0; i < 4096; ++i)
        files.push_back("rec/" + std::to_string(100000 + i) + ".ns5");
    auto all = find(files);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->size(), 4096u);
    files.push_back("rec/200000.ns5");
    EXPECT_EQ(find(files), std::nullopt);
}

TEST(RecordingDir, LocalDirectoriesWithLinks) {
    core::testing::TempDir dir;
    const std::string a = dir.write("a.ns5", "x");
    dir.write("run.ok", "");
    std::filesystem::create_directory(dir / "sub");
    dir.write("sub/z.ns5", "x");
    // A link to a directory is not entered; a link that loops cannot be read and is left out.
    std::filesystem::create_directory_symlink(dir.path(), dir / "self");
    std::filesystem::create_symlink(dir / "loop1", dir / "loop2");
    std::filesystem::create_symlink(dir / "loop2", dir / "loop1");
    auto members = find_recording_dir(*LocalFs::shared(), dir.path(), is_ns5, kCompanions);
    ASSERT_TRUE(members.has_value());
    EXPECT_EQ(*members, Paths{a});
    std::filesystem::remove(dir / "a.ns5");
    EXPECT_EQ(find_recording_dir(*LocalFs::shared(), dir.path(), is_ns5, kCompanions),
              std::nullopt);
}

} // namespace
} // namespace tarnwhistle::core::dataset
