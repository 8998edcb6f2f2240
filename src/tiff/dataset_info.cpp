#include "tiff/dataset_info.hpp"

#include <fmt/format.h>

#include "core/assurance/features.hpp"
#include "core/assurance/summariser_helpers.hpp"
#include "core/pixel_type.hpp"
#include "tiff/corpus_rows.hpp"
#include "tiff/ome_parse.hpp"
#include "tiff/sample_type.hpp"

namespace tarnwhistle::tiff {
namespace {

using core::OutputKind;
using core::VariantKind;

constexpr std::string_view kSubFormatPrefix = "TIFF sub-format: ";

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

bool starts_version(std::string_view word) {
    while (!word.empty() && (word.front() == 'v' || word.front() == 'V'))
        word.remove_prefix(1);
    return !word.empty() && word.front() >= '0' && word.front() <= '9';
}

void note_writer(core::VariantFeatures& features, std::string_view name,
                 std::string_view full_text) {
    std::string_view rest = trim(name);
    while (starts_with(rest, "OME "))
        rest.remove_prefix(4);
    rest = trim(rest);
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < rest.size();) {
        while (i < rest.size() && is_space(rest[i]))
            ++i;
        std::size_t start = i;
        while (i < rest.size() && !is_space(rest[i]))
            ++i;
        if (i > start) words.push_back(rest.substr(start, i - start));
    }
    std::string writer;
    if (!words.empty() && starts_version(words.front())) {
        writer = std::string(rest);
    } else {
        for (auto word : words) {
            if (starts_version(word)) break;
            if (!writer.empty()) writer += ' ';
            writer += word;
        }
    }
    while (writer.size() >= 3 && writer.ends_with(".py"))
        writer.resize(writer.size() - 3);
    if (writer.empty()) return;
    core::assurance::push_variant_feature(features, VariantKind::Writer, writer,
                                          {OutputKind::Metadata, OutputKind::Pixels});
    std::string_view tail = full_text;
    while (!writer.empty() && starts_with(tail, writer))
        tail.remove_prefix(writer.size());
    auto version = core::assurance::version_parts(trim(tail), 1);
    if (!version) version = core::assurance::version_parts(full_text, 1);
    if (version)
        core::assurance::push_variant_feature(features, VariantKind::WriterVersion,
                                              fmt::format("{} {}", writer, *version));
}

void push_undecoded(core::VariantFeatures& features, std::string structure, OutputKind code,
                    std::string detail) {
    for (const auto& entry : features.undecoded)
        if (entry.structure == structure) return;
    features.undecoded.push_back({std::move(structure), {code}, std::move(detail)});
}

std::string photometric_name(std::uint16_t photometric) {
    switch (photometric) {
    case 0:
        return "miniswhite";
    case 1:
        return "minisblack";
    case 2:
        return "rgb";
    case 3:
        return "palette";
    case 4:
        return "mask";
    case 5:
        return "separated";
    case 6:
        return "ycbcr";
    case 8:
        return "cielab";
    case 32844:
    case 32845:
        return "logluv";
    default:
        return fmt::format("photometric {}", photometric);
    }
}

void note_layout(core::VariantFeatures& features, const PageLayout& page) {
    auto push = [&features](VariantKind kind, std::string label) {
        core::assurance::push_variant_feature(features, kind, label, {OutputKind::Pixels});
    };
    if (page.eer_coding) {
        push(VariantKind::Codec,
             fmt::format("eer {}+{}+{}", page.eer_coding->run_bits,
                         page.eer_coding->subpixel_bits_a, page.eer_coding->subpixel_bits_b));
    } else {
        std::string name = decode::compression_name(page.compression);
        switch (page.compression) {
        case 6:
        case 7:
        case 33003:
        case 33004:
        case 33005:
        case 34712:
        case 50001:
        case 50002:
        case 52546:
            name = fmt::format("{} ({})", name, photometric_name(page.photometric));
        default:
            break;
        }
        push(VariantKind::Codec, name);
    }
    if (page.samples_per_pixel > 1)
        push(VariantKind::SampleLayout,
             page.planar_configuration == 2 ? "planar samples" : "interleaved samples");
    if (page.predictor > 1) push(VariantKind::Codec, fmt::format("predictor {}", page.predictor));
    std::uint16_t bits = page.bits_per_sample;
    if (!page.eer_coding && bits != 8 && bits != 16 && bits != 32 && bits != 64)
        push(VariantKind::SampleLayout, fmt::format("{} bits per sample", bits));
    if (bits == 16 && page.sample_format == 3)
        push(VariantKind::SampleLayout, "half-float samples");
    else if (page.sample_format == 6)
        push(VariantKind::SampleLayout, "complex-float samples");
    else if (page.sample_format == 5)
        push(VariantKind::SampleLayout, "complex-integer samples");
    if (page.fill_order == 2) push(VariantKind::SampleLayout, "fill order 2");
    push(VariantKind::Layout, page.tiled ? "tiles" : "strips");
}

} // namespace

