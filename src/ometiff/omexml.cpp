// The OME-XML document: root, experiments, experimenters, instruments, images, annotations and
// ROIs, in that order.
#include "ometiff/omexml.hpp"

#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "core/experiment/modality.hpp"
#include "ometiff/omexml_planes.hpp"
#include "ometiff/omexml_records.hpp"
#include "ometiff/omexml_rois.hpp"
#include "ometiff/omexml_values.hpp"
#include "tiff/ome_normalized.hpp"

namespace tarnwhistle::ometiff::omexml {
namespace {

constexpr std::string_view kOmeNamespace = "http://www.openmicroscopy.org/Schemas/OME/2016-06";
constexpr std::string_view kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";

struct MapAnnotationRecord {
    std::string id{};
    std::vector<std::pair<std::string, std::string>> pairs{};
};

struct Document {
    XmlWriter xml{};
    std::vector<MapAnnotationRecord> annotations{};
    std::vector<RoiRecord> rois{};
    std::uint64_t plane_budget = kMaxEnumeratedPlanes;
};

bool positive_finite(const std::optional<double>& v) {
    return v && std::isfinite(*v) && *v > 0;
}

void write_experiments(Document& doc, const DocumentRecords& records) {
    for (std::size_t i = 0; i < records.experiments.size(); ++i) {
        const auto& e = records.experiments[i];
        StartTag tag("Experiment");
        push_text_attr(tag, "ID", fmt::format("Experiment:{}", i));
        if (e.type) {
            push_text_attr(tag, "Type", *e.type);
        }
        // One experimenter named by every image of the experiment is referenced; a mix is not.
        std::size_t experimenter = 0;
        bool has_experimenter = false;
        bool mixed = false;
        for (const auto& image : records.images) {
            if (image.experiment != i || !image.experimenter) {
                continue;
            }
            if (has_experimenter && experimenter != *image.experimenter) {
                mixed = true;
            }
            experimenter = *image.experimenter;
            has_experimenter = true;
        }
        if (mixed) {
            has_experimenter = false;
        }
        if (!e.description && !has_experimenter) {
            doc.xml.empty(tag);
            continue;
        }
        doc.xml.start(tag);
        if (e.description) {
            write_text_element(doc.xml, "Description", *e.description);
        }
        if (has_experimenter) {
            StartTag ref("ExperimenterRef");
            push_text_attr(ref, "ID", fmt::format("Experimenter:{}", experimenter));
            doc.xml.empty(ref);
        }
        doc.xml.end("Experiment");
    }
    for (std::size_t i = 0; i < records.experimenters.size(); ++i) {
        StartTag tag("Experimenter");
        push_text_attr(tag, "ID", fmt::format("Experimenter:{}", i));
        for (const auto& [name, value] : records.experimenters[i]) {
            push_text_attr(tag, name, value);
        }
        doc.xml.empty(tag);
    }
}

void write_instruments(Document& doc, const DocumentRecords& records) {
    for (std::size_t i = 0; i < records.instruments.size(); ++i) {
        const auto& r = records.instruments[i];
        StartTag tag("Instrument");
        push_text_attr(tag, "ID", fmt::format("Instrument:{}", i));
        doc.xml.start(tag);
        if (r.manufacturer || r.model) {
            StartTag m("Microscope");
            if (r.manufacturer) {
                push_text_attr(m, "Manufacturer", *r.manufacturer);
            }
            if (r.model) {
                push_text_attr(m, "Model", *r.model);
            }
            doc.xml.empty(m);
        }
        for (std::size_t k = 0; k < r.light_sources.size(); ++k) {
            const auto& [wavelength, laser] = r.light_sources[k];
            StartTag s(laser ? "Laser" : "GenericExcitationSource");
            push_text_attr(s, "ID", fmt::format("LightSource:{}:{}", i, k));
            if (laser) {
                push_number_attr(s, "Wavelength", wavelength);
                push_text_attr(s, "WavelengthUnit", "nm");
            }
            doc.xml.empty(s);
        }
        for (std::size_t k = 0; k < r.detectors.size(); ++k) {
            StartTag d("Detector");
            push_text_attr(d, "ID", fmt::format("Detector:{}:{}", i, k));
            push_text_attr(d, "Model", r.detectors[k]);
            doc.xml.empty(d);
        }
        if (r.objective) {
            const auto& o = *r.objective;
            StartTag t("Objective");
            push_text_attr(t, "ID", fmt::format("Objective:{}:0", i));
            if (o.model) {
                push_text_attr(t, "Model", *o.model);
            }
            if (o.immersion) {
                push_text_attr(t, "Immersion", immersion_value(*o.immersion));
            }
            if (o.lens_na && std::isfinite(*o.lens_na)) {
                push_number_attr(t, "LensNA", *o.lens_na);
            }
            if (o.nominal_magnification && std::isfinite(*o.nominal_magnification)) {
                push_number_attr(t, "NominalMagnification", *o.nominal_magnification);
            }
            doc.xml.empty(t);
        }
        for (std::size_t k = 0; k < r.filters.size(); ++k) {
            StartTag f("Filter");
            push_text_attr(f, "ID", fmt::format("Filter:{}:{}", i, k));
            doc.xml.start(f);
            StartTag range("TransmittanceRange");
            push_number_attr(range, "CutIn", r.filters[k].first);
            push_text_attr(range, "CutInUnit", "nm");
            push_number_attr(range, "CutOut", r.filters[k].second);
            push_text_attr(range, "CutOutUnit", "nm");
            doc.xml.empty(range);
            doc.xml.end("Filter");
        }
        doc.xml.end("Instrument");
    }
}

void write_channel(Document& doc, const ExportedImage& exported, const ImageRefs& refs,
                   std::size_t j, std::size_t k) {
    const auto& image = *exported.image;
    const std::uint32_t c = exported.channels[k];
    const auto* channel = find_channel(image, c);
    StartTag tag("Channel");
    push_text_attr(tag, "ID", fmt::format("Channel:{}:{}", j, k));
    if (channel && channel->name) {
        push_text_attr(tag, "Name", *channel->name);
    }
    push_uint_attr(tag, "SamplesPerPixel", image.samples_per_pixel);
    std::optional<std::string> note;
    if (channel) {
        if (channel->acquisition_mode) {
            const auto words = core::experiment::modality_words(*channel->acquisition_mode);
            if (words.acquisition_mode) {
                push_text_attr(tag, "AcquisitionMode", *words.acquisition_mode);
            }
            if (words.contrast_method) {
                push_text_attr(tag, "ContrastMethod", *words.contrast_method);
            }
        }
        if (positive_finite(channel->excitation_nm)) {
            push_number_attr(tag, "ExcitationWavelength", *channel->excitation_nm);
            push_text_attr(tag, "ExcitationWavelengthUnit", "nm");
        }
        if (positive_finite(channel->emission_nm)) {
            push_number_attr(tag, "EmissionWavelength", *channel->emission_nm);
            push_text_attr(tag, "EmissionWavelengthUnit", "nm");
        }
        if (channel->fluorophore) {
            push_text_attr(tag, "Fluor", *channel->fluorophore);
        }
        if (channel->color) {
            if (const auto rgba = parse_color(*channel->color)) {
                push_int_attr(tag, "Color", std::bit_cast<std::int32_t>(*rgba));
            }
        }
        if (channel->acquisition_mode &&
            !core::experiment::modality_from_text(*channel->acquisition_mode)) {
            note = fmt::format("Annotation:Channel:{}:{}", j, k);
            doc.annotations.push_back(
                {*note, {{"acquisition_mode", std::string(trimmed(*channel->acquisition_mode))}}});
        }
    }
    const ChannelSettingsRecord settings =
        k < refs.channels.size() ? refs.channels[k] : ChannelSettingsRecord{};
    const auto instrument = refs.instrument;
    const bool light = instrument && settings.light_source;
    const bool detector = instrument && settings.detector;
    const bool filter = instrument && settings.filter;
    if (!light && !detector && !note && !filter) {
        doc.xml.empty(tag);
        return;
    }
    doc.xml.start(tag);
    if (light) {
        StartTag s("LightSourceSettings");
        push_text_attr(s, "ID",
                       fmt::format("LightSource:{}:{}", *instrument, *settings.light_source));
        push_number_attr(s, "Wavelength", settings.excitation_nm);
        push_text_attr(s, "WavelengthUnit", "nm");
        doc.xml.empty(s);
    }
    if (detector) {
        StartTag d("DetectorSettings");
        push_text_attr(d, "ID", fmt::format("Detector:{}:{}", *instrument, *settings.detector));
        if (settings.gain) {
            push_number_attr(d, "Gain", *settings.gain);
        }
        if (settings.binning) {
            push_text_attr(d, "Binning", *settings.binning);
        }
        doc.xml.empty(d);
    }
    if (note) {
        StartTag a("AnnotationRef");
        push_text_attr(a, "ID", *note);
        doc.xml.empty(a);
    }
    if (filter) {
        doc.xml.start(StartTag("LightPath"));
        StartTag f("EmissionFilterRef");
        push_text_attr(f, "ID", fmt::format("Filter:{}:{}", *instrument, *settings.filter));
        doc.xml.empty(f);
        doc.xml.end("LightPath");
    }
    doc.xml.end("Channel");
}

void write_image(Document& doc, const ExportedImage& exported, const ImageRefs& refs, std::size_t j,
                 bool with_tiff_data) {
    const auto& image = *exported.image;
    StartTag tag("Image");
    push_text_attr(tag, "ID", fmt::format("Image:{}", j));
    if (image.name) {
        push_text_attr(tag, "Name", *image.name);
    }
    doc.xml.start(tag);
    std::optional<std::string> timestamp;
    if (image.acquired_at) {
        timestamp = ome_timestamp(*image.acquired_at);
        if (timestamp) {
            write_text_element(doc.xml, "AcquisitionDate", *timestamp);
        }
    }
    const auto normalized = normalized_values(image, timestamp);
    if (refs.experimenter) {
        StartTag r("ExperimenterRef");
        push_text_attr(r, "ID", fmt::format("Experimenter:{}", *refs.experimenter));
        doc.xml.empty(r);
    }
    if (refs.experiment) {
        StartTag r("ExperimentRef");
        push_text_attr(r, "ID", fmt::format("Experiment:{}", *refs.experiment));
        doc.xml.empty(r);
    }
    if (refs.instrument) {
        StartTag r("InstrumentRef");
        push_text_attr(r, "ID", fmt::format("Instrument:{}", *refs.instrument));
        doc.xml.empty(r);
        if (image.objective) {
            StartTag s("ObjectiveSettings");
            push_text_attr(s, "ID", fmt::format("Objective:{}:0", *refs.instrument));
            if (image.objective->immersion) {
                push_text_attr(s, "Medium", medium_value(*image.objective->immersion));
            }
            double ri = 0;
            if (const auto* v = find_refractive_index(image.extra);
                v && v->is_number() && v->get_f64(ri) && std::isfinite(ri) && ri > 0) {
                push_number_attr(s, "RefractiveIndex", ri);
            }
            doc.xml.empty(s);
        }
    }
    const auto mapping = plane_mapping(exported, doc.plane_budget);
    const auto metadata = index_plane_metadata(exported.plane_metadata);
    if (const auto stage = stage_position(image.extra, exported.plane_metadata)) {
        StartTag s("StageLabel");
        push_text_attr(s, "Name",
                       image.name ? *image.name : fmt::format("Position {}", image.index));
        const auto coord = [&](std::string_view name, std::string_view unit,
                               const std::optional<double>& um) {
            if (um) {
                push_number_attr(s, name, *um * 1000.0);
                push_text_attr(s, unit, "nm");
            }
        };
        coord("X", "XUnit", stage->x);
        coord("Y", "YUnit", stage->y);
        coord("Z", "ZUnit", stage->z);
        doc.xml.empty(s);
    }
    const auto [z_even, z_step] = uniform_step(plane_z_indices(mapping));
    const auto [t_even, t_step] = uniform_step(plane_t_indices(mapping));
    StartTag pixels("Pixels");
    push_text_attr(pixels, "ID", fmt::format("Pixels:{}", j));
    push_text_attr(pixels, "DimensionOrder", "XYCZT");
    push_text_attr(pixels, "Type", omexml::pixel_type_name(image.pixel_type));
    push_uint_attr(pixels, "SizeX", image.size_x);
    push_uint_attr(pixels, "SizeY", image.size_y);
    push_uint_attr(pixels, "SizeZ", exported.size_z);
    push_uint_attr(pixels, "SizeC",
                   static_cast<std::uint64_t>(image.samples_per_pixel) * exported.size_c);
    push_uint_attr(pixels, "SizeT", exported.size_t);
    push_text_attr(pixels, "Interleaved", image.samples_per_pixel >= 2 ? "true" : "false");
    push_text_attr(pixels, "BigEndian", "false");
    if (positive_finite(image.physical_size.x)) {
        push_number_attr(pixels, "PhysicalSizeX", *image.physical_size.x);
    }
    if (positive_finite(image.physical_size.y)) {
        push_number_attr(pixels, "PhysicalSizeY", *image.physical_size.y);
    }
    if (positive_finite(image.physical_size.z) && z_even) {
        push_number_attr(pixels, "PhysicalSizeZ", *image.physical_size.z * z_step);
    }
    if (positive_finite(image.time_increment_s) && t_even) {
        push_number_attr(pixels, "TimeIncrement", *image.time_increment_s * t_step);
        push_text_attr(pixels, "TimeIncrementUnit", "s");
    }
    doc.xml.start(pixels);
    for (std::size_t k = 0; k < exported.channels.size(); ++k) {
        write_channel(doc, exported, refs, j, k);
    }
    if (with_tiff_data) {
        for (std::size_t n = 0; n < exported.planes.size(); ++n) {
            const auto& p = exported.planes[n];
            StartTag t("TiffData");
            push_uint_attr(t, "IFD", static_cast<std::uint64_t>(exported.first_ifd) + n);
            push_uint_attr(t, "FirstC", p.c);
            push_uint_attr(t, "FirstZ", p.z);
            push_uint_attr(t, "FirstT", p.t);
            push_text_attr(t, "PlaneCount", "1");
            doc.xml.empty(t);
        }
    } else {
        doc.xml.empty(StartTag("MetadataOnly"));
    }
    const auto timing = plane_timing(mapping, image, metadata);
    if (any_plane_values(timing)) {
        const std::size_t n_planes = std::min(mapping.size(), timing.size());
        for (std::size_t n = 0; n < n_planes; ++n) {
            const auto& m = mapping[n].output;
            const auto& pt = timing[n];
            StartTag p("Plane");
            push_uint_attr(p, "TheZ", m.z);
            push_uint_attr(p, "TheT", m.t);
            push_uint_attr(p, "TheC", m.c);
            if (pt.delta_t_s) {
                push_number_attr(p, "DeltaT", *pt.delta_t_s);
                push_text_attr(p, "DeltaTUnit", "s");
            }
            if (pt.exposure_s) {
                push_number_attr(p, "ExposureTime", *pt.exposure_s);
                push_text_attr(p, "ExposureTimeUnit", "s");
            }
            const auto pos = [&](std::string_view name, std::string_view unit,
                                 const std::optional<double>& um) {
                if (um) {
                    push_number_attr(p, name, *um * 1000.0);
                    push_text_attr(p, unit, "nm");
                }
            };
            pos("PositionX", "PositionXUnit", pt.position_x_um);
            pos("PositionY", "PositionYUnit", pt.position_y_um);
            pos("PositionZ", "PositionZUnit", pt.position_z_um);
            doc.xml.empty(p);
        }
    }
    doc.xml.end("Pixels");
    auto rois = collect_rois(image.extra, static_cast<std::uint32_t>(j));
    for (auto& roi : rois) {
        StartTag r("ROIRef");
        push_text_attr(r, "ID", roi.id);
        doc.xml.empty(r);
        doc.rois.push_back(std::move(roi));
    }
    if (!normalized.empty()) {
        const std::string id = fmt::format("Annotation:Image:{}", j);
        StartTag a("AnnotationRef");
        push_text_attr(a, "ID", id);
        doc.xml.empty(a);
        doc.annotations.push_back({id, normalized});
    }
    doc.xml.end("Image");
}

void write_annotations(Document& doc, const core::FileInfo& file,
                       const std::vector<ExportedImage>& images, std::string_view creator,
                       const std::optional<std::string>& vendor_json) {
    const bool any_extra = std::any_of(images.begin(), images.end(), [](const ExportedImage& e) {
        return !e.image->extra.empty();
    });
    if (!any_extra && !vendor_json && doc.annotations.empty()) {
        return;
    }
    doc.xml.start(StartTag("StructuredAnnotations"));
    for (const auto& record : doc.annotations) {
        StartTag m("MapAnnotation");
        push_text_attr(m, "ID", record.id);
        push_text_attr(m, "Namespace", tiff::ome::normalized_namespace);
        doc.xml.start(m);
        doc.xml.start(StartTag("Value"));
        for (const auto& [key, value] : record.pairs) {
            StartTag pair("M");
            push_text_attr(pair, "K", key);
            doc.xml.start(pair);
            doc.xml.text(escape_text(strip_invalid_chars(value)));
            doc.xml.end("M");
        }
        doc.xml.end("Value");
        doc.xml.end("MapAnnotation");
    }
    StartTag source("CommentAnnotation");
    push_text_attr(source, "ID", "Annotation:0");
    push_text_attr(source, "Namespace", kSourceNamespace);
    doc.xml.start(source);
    write_text_element(doc.xml, "Value",
                       fmt::format("Converted by {} from {} ({}, {} bytes).", creator, file.path,
                                   file.format.name, file.size_bytes));
    doc.xml.end("CommentAnnotation");
    if (vendor_json) {
        StartTag vendor("CommentAnnotation");
        push_text_attr(vendor, "ID", "Annotation:1");
        push_text_attr(vendor, "Namespace", kVendorNamespace);
        doc.xml.start(vendor);
        write_text_element(doc.xml, "Value", *vendor_json);
        doc.xml.end("CommentAnnotation");
    }
    doc.xml.end("StructuredAnnotations");
}

void write_rois(Document& doc) {
    for (const auto& roi : doc.rois) {
        StartTag r("ROI");
        push_text_attr(r, "ID", roi.id);
        if (roi.name) {
            push_text_attr(r, "Name", *roi.name);
        }
        doc.xml.start(r);
        doc.xml.start(StartTag("Union"));
        StartTag shape(roi.shape);
        push_text_attr(shape, "ID", "Shape:" + roi.id.substr(4) + ":0");
        if (roi.color) {
            push_int_attr(shape, "StrokeColor", std::bit_cast<std::int32_t>(*roi.color));
        }
        for (const auto& [name, value] : roi.attributes) {
            push_text_attr(shape, name, value);
        }
        doc.xml.empty(shape);
        doc.xml.end("Union");
        write_text_element(doc.xml, "Description",
                           "Geometry copied from the source file's first keyframe as stored; "
                           "units not verified.");
        doc.xml.end("ROI");
    }
}

} // namespace

std::string document_uuid(std::string_view path, std::uint64_t size_bytes) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    const auto mix = [&](std::uint8_t b) {
        h ^= b;
        h *= 0x100000001b3ULL;
    };
    for (const char ch : path) {
        mix(static_cast<std::uint8_t>(ch));
    }
    for (int i = 0; i < 8; ++i) {
        mix(static_cast<std::uint8_t>(size_bytes >> (8 * i)));
    }
    const std::uint64_t r = std::rotl(h, 29);
    return fmt::format("{:08x}-{:04x}-4{:03x}-{:04x}-{:012x}", h >> 32, (h >> 16) & 0xffff,
                       h & 0xfff, (((r >> 48) ^ 0x1e37) & 0x3fff) | 0x8000,
                       (r ^ 0x79b97f4a7c15ULL) & 0xffffffffffffULL);
}

