#pragma once
// Helpers of the codec tests: temporary folders, running the independent encoders that write the
// fixtures, reading their output.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/codec_error.hpp"

namespace tarnwhistle::codecs::testing {

using Buf = std::vector<std::uint8_t>;

inline bool have_tool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool have_python_module(const std::string& name) {
    return std::system(("/usr/bin/python3 -c 'import " + name + "' >/dev/null 2>&1").c_str()) == 0;
}

// A fresh folder under the system temp folder, removed when the object goes.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tw-codecs-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline Buf read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Buf(std::istreambuf_iterator<char>(f), {});
}

inline void write_file(const std::string& path, const Buf& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline bool run(const std::string& command) {
    return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

// Runs a Python snippet with Debian's interpreter; true when it exits with 0.
inline bool run_python(const TempDir& dir, const std::string& code) {
    const std::string script = dir.file("script.py");
    std::ofstream(script) << code;
    return run("/usr/bin/python3 " + script);
}

// Bytes that compress well but not trivially: a repeating ramp with noise every few bytes.
inline Buf sample_bytes(std::size_t n, std::uint32_t seed = 1) {
    Buf out(n);
    std::uint32_t x = seed;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] =
            (i % 7 == 0) ? static_cast<std::uint8_t>(x >> 24) : static_cast<std::uint8_t>(i / 3);
    }
    return out;
}

template <class T> std::string error_text(const CodecResult<T>& r) {
    return r ? std::string("<ok>") : r.error().message();
}

inline Buf to_buf(std::span<const std::uint8_t> s) {
    return Buf(s.begin(), s.end());
}

} // namespace tarnwhistle::codecs::testing

namespace tarnwhistle::codecs::testing {

// A little-endian, uncompressed, single-strip 8-bit grey TIFF holding `pixels` as width x height.
inline Buf make_grey_tiff(const Buf& pixels, std::uint32_t width, std::uint32_t height) {
    Buf t;
    auto u16 = [&](std::uint32_t v) {
        t.push_back(static_cast<std::uint8_t>(v));
        t.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    const std::uint16_t entries = 9;
    const std::uint32_t data_at = 8 + 2 + entries * 12 + 4;
    t = {'I', 'I', 42, 0};
    u32(8);
    u16(entries);
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        u16(tag);
        u16(type);
        u32(1);
        u32(value);
    };
    entry(256, 4, width);
    entry(257, 4, height);
    entry(258, 3, 8);
    entry(259, 3, 1);
    entry(262, 3, 1);
    entry(273, 4, data_at);
    entry(277, 3, 1);
    entry(278, 4, height);
    entry(279, 4, static_cast<std::uint32_t>(pixels.size()));
    u32(0);
    t.insert(t.end(), pixels.begin(), pixels.end());
    return t;
}

// The bytes of the first strip of a little-endian TIFF with one strip (as tiffcp writes it).
inline Buf first_strip(const Buf& tiff) {
    auto rd16 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(tiff.at(at) | (tiff.at(at + 1) << 8));
    };
    auto rd32 = [&](std::size_t at) { return rd16(at) | (rd16(at + 2) << 16); };
    const std::uint32_t ifd = rd32(4);
    const std::uint32_t count = rd16(ifd);
    std::uint32_t offset = 0, length = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t e = ifd + 2 + 12 * i;
        const std::uint32_t tag = rd16(e);
        const std::uint32_t value = rd16(e + 2) == 3 ? rd16(e + 8) : rd32(e + 8);
        if (tag == 273) offset = value;
        if (tag == 279) length = value;
    }
    return Buf(tiff.begin() + offset, tiff.begin() + offset + length);
}

// The strip that `tiffcp -c <compression>` writes for the given 8-bit grey pixels.
inline bool tiffcp_strip(const TempDir& dir, const Buf& pixels, std::uint32_t width,
                         std::uint32_t height, const std::string& compression, Buf& strip) {
    write_file(dir.file("in.tif"), make_grey_tiff(pixels, width, height));
    if (!run("tiffcp -s -r " + std::to_string(height) + " -c " + compression + " " +
             dir.file("in.tif") + " " + dir.file("out.tif")))
        return false;
    strip = first_strip(read_file(dir.file("out.tif")));
    return true;
}

} // namespace tarnwhistle::codecs::testing
