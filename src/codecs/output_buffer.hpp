#pragma once
// A growing output buffer for the streaming decoders: zero-filled memory (calloc) that grows by
// doubling and is handed out as core::Bytes without a copy.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "codecs/codec_error.hpp"
#include "core/bytes.hpp"

namespace tarnwhistle::codecs {

class OutputBuffer {
public:
    OutputBuffer() = default;

    // Makes room for at least n bytes in total; false when the memory cannot be had.
    bool reserve(std::uint64_t n) {
        if (n <= buf_.size()) return true;
        if (n > SIZE_MAX) return false;
        auto grown = core::Bytes::zeroed(static_cast<std::size_t>(n));
        if (!grown) return false;
        if (size_ != 0) std::memcpy(grown->data(), buf_.data(), size_);
        buf_ = std::move(*grown);
        return true;
    }
    // Makes room for `extra` more bytes, growing geometrically.
    bool ensure(std::uint64_t extra) {
        const std::uint64_t need = size_ + extra;
        if (need <= buf_.size()) return true;
        return reserve(
            std::max<std::uint64_t>(need, std::max<std::uint64_t>(buf_.size() * 2, 4096)));
    }
    bool append(const std::uint8_t* p, std::size_t n) {
        if (!ensure(n)) return false;
        if (n != 0) std::memcpy(buf_.data() + size_, p, n);
        size_ += n;
        return true;
    }
    bool push(std::uint8_t b) {
        if (size_ == buf_.size() && !ensure(1)) return false;
        buf_[size_++] = b;
        return true;
    }

    std::uint8_t* data() { return buf_.data(); }
    const std::uint8_t* data() const { return buf_.data(); }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return buf_.size(); }
    // Sets the length after raw writes into reserved room (n <= capacity()).
    void set_size(std::size_t n) { size_ = n; }

    core::Bytes finish() && {
        buf_.truncate(size_);
        return std::move(buf_);
    }

private:
    core::Bytes buf_; // its size is the capacity
    std::size_t size_ = 0;
};

// The up-front reservation: min(declared, 64 MiB), further bounded by what the input could
// possibly expand to at the codec's largest compression ratio.
inline std::uint64_t reservation(std::uint64_t declared, std::uint64_t input_len,
                                 std::uint64_t max_ratio) {
    std::uint64_t bound = 0;
    if (__builtin_mul_overflow(input_len, max_ratio, &bound)) bound = UINT64_MAX;
    return std::min({declared, kMaxReserve, bound});
}

inline CodecError out_of_memory(std::string_view codec) {
    return CodecError::corrupt(codec, "cannot allocate the output buffer");
}

} // namespace tarnwhistle::codecs