tl::expected<std::string, std::string> write_ome_xml(const core::FileInfo& file,
                                                     const std::vector<ExportedImage>& images,
                                                     std::string_view creator,
                                                     const std::optional<std::string>& vendor_json,
                                                     bool with_tiff_data) {
    const DocumentRecords records = collect_records(images);
    Document doc;
    doc.xml.declaration("xml version=\"1.0\" encoding=\"UTF-8\"");
    StartTag root("OME");
    push_text_attr(root, "xmlns", kOmeNamespace);
    push_text_attr(root, "xmlns:xsi", kXsiNamespace);
    push_text_attr(root, "xsi:schemaLocation",
                   fmt::format("{} {}/ome.xsd", kOmeNamespace, kOmeNamespace));
    push_text_attr(root, "UUID", "urn:uuid:" + document_uuid(file.path, file.size_bytes));
    push_text_attr(root, "Creator", creator);
    doc.xml.start(root);
    write_experiments(doc, records);
    write_instruments(doc, records);
    for (std::size_t j = 0; j < images.size(); ++j) {
        write_image(doc, images[j], records.images[j], j, with_tiff_data);
    }
    write_annotations(doc, file, images, creator, vendor_json);
    write_rois(doc);
    doc.xml.end("OME");
    std::string ascii;
    std::string error;
    if (!ascii_with_char_refs(doc.xml.take(), ascii, error)) {
        return tl::unexpected(std::move(error));
    }
    return ascii;
}

} // namespace tarnwhistle::ometiff::omexml
