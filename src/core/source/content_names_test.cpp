#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/error.hpp"
#include "core/source/content_names.hpp"
#include "core/source/local_fs.hpp"
#include "core/source/mem_fs.hpp"
#include "core/source/mem_source.hpp"
#include "core/source/temp_dir_for_tests.hpp"

namespace tarnwhistle::core::source {
namespace {

SourcePtr sized_source(std::size_t n) {
    return MemSource::from_bytes("m", *Bytes::zeroed(n));
}

TEST(FolderOf, DropsTheLastComponent) {
    EXPECT_EQ(folder_of("data/run.xyz"), "data");
    EXPECT_EQ(folder_of("run.xyz"), "");
    EXPECT_EQ(folder_of("/run.xyz"), "/");
    EXPECT_EQ(folder_of("/a/b/"), "/a");
}

TEST(ContentNames, OnlyNamesInsideTheFolderResolve) {
    const MemFs fs({{"data/run.xyz", sized_source(1)},
                    {"data/a.xml", sized_source(5)},
                    {"data/sub/b.xml", sized_source(3)},
                    {"secret", sized_source(2)}});
    const struct {
        std::string_view name;
        NameForm form;
        const char* expected; // nullptr: refused
    } cases[] = {
        {"a.xml", NameForm::Plain, "data/a.xml"},
        {"sub/b.xml", NameForm::Relative, "data/sub/b.xml"},
        {"./sub//b.xml", NameForm::Relative, "data/sub/b.xml"},
        {"sub/b.xml", NameForm::Plain, nullptr},
        {"sub\\b.xml", NameForm::Plain, nullptr},
        {"../secret", NameForm::Relative, nullptr},
        {"sub/../../secret", NameForm::Relative, nullptr},
        {"..", NameForm::Plain, nullptr},
        {"/secret", NameForm::Relative, nullptr},
        {"", NameForm::Plain, nullptr},
        {".", NameForm::Relative, nullptr},
        {std::string_view("a.xml\0x", 7), NameForm::Plain, nullptr},
    };
    for (const auto& c : cases) {
        const auto path = content_path(fs, "data", c.name, c.form, "fmt", "settings file");
        if (c.expected) {
            ASSERT_TRUE(path) << c.name;
            EXPECT_EQ(*path, c.expected);
        } else {
            ASSERT_FALSE(path) << c.name;
            EXPECT_TRUE(path.error().as<UnsupportedError>()) << c.name;
        }
    }
    const auto refused =
        content_path(fs, "data", "../secret", NameForm::Relative, "fmt", "index file");
    EXPECT_EQ(error::display_error(refused.error()),
              "fmt: unsupported feature: index file name \"../secret\" leads outside the data "
              "set's folder");

    const auto bytes =
        read_content_file(fs, "data", "a.xml", NameForm::Plain, 5, "fmt", "settings file");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 5u);
    EXPECT_FALSE(
        read_content_file(fs, "data", "a.xml", NameForm::Plain, 4, "fmt", "settings file"));
    const auto missing =
        open_content_file(fs, "data", "c.xml", NameForm::Plain, "fmt", "settings file");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().as<IoFailure>()->source.kind, IoErrorKind::NotFound);
}

TEST(ContentNames, LocalLinksFifosAndDirectoriesAreRefused) {
    testing::TempDir outside;
    const std::string secret = outside.write("secret.txt", "top secret");
    testing::TempDir dir;
    const std::string folder = dir.path();
    dir.write("inside.txt", "hello");
    ASSERT_EQ(::symlink(secret.c_str(), (dir / "escape.txt").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "inside.txt").c_str(), (dir / "alias.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "outlink").c_str()), 0);
    const Fs& fs = *LocalFs::shared();
    const auto read = [&](std::string_view name, NameForm form = NameForm::Plain) {
        return read_content_file(fs, folder, name, form, 1000, "fmt", "companion");
    };

    const auto inside = read("inside.txt");
    ASSERT_TRUE(inside);
    EXPECT_EQ(std::string(inside->data(), inside->data() + inside->size()), "hello");
    ASSERT_TRUE(read("alias.txt")); // a link that stays inside the folder is followed
    const auto opened =
        open_content_file(fs, folder, "alias.txt", NameForm::Plain, "fmt", "companion");
    ASSERT_TRUE(opened);
    EXPECT_EQ((*opened)->path(), dir / "alias.txt");

    const auto escape = read("escape.txt");
    ASSERT_FALSE(escape);
    EXPECT_TRUE(escape.error().as<UnsupportedError>());
    EXPECT_FALSE(read("outlink/secret.txt", NameForm::Relative));

    // A FIFO is refused at once instead of blocking the reader.
    const auto pipe = read("pipe");
    ASSERT_FALSE(pipe);
    EXPECT_EQ(error::display_error(pipe.error()),
              "I/O error on " + (dir / "pipe") + ": not a regular file");
    EXPECT_FALSE(read("sub"));
    EXPECT_FALSE(read("missing.txt"));
    EXPECT_EQ(read("missing.txt").error().as<IoFailure>()->source.kind, IoErrorKind::NotFound);

    // Relative folders resolve against the working directory like any local name.
    EXPECT_TRUE(content_path(fs, folder, "inside.txt", NameForm::Plain, "fmt", "companion"));
}

} // namespace
} // namespace tarnwhistle::core::source
