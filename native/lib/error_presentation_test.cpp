#include "lib/error_presentation.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace tarnwhistle::native::errors {
namespace {

using namespace core;

std::string hint_of(const Error& e) { return hint_for(e).value_or("<none>"); }

TEST(ErrorPresentation, HintFollowsKindAndText) {
    struct Case {
        Error error;
        const char* hint_starts;
    };
    const Case cases[] = {
        {UnknownFormatError{"/tmp/._scan.czi"}, "This is a macOS AppleDouble fi"},
        {UnknownFormatError{"/tmp/._"}, "No reader recognised the file'"},
        {UnknownFormatError{"/tmp/plain.bin"}, "No reader recognised the file'"},
        {CorruptError{std::nullopt, "bad (only the file extension matched this format)", "czi"},
         "The file's first bytes do not "},
        {CorruptError{std::nullopt, "x.idx of the data set is missing", "czi"},
         "A file this data set lists is "},
        {CorruptError{std::nullopt, "ONLY THE FILE EXTENSION MATCHED THIS FORMAT", "czi"},
         "Run `tarnwhistle check <file>`"},
        {error::usage_error("table 3 out of range"), "Indices are zero-based; `tarn"},
        {error::usage_error("Select c=9"), "Selections are zero-based and "},
        {error::usage_error("--overwrite and select"), "Choose another output path, o"},
        {error::usage_error("the output name `x` has no extension"), "Name the output with the exte"},
        {error::usage_error("bad option"), "Check the arguments with `tarn"},
        {error::io_error("p", IoError::from_os(EACCES)), "Check that the path exists and"},
        {error::other_error("read-back verification failed (x); output discarded"),
         "The output was written to a te"},
        {error::other_error("boom"), "Unexpected failure: rerun with"},
        {UnsupportedError{"x", std::nullopt, "czi"}, "<none>"},
        {UnsupportedError{"x", "Do this.", "czi"}, "Do this."},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(hint_of(c.error).starts_with(c.hint_starts)) << error::display_error(c.error);
}

TEST(ErrorPresentation, AppleDoubleNamesTheRealFile) {
    const auto p = present_error(UnknownFormatError{"/tmp/._scan.czi"});
    EXPECT_EQ(p.class_name, "UnknownFormatError");
    EXPECT_EQ(p.code, "unknown_format");
    EXPECT_EQ(p.exit_code, 3);
    EXPECT_EQ(*p.filename, "/tmp/._scan.czi");
    EXPECT_EQ(*p.hint,
              "This is a macOS AppleDouble file: Finder metadata that macOS writes next to "
              "`scan.czi`, not data. Open `scan.czi` instead, and skip `._*` files.");
    EXPECT_EQ(p.message, "unrecognized file format: /tmp/._scan.czi (hint: " + *p.hint + ")");
}

TEST(ErrorPresentation, ClassesCodesAndFallbacks) {
    const auto missing = present_error(error::io_error("/no/such", IoError::from_os(ENOENT)));
    EXPECT_EQ(missing.class_name, "InstrumentFileNotFoundError");
    EXPECT_EQ(missing.fallback, FallbackKind::OSError);
    EXPECT_EQ(*missing.filename, "/no/such");
    const auto denied = present_error(error::io_error("/x", IoError::from_os(EACCES)));
    EXPECT_EQ(denied.class_name, "InstrumentIOError");
    EXPECT_EQ(denied.exit_code, 5);

    const auto bare = present_error(UnsupportedError{"tabular data", std::nullopt, "core"});
    EXPECT_EQ(bare.message, "core: unsupported feature: tabular data");
    EXPECT_FALSE(bare.hint);
    EXPECT_FALSE(bare.filename);
    EXPECT_EQ(present_error(error::usage_error("u")).fallback, FallbackKind::ValueError);
    EXPECT_EQ(present_error(CorruptError{1, "d", "f"}).fallback, FallbackKind::RuntimeError);
    // Paths with invalid UTF-8 are shown with U+FFFD.
    EXPECT_EQ(*present_error(UnknownFormatError{"a\xff" "b"}).filename, "a\xEF\xBF\xBD" "b");
}

TEST(ErrorPresentation, LastPathComponent) {
    EXPECT_EQ(*last_path_component("/tmp/a.czi"), "a.czi");
    EXPECT_EQ(*last_path_component("a.czi/./"), "a.czi");
    EXPECT_EQ(*last_path_component("rel"), "rel");
    EXPECT_FALSE(last_path_component("/"));
    EXPECT_FALSE(last_path_component("a/.."));
    EXPECT_FALSE(last_path_component(""));
}

} // namespace
} // namespace tarnwhistle::native::errors
