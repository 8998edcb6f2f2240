#include <gtest/gtest.h>

#include <cstring>

#include "core/json/writer.hpp"
#include "core/source/mem_fs.hpp"
#include "core/source/mem_source.hpp"
#include "dcimg/dataset.hpp"

namespace tarnwhistle::dcimg {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    std::memcpy(b.data() + at, &v, 4);
}
void put64(Bytes& b, std::size_t at, std::uint64_t v) {
    if (b.size() < at + 8) b.resize(at + 8);
    std::memcpy(b.data() + at, &v, 8);
}
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    std::memcpy(b.data() + at, &v, 2);
}

// Frames of `width` x `height` 16-bit pixels whose value is frame * 1000 + index.
struct Spec {
    std::uint32_t version = layout::kVersionFramed;
    std::uint32_t frames = 3;
    std::uint32_t width = 4;
    std::uint32_t height = 3;
    std::uint32_t row_bytes = 8;
    std::vector<std::uint32_t> counters{5, 6, 7};
    bool stored = true; // 2 stored pixels at row 1, column 1
    bool camera = true; // framed: a camera block with model, serial and sub-array
    bool footer = true; // packed: footer tables
    std::uint32_t sessions = 1;
};

Bytes build(const Spec& s) {
    const std::uint32_t header = 232;
    const std::uint32_t frame_bytes = s.row_bytes * s.height;
    Bytes b(header, 0);
    std::memcpy(b.data(), "DCIMG\0\0\0", 8);
    put32(b, 8, s.version);
    put32(b, 32, s.sessions);
    put32(b, 36, s.frames);
    put32(b, 40, header);
    const auto pixels = [&](std::uint32_t f) {
        Bytes p(frame_bytes, 0xEE); // row padding shows as 0xEE
        for (std::uint32_t y = 0; y < s.height; ++y)
            for (std::uint32_t x = 0; x < s.width; ++x)
                put16(p, y * s.row_bytes + 2 * x,
                      static_cast<std::uint16_t>(f * 1000 + y * s.width + x));
        // The camera overwrites two pixels at row 1, column 1.
        if (s.stored) {
            put16(p, s.row_bytes + 2, 0xFFFF);
            put16(p, s.row_bytes + 4, 0xFFFF);
        }
        return p;
    };
    const std::uint32_t stored_bytes = 4;
    const std::uint32_t stored_position = s.row_bytes + 2;
    if (s.version == layout::kVersionFramed) {
        const std::uint32_t trailer = 32;
        const std::uint32_t data = 1024; // frames start after the session header
        Bytes session(data, 0);
        put32(session, 60, s.frames);
        put32(session, 64, 2);
        put32(session, 72, s.width);
        put32(session, 76, s.height);
        put32(session, 80, s.row_bytes);
        put32(session, 84, frame_bytes);
        put64(session, 96, data);
        put32(session, 116, frame_bytes + trailer);
        put32(session, 124, trailer);
        std::size_t entry = 240;
        if (s.stored) { // block at relative 600 (S + 160 + 440)
            put32(session, entry, 4);
            put32(session, entry + 4, 24);
            put64(session, entry + 8, 440);
            put32(session, 600 + 12, stored_bytes);
            put32(session, 600 + 16, stored_position);
            entry += 16;
        }
        if (s.camera) { // 248-byte block at relative 700
            put32(session, entry, 2);
            put32(session, entry + 4, 248);
            put64(session, entry + 8, 540);
            std::memcpy(session.data() + 700, "v1.0", 4);
            std::memcpy(session.data() + 700 + 64, "C15440-20UP  ", 13);
            std::memcpy(session.data() + 700 + 144, "S/N: 123", 8);
            put16(session, 700 + 200, 0);
            put16(session, 700 + 202, 8);
            put16(session, 700 + 204, 0);
            put16(session, 700 + 206, 6);
        }
        for (std::uint32_t f = 0; f < s.frames; ++f) {
            Bytes p = pixels(f);
            Bytes t(trailer, 0);
            put32(t, 0, f < s.counters.size() ? s.counters[f] : f);
            put32(t, 4, 1000);
            put32(t, 8, 100 * f);
            put16(t, 12, static_cast<std::uint16_t>(7000 + f));
            put16(t, 14, static_cast<std::uint16_t>(8000 + f));
            session.insert(session.end(), p.begin(), p.end());
            session.insert(session.end(), t.begin(), t.end());
        }
        put64(session, 0, session.size());
        b.insert(b.end(), session.begin(), session.end());
    } else {
        const std::uint32_t data = 256;
        Bytes session(data, 0);
        put32(session, 32, s.frames);
        put32(session, 36, 2);
        put32(session, 44, s.width);
        put32(session, 48, s.row_bytes);
        put32(session, 52, s.height);
        put32(session, 56, frame_bytes);
        put32(session, 68, data);
        for (std::uint32_t f = 0; f < s.frames; ++f) {
            Bytes p = pixels(f);
            session.insert(session.end(), p.begin(), p.end());
        }
        put64(session, 72, session.size()); // the footer follows the frames
        put64(session, 0, session.size());
        if (s.footer) {
            Bytes footer(128, 0);
            put32(footer, 0, 7);
            put64(footer, 8, 16); // table directory at F + 16
            const std::uint64_t counters = 128;
            const std::uint64_t stamps = counters + 4 * s.frames;
            const std::uint64_t stored = stamps + 8 * s.frames;
            put64(footer, 16 + 48, counters);
            put64(footer, 16 + 64, stamps);
            put64(footer, 16 + 88, stored);
            put32(footer, 16 + 100, stored_position);
            put64(footer, 16 + 104, stored_bytes);
            footer.resize(stored + stored_bytes * s.frames);
            for (std::uint32_t f = 0; f < s.frames; ++f) {
                put32(footer, counters + 4 * f, f < s.counters.size() ? s.counters[f] : f);
                put32(footer, stamps + 8 * f, 1000);
                put32(footer, stamps + 8 * f + 4, 100 * f);
                put16(footer, stored + 4 * f, static_cast<std::uint16_t>(7000 + f));
                put16(footer, stored + 4 * f + 2, static_cast<std::uint16_t>(8000 + f));
            }
            put32(footer, 40, static_cast<std::uint32_t>(footer.size()));
            session.insert(session.end(), footer.begin(), footer.end());
        }
        b.insert(b.end(), session.begin(), session.end());
    }
    put64(b, 48, b.size());
    return b;
}

