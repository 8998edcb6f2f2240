#include "core/deflate/inflate.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

namespace tarnwhistle::core::deflate {
namespace {

using Buffer = std::vector<std::uint8_t>;

Buffer text(std::size_t n) {
    Buffer out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>("deflate me, "[i % 12] + (i / 97) % 7);
    return out;
}

Buffer compress(const Buffer& data, WrapperKind wrapper) {
    z_stream z{};
    EXPECT_EQ(::deflateInit2(&z, 6, Z_DEFLATED, wrapper == WrapperKind::Raw ? -15 : 15, 8,
                           Z_DEFAULT_STRATEGY),
              Z_OK);
    Buffer out(::deflateBound(&z, data.size()));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(::deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    ::deflateEnd(&z);
    return out;
}

struct Case {
    std::string name;
    WrapperKind wrapper;
    std::size_t room_delta; // room = data size + delta − cut_room
    std::size_t cut_room;
    std::size_t cut_input; // bytes dropped from the end of the stream
    bool reserved_block;   // the first block claims the reserved block type
    InflateStopKind stop;
};

TEST(Inflate, BothDecodersAnswerAlike) {
    const Buffer data = text(200000);
    const std::vector<Case> cases = {
        {"raw exact", WrapperKind::Raw, 0, 0, 0, false, InflateStopKind::End},
        {"zlib exact", WrapperKind::Zlib, 0, 0, 0, false, InflateStopKind::End},
        {"zlib with room to spare", WrapperKind::Zlib, 100, 0, 0, false, InflateStopKind::End},
        {"raw buffer too small", WrapperKind::Raw, 0, 1000, 0, false, InflateStopKind::OutputFull},
        {"zlib buffer too small", WrapperKind::Zlib, 0, 1, 0, false, InflateStopKind::OutputFull},
        {"raw cut short", WrapperKind::Raw, 0, 0, 500, false, InflateStopKind::InputEnded},
        {"zlib cut short", WrapperKind::Zlib, 0, 0, 500, false, InflateStopKind::InputEnded},
        {"zlib without its checksum", WrapperKind::Zlib, 0, 0, 4, false,
         InflateStopKind::InputEnded},
        {"zlib broken", WrapperKind::Zlib, 0, 0, 0, true, InflateStopKind::Invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer stream = compress(data, c.wrapper);
        stream.resize(stream.size() - c.cut_input);
        if (c.reserved_block) stream[c.wrapper == WrapperKind::Zlib ? 2 : 0] |= 0x06;
        const std::size_t room = data.size() + c.room_delta - c.cut_room;
        Buffer whole(room), prefix(room);
        const InflateOutcome a = inflate_whole(c.wrapper, stream, whole);
        const InflateOutcome b = inflate_prefix(c.wrapper, stream, prefix);
        EXPECT_EQ(a.stop, c.stop);
        EXPECT_EQ(a.stop, b.stop);
        EXPECT_EQ(a.produced, b.produced);
        EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + a.produced, prefix.begin()));
        if (c.stop == InflateStopKind::End || c.stop == InflateStopKind::OutputFull) {
            ASSERT_EQ(a.produced, std::min(room, data.size()));
            EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + a.produced, data.begin()));
        }
        const FastOutcome fast = inflate_fast_only(c.wrapper, stream, whole);
        EXPECT_EQ(fast.complete, c.stop == InflateStopKind::End);
    }
}

} // namespace
} // namespace tarnwhistle::core::deflate
