#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/error.hpp"
#include "core/source/local_fs.hpp"
#include "core/source/mem_fs.hpp"
#include "core/source/mem_source.hpp"
#include "core/source/temp_dir_for_tests.hpp"

namespace tarnwhistle::core {
namespace {

SourcePtr text_source(std::string_view text) {
    return MemSource::from_bytes(
        "m", *Bytes::copy_of({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
}

TEST(NormalizePath, FollowsTheComponentRules) {
    const std::pair<const char*, const char*> cases[] = {
        {"./a//b/../c/", "a/c"},
        {"a/..", ""},
        {"../x", "../x"},
        {"../../x", "x"},
        {"/x/../y", "/y"},
        {"/..", "/.."},
        {"", ""},
        {".", ""},
        {"/", "/"},
        {"a\\b/./c", "a\\b/c"},
        {"data//run1.xyz/", "data/run1.xyz"},
        {"/../..", "/"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(source::normalize_path(in), out) << in;
    EXPECT_EQ(source::normalize_path(source::normalize_path("../a/./b/../../c")), "../c");
}

TEST(PathComponentLess, OrdersComponentByComponent) {
    const PathComponentLess less;
    EXPECT_TRUE(less("a/b", "a-b")); // "/" splits, so a < a-b
    EXPECT_TRUE(less("a", "a/b"));
    EXPECT_FALSE(less("a/b", "a"));
    EXPECT_FALSE(less("a", "a"));
}

class MemFsWithOneFile : public ::testing::Test {
protected:
    MemFs fs{{{"data/run1.xyz", text_source("0123456789")}}};
};

TEST_F(MemFsWithOneFile, OpensByNormalisedNameAndNamesWhatWasNotProvided) {
    EXPECT_TRUE(fs.open("data/./run1.xyz"));
    EXPECT_TRUE(fs.open("data//run1.xyz/"));
    const auto dir = fs.open("data");
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error().kind, IoErrorKind::IsADirectory);
    EXPECT_EQ(dir.error().text(), "data was not provided");
    const auto other = fs.open("data/run2.xyz");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().kind, IoErrorKind::NotFound);
    EXPECT_EQ(error::display_error(error::io_error("data/run2.xyz", other.error())),
              "I/O error on data/run2.xyz: data/run2.xyz was not provided");
    // Messages quote the name as written, not its normalisation.
    EXPECT_EQ(fs.open("./data//run2.xyz").error().text(), "./data//run2.xyz was not provided");
    EXPECT_FALSE(fs.is_local());
}

TEST_F(MemFsWithOneFile, MetadataListingsAndExistence) {
    for (const char* name : {"", "data"}) {
        const auto m = fs.metadata(name);
        ASSERT_TRUE(m) << name;
        EXPECT_TRUE(m->is_dir);
        EXPECT_EQ(m->len, 0u);
        EXPECT_FALSE(m->modified);
    }
    EXPECT_EQ(fs.metadata("data/run1.xyz")->len, 10u);
    EXPECT_FALSE(fs.metadata("data/run1.xyz")->is_dir);

    const auto listing = fs.read_dir("data");
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->size(), 1u);
    EXPECT_EQ((*listing)[0].path(), "data/run1.xyz");
    EXPECT_EQ((*listing)[0].metadata()->len, 10u);
    EXPECT_FALSE((*listing)[0].metadata()->is_dir);

    const auto root = fs.read_dir("");
    ASSERT_TRUE(root);
    ASSERT_EQ(root->size(), 1u);
    EXPECT_EQ((*root)[0].path(), "data");
    EXPECT_TRUE((*root)[0].metadata()->is_dir);

    const auto file = fs.read_dir("data/run1.xyz");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().kind, IoErrorKind::NotADirectory);
    EXPECT_EQ(file.error().text(), "data/run1.xyz is a file");
    const auto other = fs.read_dir("other");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().kind, IoErrorKind::NotFound);
    EXPECT_EQ(other.error().text(), "other was not provided");

    EXPECT_TRUE(fs.exists(""));
    EXPECT_TRUE(fs.exists("."));
    EXPECT_TRUE(fs.exists("data"));
    EXPECT_FALSE(fs.exists("dat"));
}

TEST(MemFs, ListsChildrenOnceInByteOrderAndPrefixesWholeComponents) {
    const MemFs fs({{"ab/c", text_source("1")},
                    {"a/z", text_source("22")},
                    {"a/b", text_source("333")},
                    {"a/b/deeper", text_source("4444")},
                    {"a/B", text_source("55555")}});
    const auto listing = fs.read_dir("a/");
    ASSERT_TRUE(listing);
    std::vector<std::string> paths;
    for (const auto& e : *listing)
        paths.push_back(e.path());
    EXPECT_EQ(paths, (std::vector<std::string>{"a/B", "a/b", "a/z"}));
    // a/b is a file and the prefix of a longer key: it lists as a directory.
    EXPECT_TRUE((*listing)[1].metadata()->is_dir);
    EXPECT_EQ((*listing)[0].metadata()->len, 5u);
    EXPECT_FALSE(fs.metadata("a/b")->is_dir); // but opens as the file it is
    EXPECT_FALSE(fs.exists("a/c"));
    EXPECT_FALSE(fs.read_dir("ab/c/d"));
    EXPECT_NE(fs.describe().find("MemFs"), std::string::npos);
}

TEST(SingleFileRequest, HoldsOneSourceUnderTheNormalisedName) {
    const auto request = source::single_file_request("./in//run.xyz", text_source("abc"));
    EXPECT_EQ(request.path, "in/run.xyz");
    ASSERT_TRUE(request.fs);
    EXPECT_EQ(*(*request.fs->open(request.path))->len(), 3u);
    const auto companion = request.fs->open("in/run.idx");
    ASSERT_FALSE(companion);
    EXPECT_EQ(companion.error().text(), "in/run.idx was not provided");
}

TEST(LocalFs, FollowsLinksAndReportsTheOperatingSystemsErrors) {
    testing::TempDir dir;
    const std::string target = dir.write("target.bin", "12345");
    const std::string link = dir / "link.bin";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string dangling = dir / "dangling";
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), dangling.c_str()), 0);
    const LocalFs& fs = *LocalFs::shared();

    const auto m = fs.metadata(link);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->len, 5u);
    EXPECT_FALSE(m->is_dir);
    EXPECT_TRUE(m->modified);
    EXPECT_EQ(fs.metadata(dangling).error().kind, IoErrorKind::NotFound);
    EXPECT_FALSE(fs.exists(dangling));
    EXPECT_TRUE(fs.metadata(dir.path())->is_dir);

    const auto of_file = fs.read_dir(target);
    ASSERT_FALSE(of_file);
    EXPECT_EQ(of_file.error().kind, IoErrorKind::NotADirectory);
    EXPECT_EQ(of_file.error().os_error, ENOTDIR);
    EXPECT_EQ(fs.read_dir(dir / "missing").error().kind, IoErrorKind::NotFound);

    const auto listing = fs.read_dir(dir.path() + "/");
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->size(), 3u);
    for (const auto& e : *listing)
        EXPECT_EQ(e.path().rfind(dir.path() + "/", 0), 0u) << e.path();
    // Deferred metadata is resolved when asked: a file deleted after the listing is not found.
    std::filesystem::remove(target);
    for (const auto& e : *listing) {
        if (e.path().ends_with("target.bin")) {
            EXPECT_EQ(e.metadata().error().kind, IoErrorKind::NotFound);
        }
    }
    EXPECT_TRUE(fs.is_local());
    EXPECT_EQ(join_path("", "x"), "x");
    EXPECT_EQ(join_path("d/", "x"), "d/x");
    EXPECT_EQ(join_path("d", "x"), "d/x");
}

} // namespace
} // namespace tarnwhistle::core