core::Result<core::DatasetPtr> open(const Bytes& bytes, std::string name = "cam/run_001.dcimg") {
    auto owned = core::Bytes::copy_of(bytes);
    auto source = core::MemSource::from_bytes(name, std::move(*owned));
    return dataset::dcimg_format()->open(core::source::single_file_request(name, source));
}

std::string text(const core::Error& e) {
    return core::error::display_error(e);
}

std::string json(const core::JsonValue& v) {
    std::string out;
    core::json::Writer w(out);
    w.value(v);
    return out;
}

std::uint16_t pixel(const core::Plane& p, std::uint32_t x, std::uint32_t y) {
    std::uint16_t v;
    std::memcpy(&v, p.data.data() + 2 * (y * p.width + x), 2);
    return v;
}

TEST(Dcimg, BothVersionsServeFramesWithStoredPixelsPutBack) {
    for (const std::uint32_t version : {layout::kVersionFramed, layout::kVersionPacked}) {
        Spec s;
        s.version = version;
        s.row_bytes = 10; // padded rows
        auto d = open(build(s));
        ASSERT_TRUE(d) << text(d.error());
        auto info = (*d)->info();
        ASSERT_TRUE(info);
        const auto& im = info->images.at(0);
        EXPECT_EQ(im.name, "run_001");
        EXPECT_EQ((std::tuple{im.size_x, im.size_y, im.size_t}), (std::tuple{4u, 3u, 3u}));
        EXPECT_EQ(im.acquired_at, "1970-01-01T00:16:40.000000Z");
        ASSERT_TRUE(im.time_increment_s);
        EXPECT_NEAR(*im.time_increment_s, 0.0001, 1e-12);
        EXPECT_EQ(json(im.extra.at("frame_counter_range")), "[5,7]");
        EXPECT_EQ(json(im.extra.at("stored_pixels")),
                  R"({"row":1,"column":1,"count":2,"applied":true})");
        auto plane = (*d)->read_plane(0, {0, 0, 2});
        ASSERT_TRUE(plane) << text(plane.error());
        EXPECT_EQ(plane->data.size(), 4u * 3 * 2);
        EXPECT_EQ(pixel(*plane, 3, 2), 2000 + 11);
        EXPECT_EQ(pixel(*plane, 0, 1), 2000 + 4);
        EXPECT_EQ(pixel(*plane, 1, 1), 7002); // the stored values, not the camera's 0xFFFF
        EXPECT_EQ(pixel(*plane, 2, 1), 8002);
        auto meta = (*d)->plane_metadata(0, true, 2);
        ASSERT_TRUE(meta);
        EXPECT_EQ(meta->total, 3u);
        ASSERT_EQ(meta->records.size(), 2u);
        EXPECT_EQ(
            json(meta->records[1]),
            R"({"t":1,"frame":6,"delta_t_s":0.0001,"acquired_at":"1970-01-01T00:16:40.000100Z"})");
        auto check = (*d)->check();
        ASSERT_TRUE(check);
        EXPECT_TRUE(check->ok);
        EXPECT_EQ(check->checks_performed.size(), version == layout::kVersionPacked ? 6u : 5u);
        EXPECT_TRUE(check->findings.empty());
    }
}

TEST(Dcimg, CameraBlockAndListing) {
    Spec s;
    s.frames = 66;
    auto d = open(build(s));
    ASSERT_TRUE(d) << text(d.error());
    auto info = (*d)->info();
    const auto& im = info->images[0];
    EXPECT_EQ(im.instrument->model, "C15440-20UP");
    EXPECT_EQ(json(im.extra.at("camera_serial")), "\"123\"");
    EXPECT_EQ(json(im.extra.at("binning")), "2");
    auto entries = (*d)->entries();
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u + 64 + 1);
    EXPECT_EQ(entries->back().name, "frames 64..66");
    EXPECT_EQ(json(*entries->back().details), R"({"count":2,"stride":56})");
}

