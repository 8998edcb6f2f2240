#include "codecs/codec_error.hpp"

#include <fmt/format.h>

namespace tarnwhistle::codecs {

CodecError CodecError::corrupt(std::string_view codec, std::string detail) {
    CodecError e;
    e.kind_ = CodecErrorKind::Corrupt;
    e.codec_ = codec;
    e.text_ = std::move(detail);
    return e;
}

CodecError CodecError::not_compiled(std::string_view codec, std::string_view feature) {
    CodecError e;
    e.kind_ = CodecErrorKind::NotCompiled;
    e.codec_ = codec;
    e.feature_ = feature;
    return e;
}

CodecError CodecError::unsupported(std::string_view codec, std::string what) {
    CodecError e;
    e.kind_ = CodecErrorKind::Unsupported;
    e.codec_ = codec;
    e.text_ = std::move(what);
    return e;
}

CodecError CodecError::size_mismatch(std::uint64_t decoded, std::uint64_t expected,
                                     std::string_view codec) {
    CodecError e;
    e.kind_ = CodecErrorKind::SizeMismatch;
    e.codec_ = codec;
    e.decoded_ = decoded;
    e.expected_ = expected;
    return e;
}

std::string CodecError::message() const {
    switch (kind_) {
    case CodecErrorKind::Corrupt:
        return fmt::format("{}: {}", codec_, text_);
    case CodecErrorKind::NotCompiled:
        return fmt::format("{} support was not compiled in (feature `{}`)", codec_, feature_);
    case CodecErrorKind::Unsupported:
        return fmt::format("{}: {} is not supported", codec_, text_);
    case CodecErrorKind::SizeMismatch:
        return fmt::format("decoded {} data is {} bytes, expected {}", codec_, decoded_, expected_);
    }
    return {};
}

core::IoError CodecError::into_io_error() && {
    return core::IoError::with_message(core::IoErrorKind::InvalidData, message());
}

} // namespace tarnwhistle::codecs