namespace lib {

core::FormatDescriptor format_info() {
    core::FormatDescriptor d;
    d.id = "tiff";
    d.name = "TIFF family (TIFF, BigTIFF, OME-TIFF, ImageJ, SVS, NDPI, LSM, QPTIFF, Leica SCN, "
             "Ventana BIF, Micro-Manager, MetaMorph STK/.nd, Thermo Fisher EER)";
    d.vendor = "open standard (TIFF 6.0 / OME); Leica Aperio, Hamamatsu, Zeiss, PerkinElmer, "
               "Molecular Devices MetaMorph, Thermo Fisher (Falcon EER) conventions";
    d.extensions = {"tif",    "tiff", "ome.tif", "ome.tiff", "svs", "ndpi", "ndpis", "lsm",
                    "qptiff", "btf",  "stk",     "nd",       "eer", "scn",  "bif",   "gel"};
    d.family = "microscopy";
    d.can_read = true;
    d.can_write = true;
    d.confidence = core::ReaderConfidence::High;
    d.known_gaps = {
        "Old-style JPEG (6) is decoded only in its tables form (not lossless, not a single "
        "JPEGInterchangeFormat stream); LERC tiles exit 6 in default builds (the opt-in `lerc` "
        "feature decodes them with the LERC reference decoder, which panics on some malformed "
        "input; SECURITY.md). JPEG 2000 tiles (Aperio 33003/33005, 34712) are decoded, "
        "irreversible (9/7) ones within 1 grey level of OpenJPEG (the reconstruction is not "
        "bit-exact)",
        "Packed 1-31-bit, half and 24-bit float and complex-integer samples are decoded only "
        "uncompressed or with LZW, deflate, PackBits or zstd (not inside JPEG, JPEG 2000, WebP, "
        "JPEG XL or LERC chunks)",
        "Ventana BIF: tiles are returned on their stored grid; the overlaps recorded in "
        "EncodeInfo/TileJointInfo are reported, not stitched (such files are partially decoded "
        "for --strict); volumetric BIF (ImageDepth > 1) exits 6",
        "EER (Falcon electron-event movies): frames are decoded to counts on the sensor grid; "
        "the sub-pixel (super-resolution) positions of events are not used, the gain reference "
        "is not applied, and the TIFF Orientation is reported, not applied",
        "Planes larger than 4 GiB (whole-slide level 0) are read by region (`--region`), not "
        "whole; NDPI level 0 is read by its JPEG restart intervals (baseline JPEG only)",
        "NDPI files larger than 4 GiB (offset high bytes in tag 65324) and LSM files larger than "
        "4 GiB (wrapped strip offsets) are not supported",
        "OME Modulo annotations (FLIM/lambda/angle sub-dimensions along C/Z/T) are reported in "
        "images[].extra.modulo with the sub-dimension's size and labels; planes keep the stored "
        "C/Z/T indices (the sub-dimension varies fastest within its parent axis)",
        "Micro-Manager multi-file datasets without OME-XML and other TIFF dialects fall back to "
        "plain-TIFF behaviour (pages as Z)",
        "MetaMorph STK: only uncompressed stacks; `.nd` series: file names are built from the "
        ".nd keys (`_w<i><name>_s<j>_t<k>`), stage positions become separate images, no time "
        "increment is derived from the member files",
        "Nikon NIS-Elements TIFF exports: files are grouped by the `xy`/`c` tokens of their "
        "names (validated on one public export; `t`/`z` tokens inferred); the LV and XML "
        "metadata blocks (objective, channel names, text information) are not decoded; the "
        "pixel size tag's meaning is inferred",
        "Palette (indexed-colour) pages return the stored indices; photometric WhiteIsZero pages "
        "return stored values (not inverted)",
        "JPEG: YCbCr stored as separate sample planes (PlanarConfiguration 2, e.g. Bio-Formats "
        "8.x from planar input) and three-component streams in grey/palette/CMYK pages are "
        "refused (exit 6) rather than decoded to wrong colours; chroma upsampling differs from "
        "libjpeg-turbo by up to 3 counts"};
    return d;
}

const core::FormatSpec& format_spec() {
    static const core::FormatSpec spec{"tiff", kCorpusRows, &summarise, 0,
                                       core::ReaderConfidence::High};
    return spec;
}

core::VariantFeatures summarise(const core::FileInfo& info) {
    core::VariantFeatures features;
    if (info.format_version) {
        std::string_view rest = *info.format_version;
        while (true) {
            auto cut = rest.find("; ");
            std::string_view part = rest.substr(0, cut);
            if (part.size() >= 7 && starts_with(part, "OME-XML"))
                core::assurance::push_variant_feature(features, VariantKind::FormatVersion, part,
                                                      {OutputKind::Metadata});
            else
                core::assurance::push_variant_feature(features, VariantKind::FormatVersion, part,
                                                      {OutputKind::Metadata, OutputKind::Pixels});
            if (cut == std::string_view::npos) break;
            rest.remove_prefix(cut + 2);
        }
    }
    for (const auto& image : info.images) {
        std::string type(core::pixel_type_name(image.pixel_type));
        std::string layout = image.samples_per_pixel < 2
                                 ? type
                                 : fmt::format("{}x{}", type, image.samples_per_pixel);
        core::assurance::push_variant_feature(features, VariantKind::SampleLayout, layout,
                                              {OutputKind::Pixels});
        if (image.pyramid_levels > 1)
            core::assurance::push_variant_feature(features, VariantKind::Layout, "pyramid",
                                                  {OutputKind::Pixels});
        if (image.extra.contains("files"))
            core::assurance::push_variant_feature(features, VariantKind::Layout, "multi_file",
                                                  {OutputKind::Metadata, OutputKind::Pixels});
        if (auto it = image.extra.find("ome_creator"); it != image.extra.end())
            if (const auto* text = it->second.as_string()) note_writer(features, *text, *text);
        if (auto it = image.extra.find("imagej_version"); it != image.extra.end())
            if (const auto* text = it->second.as_string())
                note_writer(features, "ImageJ", fmt::format("ImageJ {}", *text));
        if (image.instrument) {
            const auto& inst = *image.instrument;
            if (inst.software) {
                std::string full = inst.software_version ? fmt::format("{} {}", *inst.software,
                                                                       *inst.software_version)
                                                         : *inst.software;
                note_writer(features, *inst.software, full);
            }
            if (inst.model)
                core::assurance::push_variant_feature(features, VariantKind::Instrument,
                                                      *inst.model);
        }
    }
    for (const auto& note : info.notes) {
        if (!starts_with(note, kSubFormatPrefix)) continue;
        std::string_view id = note;
        while (starts_with(id, kSubFormatPrefix))
            id.remove_prefix(kSubFormatPrefix.size());
        core::assurance::push_variant_feature(features, VariantKind::Dialect, id,
                                              {OutputKind::Metadata, OutputKind::Pixels});
        break;
    }
    for (const auto& note : info.notes) {
        if (!starts_with(note, "Molecular Dynamics GEL (")) continue;
        std::string encoding = "unknown";
        if (!info.images.empty()) {
            auto it = info.images.front().extra.find("md_gel");
            if (it != info.images.front().extra.end())
                if (const auto* object = it->second.as_object())
                    if (const auto* value = object->find("encoding"))
                        if (const auto* text = value->as_string()) encoding = *text;
        }
        core::assurance::push_variant_feature(
            features, VariantKind::SampleLayout,
            fmt::format("Molecular Dynamics GEL, {} data", encoding), {OutputKind::Pixels});
        break;
    }
    for (const auto& note : info.notes)
        if (note.find("tiles are returned on their stored grid, not stitched") !=
            std::string::npos) {
            push_undecoded(features, "tile overlaps (Ventana BIF)", OutputKind::Pixels, note);
            break;
        }
    for (const auto& note : info.notes)
        if (note.find(" page(s) skipped: ") != std::string::npos) {
            // The pages are left out and every plane after them moves up: not a clean read.
            features.undecoded.push_back({"pages that do not decode", {}, note});
            break;
        }
    for (const auto& note : info.notes)
        if (note.find("falls back to") != std::string::npos ||
            note.find("fell back to") != std::string::npos)
            push_undecoded(features, "sub-format metadata", OutputKind::Metadata, note);
    return features;
}

} // namespace lib