TEST(Dcimg, RefusalsHaveTheirTexts) {
    const Bytes good = build(Spec{});
    struct Case {
        std::function<void(Bytes&)> damage;
        const char* message;
    };
    const Case cases[] = {
        {[](Bytes& b) { b.resize(7); }, "dcimg: corrupt file: missing DCIMG signature"},
        {[](Bytes& b) { b[5] = 'X'; }, "dcimg: corrupt file: missing DCIMG signature"},
        {[](Bytes& b) { b.resize(20); },
         "session count at offset 32 lies past the end of the file (truncated header)"},
        {[](Bytes& b) { put32(b, 8, 6); }, "dcimg: unsupported feature: DCIMG format version 0x6"},
        {[](Bytes& b) { put32(b, 40, 47); }, "implausible header size 47"},
        {[](Bytes& b) { put32(b, 232 + 64, 4); }, "dcimg: unsupported feature: 4 bytes per pixel"},
        {[](Bytes& b) { put32(b, 232 + 80, 7); },
         "inconsistent frame geometry: 4 \u00d7 3 pixels of 2 bytes, 7 bytes per row"},
    };
    for (const auto& c : cases) {
        Bytes b = good;
        c.damage(b);
        auto d = open(b);
        ASSERT_FALSE(d) << c.message;
        EXPECT_NE(text(d.error()).find(c.message), std::string::npos) << text(d.error());
    }
}

TEST(Dcimg, DamageBecomesIssuesFindingsAndShortReads) {
    // A packed file without footer: no stamps, the footer issue is an error finding.
    Spec packed;
    packed.version = layout::kVersionPacked;
    packed.footer = false;
    auto d = open(build(packed));
    ASSERT_TRUE(d);
    auto info = (*d)->info();
    EXPECT_FALSE(info->images[0].acquired_at);
    EXPECT_NE(info->notes.back().find("is missing: frame counters"), std::string::npos);
    auto check = (*d)->check();
    EXPECT_FALSE(check->ok);

    // A framed file cut inside its last frame; counters that jump.
    Spec framed;
    framed.counters = {5, 6, 9};
    Bytes b = build(framed);
    b.resize(b.size() - 32 - 10);
    d = open(b);
    ASSERT_TRUE(d) << text(d.error());
    info = (*d)->info();
    EXPECT_NE(std::find(info->notes.begin(), info->notes.end(),
                        "file appears truncated: 2 of 3 frames are complete; run `check`"),
              info->notes.end());
    auto last = (*d)->read_plane(0, {0, 0, 2});
    ASSERT_FALSE(last);
    EXPECT_NE(text(last.error()).find("frame 2 needs 24 bytes at offset"), std::string::npos);
    EXPECT_TRUE((*d)->read_plane(0, {0, 0, 1}));
    check = (*d)->check();
    ASSERT_TRUE(check);
    EXPECT_FALSE(check->ok);
    bool frames = false, gap = false, length = false;
    for (const auto& f : check->findings) {
        frames = frames || f.message.starts_with("2 of 3 frames lie completely inside the file");
        gap = gap ||
              f.message ==
                  "the frame counter jumps 1 time(s) (first at frame 2: 6 \u2192 9); frames may "
                  "have been dropped during acquisition";
        length = length || f.message.starts_with("the header declares");
    }
    EXPECT_TRUE(frames);
    EXPECT_FALSE(gap); // the last trailer is gone with the frame
    EXPECT_TRUE(length);
    framed.counters = {5, 6, 9};
    d = open(build(framed));
    check = (*d)->check();
    EXPECT_TRUE(check->ok);
    ASSERT_EQ(check->findings.size(), 1u);
    EXPECT_EQ(check->findings[0].code, "frame_counter_gap");

    auto usage = (*d)->read_plane(0, {1, 0, 0});
    ASSERT_FALSE(usage);
    EXPECT_EQ(text(usage.error()), "usage error: plane c=1 z=0 t=0 out of range (c<1, z<1, t<3)");
    EXPECT_EQ(layout::timestamp_text(0, 5), "1970-01-01T00:00:00.000005Z");
    EXPECT_EQ(layout::timestamp_text(0, 1'000'000), "1970-01-01T00:00:00.999999Z");
}

TEST(Dcimg, SummariserRows) {
    auto d = open(build(Spec{}));
    auto info = (*d)->info();
    const auto features = dataset::summarize(*info);
    std::vector<std::string> labels;
    for (const auto& r : features.rows)
        labels.push_back(r.label);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "0x1000000"), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "frames framed"), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "C15440-20UP"), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "binning 2"), labels.end());
    ASSERT_EQ(features.calibrations.size(), 1u);
    EXPECT_TRUE((*d)->assurance());
}

} // namespace
} // namespace tarnwhistle::dcimg
