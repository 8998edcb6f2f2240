#include "core/check.hpp"
#include "core/error.hpp"
#include "core/result.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace tarnwhistle::core {
namespace {

using error::display_error;

TEST(Error, MessageTextsFollowTheKind) {
    struct Case {
        Error error;
        const char* text;
    };
    const Case cases[] = {
        {UnknownFormatError{"/data/x.bin"}, "unrecognized file format: /data/x.bin"},
        {error::unsupported_error("tabular data", "Use `tarnwhistle trace`.", "core"),
         "core: unsupported feature: tabular data"},
        {CorruptError{0, "the file is empty (0 bytes)", "input"},
         "input: corrupt file: the file is empty (0 bytes)"},
        {error::usage_error("table 3 out of range"), "usage error: table 3 out of range"},
        {error::other_error("plain message"), "plain message"},
        {error::io_error("/a/b", IoError::from_os(ENOENT)),
         "I/O error on /a/b: No such file or directory (os error 2)"},
        {error::io_error("m", IoError::with_message(IoErrorKind::UnexpectedEof,
                                                    "source ends inside the read")),
         "I/O error on m: source ends inside the read"},
    };
    for (const auto& c : cases) EXPECT_EQ(display_error(c.error), c.text);
}

TEST(Error, KindsAndFieldsStayReachable) {
    Error e = error::io_error("p", IoError::from_os(ENOENT));
    EXPECT_EQ(e.kind(), ErrorKind::Io);
    ASSERT_NE(e.as<IoFailure>(), nullptr);
    EXPECT_TRUE(e.as<IoFailure>()->source.is_not_found());
    EXPECT_EQ(IoError::from_os(EINTR).kind, IoErrorKind::Interrupted);

    Error u = error::unsupported_error("x", "Do y.", "tiff");
    ASSERT_NE(u.as<UnsupportedError>(), nullptr);
    EXPECT_EQ(*u.as<UnsupportedError>()->hint, "Do y.");
    EXPECT_EQ(u.kind(), ErrorKind::Unsupported);
}

Result<int> half(int v) {
    if (v % 2) return fail(error::usage_error("odd"));
    return v / 2;
}
Result<int> quarter(int v) {
    TW_TRY(h, half(v));
    TW_TRY(q, half(h));
    return q;
}

TEST(Error, TryPropagatesTheFirstFailure) {
    EXPECT_EQ(*quarter(8), 2);
    auto r = quarter(6);
    ASSERT_FALSE(r);
    EXPECT_EQ(display_error(r.error()), "usage error: odd");
}

TEST(CheckReport, ErrorFindingClearsOkForGood) {
    CheckReport report;
    report.push({Severity::Warning, "a", "w", std::nullopt});
    report.push({Severity::Info, "b", "i", 12});
    EXPECT_TRUE(report.ok);
    report.push({Severity::Error, "c", "e", std::nullopt});
    report.push({Severity::Info, "d", "i", std::nullopt});
    EXPECT_FALSE(report.ok);
    ASSERT_EQ(report.findings.size(), 4u);
    EXPECT_EQ(report.findings[2].code, "c");
    EXPECT_EQ(severity_text(Severity::Warning), "warning");
}

} // namespace
} // namespace tarnwhistle::core
