#pragma once
// The error of every codec: corrupt data, a codec left out of the build, a valid variant that is
// not decoded, or an output whose size differs from the declared one.

#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "core/io_error.hpp"

namespace tarnwhistle::codecs {

enum class CodecErrorKind : std::uint8_t { Corrupt, NotCompiled, Unsupported, SizeMismatch };

class CodecError {
public:
    static CodecError corrupt(std::string_view codec, std::string detail);
    static CodecError not_compiled(std::string_view codec, std::string_view feature);
    static CodecError unsupported(std::string_view codec, std::string what);
    static CodecError size_mismatch(std::uint64_t decoded, std::uint64_t expected,
                                    std::string_view codec);

    CodecErrorKind kind() const { return kind_; }
    std::string_view codec() const { return codec_; }
    // The detail of Corrupt, the what of Unsupported; empty otherwise.
    const std::string& text() const { return text_; }
    std::string_view feature() const { return feature_; }
    std::uint64_t decoded() const { return decoded_; }
    std::uint64_t expected() const { return expected_; }

    // "{codec}: {detail}", "{codec} support was not compiled in (feature `{feature}`)",
    // "{codec}: {what} is not supported" or "decoded {codec} data is {n} bytes, expected {m}".
    std::string message() const;

    // An I/O error of the invalid-data kind whose text is message().
    core::IoError into_io_error() &&;

private:
    CodecErrorKind kind_ = CodecErrorKind::Corrupt;
    std::string_view codec_;   // static text
    std::string_view feature_; // static text
    std::string text_;
    std::uint64_t decoded_ = 0;
    std::uint64_t expected_ = 0;
};

template <class T> using CodecResult = tl::expected<T, CodecError>;

inline tl::unexpected<CodecError> codec_fail(CodecError e) {
    return tl::unexpected<CodecError>(std::move(e));
}

// The bounds every streaming decoder shares.
inline constexpr std::uint64_t kMaxReserve = 64ull << 20;       // reserved before output exists
inline constexpr std::uint64_t kUndeclaredCeiling = 1ull << 30; // output limit with no size given
inline constexpr std::uint64_t kMaxHeaderSize = 1ull << 31; // sizes a container header may claim

} // namespace tarnwhistle::codecs
