#include "codecs/codec_error.hpp"

#include <gtest/gtest.h>

namespace tarnwhistle::codecs {
namespace {

TEST(CodecError, MessagesOfTheFourVariants) {
    EXPECT_EQ(CodecError::size_mismatch(10, 12, "chunked").message(),
              "decoded chunked data is 10 bytes, expected 12");
    EXPECT_EQ(CodecError::not_compiled("zstd", "zstd").message(),
              "zstd support was not compiled in (feature `zstd`)");
    EXPECT_EQ(CodecError::corrupt("chunked", "empty codec entry").message(),
              "chunked: empty codec entry");
    EXPECT_EQ(CodecError::unsupported("chunked", "codec 7").message(),
              "chunked: codec 7 is not supported");
}

TEST(CodecError, IntoIoErrorKeepsTheMessage) {
    core::IoError io = CodecError::corrupt("lzw", "InvalidCode").into_io_error();
    EXPECT_EQ(io.kind, core::IoErrorKind::InvalidData);
    EXPECT_EQ(io.text(), "lzw: InvalidCode");
}

} // namespace
} // namespace tarnwhistle::codecs
