#pragma once
// The report of the OME-TIFF and OME-Zarr exports and its JSON form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/plane.hpp"
#include "lib/json/fields.hpp"

namespace tarnwhistle::native::json {

enum class ExportCodec : std::uint8_t { None, Deflate, Lzw };
// How the exports build pyramid levels; the same words as their pyramid option.
enum class PyramidMode : std::uint8_t { Auto, None, Source, Mean };

// "none", "deflate", "lzw".
std::string_view export_codec_name(ExportCodec codec);
// "auto", "none", "source", "mean".
std::string_view pyramid_mode_name(PyramidMode mode);

// The pyramid written for one image.
struct ExportResolution {
    std::uint32_t image = 0;
    std::uint32_t source_level = 0;
    std::optional<core::Region> region{};
    PyramidMode pyramid = PyramidMode::Auto;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes{}; // width, height per level
    std::vector<double> factors{};
};

struct ExportReport {
    std::string input{};
    std::string output{};
    std::string format{};
    std::uint32_t images_written = 0;
    std::uint64_t planes_written = 0;
    std::uint64_t bytes_written = 0;
    bool verified = false;
    ExportCodec codec = ExportCodec::None;
    std::uint64_t ome_xml_bytes = 0;
    std::vector<ExportResolution> resolutions{};
    std::optional<std::string> layout{};
    std::vector<std::uint32_t> images_skipped{};
};

void write_export_report(Writer& w, const ExportReport& report);

// The report of either image export (OME-TIFF or OME-Zarr) as JSON text.
template <class Report> std::string export_report_text(const Report& r) {
    ExportReport out;
    out.input = r.input;
    out.output = r.output;
    out.format = r.format;
    out.images_written = r.images_written;
    out.planes_written = r.planes_written;
    out.bytes_written = r.bytes_written;
    out.verified = r.verified;
    out.codec = static_cast<ExportCodec>(r.codec);
    out.ome_xml_bytes = r.ome_xml_bytes;
    for (const auto& res : r.resolutions) {
        out.resolutions.push_back({res.image, res.source_level, res.region,
                                   static_cast<PyramidMode>(res.pyramid), res.sizes, res.factors});
    }
    if constexpr (requires { r.layout; }) out.layout = r.layout;
    out.images_skipped = r.images_skipped;
    std::string text;
    Writer w(text);
    write_export_report(w, out);
    return text;
}

} // namespace tarnwhistle::native::json
