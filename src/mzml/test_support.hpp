#pragma once
// mzML documents written by the tests: spectra with arrays in any encoding, an offset index with
// exact offsets (or deliberately wrong ones), a chromatogram, and gzip compression.

#include <zlib.h>
#include <zstd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/source/mem_fs.hpp"
#include "core/source/mem_source.hpp"

namespace tarnwhistle::mzml::testing {

using Bytes = std::vector<std::uint8_t>;

inline std::string base64(const Bytes& bytes) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        for (int k = 18; k >= 0; k -= 6)
            out.push_back(a[(v >> k) & 63]);
    }
    if (bytes.size() - i == 1) {
        const std::uint32_t v = bytes[i] << 16;
        out += {a[v >> 18], a[(v >> 12) & 63], '=', '='};
    } else if (bytes.size() - i == 2) {
        const std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8;
        out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], '='};
    }
    return out;
}

inline Bytes zlib(const Bytes& raw) {
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(n);
    compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 6);
    out.resize(n);
    return out;
}

inline Bytes zstd(const Bytes& raw) {
    Bytes out(ZSTD_compressBound(raw.size()));
    out.resize(ZSTD_compress(out.data(), out.size(), raw.data(), raw.size(), 3));
    return out;
}

inline Bytes gzip(const std::string& text) {
    z_stream s{};
    deflateInit2(&s, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&s, static_cast<uLong>(text.size())) + 64);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    s.avail_in = static_cast<uInt>(text.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

template <class T> Bytes le_values(const std::vector<double>& values) {
    Bytes out(values.size() * sizeof(T));
    for (std::size_t i = 0; i < values.size(); ++i) {
        const T v = static_cast<T>(values[i]);
        std::memcpy(out.data() + i * sizeof(T), &v, sizeof(T));
    }
    return out;
}

// MS-Numpress encoders of the published definitions, for the decoders to meet.
struct NibbleWriter {
    std::vector<std::uint8_t> nibbles;
    void put_int(std::int64_t signed_value) {
        const auto x = static_cast<std::uint32_t>(signed_value);
        const std::uint32_t mask = 0xF0000000u;
        const std::uint32_t init = x & mask;
        unsigned l = 0;
        if (init == 0) {
            l = 8;
            for (unsigned i = 0; i < 8; ++i)
                if ((x & (mask >> (4 * i))) != 0) {
                    l = i;
                    break;
                }
            nibbles.push_back(static_cast<std::uint8_t>(l));
        } else if (init == mask) {
            l = 7;
            for (unsigned i = 0; i < 8; ++i)
                if ((x & (mask >> (4 * i))) != (mask >> (4 * i))) {
                    l = i;
                    break;
                }
            nibbles.push_back(static_cast<std::uint8_t>(l + 8));
        } else {
            nibbles.push_back(0);
        }
        for (unsigned i = l; i < 8; ++i)
            nibbles.push_back((x >> (4 * (i - l))) & 15);
    }
    Bytes bytes() const {
        Bytes out;
        for (std::size_t i = 0; i < nibbles.size(); i += 2)
            out.push_back(static_cast<std::uint8_t>(nibbles[i] << 4 |
                                                    (i + 1 < nibbles.size() ? nibbles[i + 1] : 0)));
        return out;
    }
};

inline void put_fixed_point(Bytes& out, double f) {
    const auto bits = std::bit_cast<std::uint64_t>(f);
    for (int i = 7; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

inline void put_le32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Encodes and answers what decoding must give back.
inline Bytes numpress_linear(const std::vector<double>& values, double f,
                             std::vector<double>& decoded) {
    Bytes out;
    put_fixed_point(out, f);
    std::vector<std::int64_t> ints;
    for (double v : values)
        ints.push_back(std::llround(v * f));
    NibbleWriter w;
    for (std::size_t i = 0; i < ints.size(); ++i) {
        if (i < 2)
            put_le32(out, static_cast<std::uint32_t>(ints[i]));
        else
            w.put_int(ints[i] - (2 * ints[i - 1] - ints[i - 2]));
        decoded.push_back(static_cast<double>(ints[i]) / f);
    }
    const auto packed = w.bytes();
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

inline Bytes numpress_pic(const std::vector<double>& values, std::vector<double>& decoded) {
    NibbleWriter w;
    for (double v : values) {
        const auto n = std::llround(v);
        w.put_int(n);
        decoded.push_back(static_cast<double>(static_cast<std::uint32_t>(n)));
    }
    return w.bytes();
}

inline Bytes numpress_slof(const std::vector<double>& values, double f,
                           std::vector<double>& decoded) {
    Bytes out;
    put_fixed_point(out, f);
    for (double v : values) {
        const auto x = static_cast<std::uint16_t>(std::lround(std::log(v + 1) * f));
        out.push_back(static_cast<std::uint8_t>(x));
        out.push_back(static_cast<std::uint8_t>(x >> 8));
        decoded.push_back(std::exp(x / f) - 1);
    }
    return out;
}

// One binaryDataArray element.
struct ArraySpec {
    std::string kind = "MS:1000514"; // m/z
    std::string kind_name = "m/z array";
    std::string type = "MS:1000523"; // 64-bit float; empty for none
    std::string compression = "MS:1000576";
    std::string payload; // base64 text
    std::optional<std::uint64_t> array_length;
    std::string extra_params;
};

inline std::string array_xml(const ArraySpec& a) {
    std::string x = "<binaryDataArray encodedLength=\"" + std::to_string(a.payload.size()) + "\"";
    if (a.array_length) x += fmt::format(" arrayLength=\"{}\"", *a.array_length);
    x += ">\n";
    if (!a.type.empty())
        x += fmt::format("<cvParam cvRef=\"MS\" accession=\"{}\" name=\"t\"/>\n", a.type);
    if (!a.compression.empty())
        x += fmt::format("<cvParam cvRef=\"MS\" accession=\"{}\" name=\"c\"/>\n", a.compression);
    x += a.extra_params;
    x += fmt::format("<cvParam cvRef=\"MS\" accession=\"{}\" name=\"{}\"/>\n", a.kind, a.kind_name);
    x += "<binary>" + a.payload + "</binary>\n</binaryDataArray>\n";
    return x;
}

struct SpectrumSpec {
    std::string id;
    std::uint32_t ms_level = 1;
    std::optional<double> rt_minutes;
    std::size_t points = 0;
    std::vector<ArraySpec> arrays;
    std::string extra; // more children of <spectrum>, before the arrays
};

// Plain 64-bit m/z and 32-bit zlib intensities.
inline SpectrumSpec simple_spectrum(std::size_t i, std::size_t points = 4) {
    SpectrumSpec s;
    s.id = fmt::format("controllerType=0 controllerNumber=1 scan={}", i + 1);
    s.ms_level = i % 3 == 0 ? 1 : 2;
    s.rt_minutes = 0.5 + static_cast<double>(i) * 0.25;
    s.points = points;
    std::vector<double> mz, in;
    for (std::size_t k = 0; k < points; ++k) {
        mz.push_back(100.0 + static_cast<double>(i) + static_cast<double>(k) * 0.125);
        in.push_back(static_cast<double>((i + 1) * 10 + k));
    }
    s.arrays.push_back({"MS:1000514", "m/z array", "MS:1000523", "MS:1000576",
                        base64(le_values<double>(mz)), std::nullopt, ""});
    s.arrays.push_back({"MS:1000515", "intensity array", "MS:1000521", "MS:1000574",
                        base64(zlib(le_values<float>(in))), std::nullopt, ""});
    if (s.ms_level == 2)
        s.extra = "<precursorList count=\"1\"><precursor spectrumRef=\"x\"><isolationWindow>"
                  "<cvParam cvRef=\"MS\" accession=\"MS:1000827\" name=\"t\" value=\"445.3\"/>"
                  "<cvParam cvRef=\"MS\" accession=\"MS:1000828\" name=\"l\" value=\"0.5\"/>"
                  "<cvParam cvRef=\"MS\" accession=\"MS:1000829\" name=\"u\" value=\"1.5\"/>"
                  "</isolationWindow><selectedIonList count=\"1\"><selectedIon>"
                  "<cvParam cvRef=\"MS\" accession=\"MS:1000744\" name=\"s\" value=\"445.34\"/>"
                  "<cvParam cvRef=\"MS\" accession=\"MS:1000041\" name=\"c\" value=\"2\"/>"
                  "</selectedIon></selectedIonList><activation>"
                  "<cvParam cvRef=\"MS\" accession=\"MS:1000422\" name=\"HCD\"/>"
                  "<cvParam cvRef=\"MS\" accession=\"MS:1000045\" name=\"e\" value=\"35\"/>"
                  "</activation></precursor></precursorList>\n";
    return s;
}

struct DocumentSpec {
    std::vector<SpectrumSpec> spectra;
    bool indexed = true;
    std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    std::string header; // more header elements (after cvList)
    bool chromatogram = false;
    std::int64_t offset_shift = 0;                      // added to every index offset
    std::map<std::size_t, std::size_t> index_points_at; // entry -> spectrum whose offset it takes
};

inline std::string spectrum_xml(const SpectrumSpec& s, std::size_t index) {
    std::string x = fmt::format("<spectrum index=\"{}\" id=\"{}\" defaultArrayLength=\"{}\">\n",
                                index, s.id, s.points);
    x += fmt::format(
        "<cvParam cvRef=\"MS\" accession=\"MS:1000511\" name=\"ms level\" value=\"{}\"/>\n",
        s.ms_level);
    x += "<cvParam cvRef=\"MS\" accession=\"MS:1000130\" name=\"positive scan\"/>\n";
    x += "<scanList count=\"1\"><scan>\n";
    if (s.rt_minutes)
        x += fmt::format(
            "<cvParam cvRef=\"MS\" accession=\"MS:1000016\" name=\"scan start time\" "
            "value=\"{}\" unitCvRef=\"UO\" unitAccession=\"UO:0000031\" unitName=\"minute\"/>\n",
            *s.rt_minutes);
    x += "</scan></scanList>\n" + s.extra;
    x += fmt::format("<binaryDataArrayList count=\"{}\">\n", s.arrays.size());
    for (const auto& a : s.arrays)
        x += array_xml(a);
    x += "</binaryDataArrayList>\n</spectrum>\n";
    return x;
}

// The document text; `offsets` receives each spectrum's offset.
inline std::string build_mzml(const DocumentSpec& d,
                              std::vector<std::uint64_t>* offsets = nullptr) {
    std::string x = d.declaration + "\n";
    if (d.indexed) x += "<indexedmzML xmlns=\"http://psi.hupo.org/ms/mzml\">\n";
    x += "<mzML xmlns=\"http://psi.hupo.org/ms/mzml\" id=\"doc\" version=\"1.1.0\">\n"
         "<cvList count=\"1\"><cv id=\"MS\" fullName=\"PSI-MS\"/></cvList>\n";
    x += d.header;
    x += "<run id=\"run1\" startTimeStamp=\"2024-01-02T10:00:00Z\">\n";
    x += fmt::format("<spectrumList count=\"{}\">\n", d.spectra.size());
    std::vector<std::uint64_t> at;
    for (std::size_t i = 0; i < d.spectra.size(); ++i) {
        at.push_back(x.size());
        x += spectrum_xml(d.spectra[i], i);
    }
    x += "</spectrumList>\n";
    std::uint64_t chrom_at = 0;
    if (d.chromatogram) {
        x += "<chromatogramList count=\"1\">\n";
        chrom_at = x.size();
        std::vector<double> t{0.5, 1.0, 1.5}, v{1, 2, 3};
        x += "<chromatogram index=\"0\" id=\"TIC\" defaultArrayLength=\"3\">\n"
             "<cvParam cvRef=\"MS\" accession=\"MS:1000235\" name=\"total ion current "
             "chromatogram\"/>\n"
             "<binaryDataArrayList count=\"2\">\n";
        x += array_xml({"MS:1000515", "intensity array", "MS:1000523", "MS:1000576",
                        base64(le_values<double>(v)), std::nullopt, ""});
        x += array_xml({"MS:1000595", "time array", "MS:1000523", "MS:1000574",
                        base64(zlib(le_values<double>(t))), std::nullopt,
                        "<cvParam cvRef=\"MS\" accession=\"MS:1000595\" name=\"time array\" "
                        "unitAccession=\"UO:0000031\" unitName=\"minute\"/>\n"});
        x += "</binaryDataArrayList>\n</chromatogram>\n</chromatogramList>\n";
    }
    x += "</run>\n</mzML>\n";
    if (d.indexed) {
        const auto index_at = x.size();
        x += "<indexList count=\"2\">\n<index name=\"spectrum\">\n";
        for (std::size_t i = 0; i < d.spectra.size(); ++i) {
            auto it = d.index_points_at.find(i);
            const auto off = it == d.index_points_at.end() ? at[i] : at[it->second];
            x += fmt::format("<offset idRef=\"{}\">{}</offset>\n", d.spectra[i].id,
                             static_cast<std::int64_t>(off) + d.offset_shift);
        }
        x += "</index>\n";
        if (d.chromatogram)
            x += fmt::format(
                "<index name=\"chromatogram\">\n<offset idRef=\"TIC\">{}</offset>\n</index>\n",
                chrom_at);
        x += fmt::format("</indexList>\n<indexListOffset>{}</indexListOffset>\n", index_at);
        x += "<fileChecksum>0000000000000000000000000000000000000000</fileChecksum>\n</"
             "indexedmzML>\n";
    }
    if (offsets) *offsets = at;
    return x;
}

inline core::FsPtr fs_of(const std::string& name, const std::string& text) {
    auto bytes = core::Bytes::copy_of(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return std::make_shared<core::MemFs>(std::map<std::string, core::SourcePtr>{
        {name, core::MemSource::from_bytes(name, std::move(*bytes))}});
}

inline core::FsPtr fs_of_bytes(const std::string& name, const Bytes& data) {
    return fs_of(name, std::string(data.begin(), data.end()));
}

} // namespace tarnwhistle::mzml::testing
