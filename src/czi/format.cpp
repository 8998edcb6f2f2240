#include "czi/format.hpp"

#include <algorithm>
#include <memory>
#include <string_view>

#include "core/error.hpp"

namespace tarnwhistle::czi {

namespace {

using core::DetectConfidence;
using core::FormatMatch;

// Every CZI file starts with the segment id of its file header.
constexpr std::string_view kSignature = "ZISRAWFILE";

class CziFormat final : public core::Format {
public:
    core::FormatDescriptor info() const override {
        core::FormatDescriptor d;
        d.id = "czi";
        d.name = "Zeiss CZI";
        d.vendor = "Carl Zeiss Microscopy (ZEN)";
        d.extensions = {"czi"};
        d.family = "microscopy";
        d.can_read = false;
        d.can_write = false;
        d.confidence = core::ReaderConfidence::Low;
        d.known_gaps = {"CZI files are recognised but not read by this build: convert them to "
                        "OME-TIFF in ZEN (File > Export/Convert) to open them"};
        return d;
    }

    std::optional<FormatMatch> sniff(std::span<const std::uint8_t> head,
                                     std::string_view) const override {
        if (head.size() < kSignature.size() ||
            !std::equal(kSignature.begin(), kSignature.end(), head.begin()))
            return std::nullopt;
        return FormatMatch{"czi", DetectConfidence::Definite, std::nullopt};
    }

    core::Result<core::DatasetPtr> open(const core::OpenRequest&) const override {
        return core::fail(core::error::unsupported_error(
            "reading Zeiss CZI files",
            "CZI images are recognised but not read by this build. Export them as OME-TIFF from "
            "ZEN (File > Export/Convert), then open the OME-TIFF with tarnwhistle.",
            "czi"));
    }
};

} // namespace

core::FormatPtr czi_format() {
    return std::make_shared<CziFormat>();
}

} // namespace tarnwhistle::czi