namespace dataset {

std::optional<std::string> ome_schema(const TiffRecord& record) {
    if (record.ome_schema_known) return record.ome_schema;
    if (!record.ome_xml) return std::nullopt;
    std::string_view text = record.ome_xml->text;
    while (starts_with(text, "\xEF\xBB\xBF"))
        text.remove_prefix(3);
    auto doc = ome::parse_ome_xml(text);
    if (!doc || !doc->namespace_) return std::nullopt;
    const std::string& ns = *doc->namespace_;
    auto slash = ns.rfind('/');
    return slash == std::string::npos ? ns : ns.substr(slash + 1);
}

core::FileInfo file_info(const TiffRecord& record) {
    core::FileInfo info;
    info.path = record.path;
    info.size_bytes = record.size_bytes;
    info.format = lib::format_info();
    auto schema = [&record] { return ome_schema(record).value_or("unknown schema"); };
    if (!record.files.empty() && record.files.front().container) {
        std::string v = record.main().big_tiff ? "6.0+BigTIFF" : "6.0";
        info.format_version =
            record.flavour == TiffFlavour::OmeTiff ? fmt::format("{}; OME-XML {}", v, schema()) : v;
    } else if (record.flavour == TiffFlavour::OmeCompanion) {
        info.format_version = fmt::format("OME-XML {}", schema());
    }
    info.images.reserve(record.images.size());
    for (const auto& image : record.images) {
        info.images.push_back(image.info);
        info.plane_count += image.info.plane_count;
    }
    info.notes.push_back(fmt::format("{}{}", kSubFormatPrefix, flavour_id(record.flavour)));
    info.notes.insert(info.notes.end(), record.notes.begin(), record.notes.end());
    return info;
}

core::VariantFeatures variant_features(const TiffRecord& record) {
    core::VariantFeatures features;
    std::size_t images = std::min<std::size_t>(record.images.size(), 64);
    for (std::size_t i = 0; i < images; ++i) {
        for (const auto& ref : record.images[i].pages) {
            std::optional<std::pair<std::uint64_t, std::uint64_t>> key;
            if (const auto* page = std::get_if<PageRef>(&ref)) key = {page->file, page->ifd};
            if (const auto* plane = std::get_if<ContiguousPlaneRef>(&ref)) key = {plane->file, 0};
            if (!key) continue;
            auto layout =
                files::page_layout_of(record.files, record.adjustments(), key->first, key->second);
            if (!layout) continue;
            note_layout(features, *layout);
            break;
        }
    }
    return features;
}

} // namespace dataset
} // namespace tarnwhistle::tiff
