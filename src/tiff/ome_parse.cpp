#include "tiff/ome_parse.hpp"

#include <utility>

#include "core/xml/find.hpp"
#include "core/xml/text.hpp"
#include "tiff/ome_node.hpp"

namespace tarnwhistle::tiff::ome {
namespace {

using core::xml::children_named;
using core::xml::find_element;

std::uint32_t at_least_one(std::optional<std::uint32_t> value) {
    return value && *value > 0 ? *value : 1;
}

OmeChannel read_channel(Node node) {
    OmeChannel channel;
    channel.id = attr_text(node, "ID");
    channel.name = attr_text(node, "Name");
    channel.samples_per_pixel = at_least_one(attr_u32(node, "SamplesPerPixel"));
    channel.fluor = attr_text(node, "Fluor");
    channel.excitation_nm =
        attr_wavelength_nm(node, "ExcitationWavelength", "ExcitationWavelengthUnit");
    channel.emission_nm = attr_wavelength_nm(node, "EmissionWavelength", "EmissionWavelengthUnit");
    channel.color = attr_color(node, "Color");
    channel.acquisition_mode = attr_text(node, "AcquisitionMode");
    channel.illumination_type = attr_text(node, "IlluminationType");
    channel.contrast_method = attr_text(node, "ContrastMethod");
    channel.pinhole_size_um = attr_length_um(node, "PinholeSize", "PinholeSizeUnit");
    if (const auto light_path = find_element(node, "LightPath"))
        channel.emission_filter_refs = child_ids(*light_path, "EmissionFilterRef");
    if (const auto ref = find_element(node, "FilterSetRef"))
        channel.filter_set_ref = attr_text(*ref, "ID");
    channel.annotation_refs = child_ids(node, "AnnotationRef");
    return channel;
}

OmeTiffData read_tiff_data(Node node) {
    OmeTiffData entry;
    entry.ifd = attr_u32(node, "IFD");
    entry.first_c = attr_u32(node, "FirstC").value_or(0);
    entry.first_z = attr_u32(node, "FirstZ").value_or(0);
    entry.first_t = attr_u32(node, "FirstT").value_or(0);
    entry.plane_count = attr_u32(node, "PlaneCount");
    if (!entry.plane_count) entry.plane_count = attr_u32(node, "NumPlanes");
    if (const auto uuid = find_element(node, "UUID")) {
        entry.uuid = element_text(*uuid);
        entry.file_name = attr_text(*uuid, "FileName");
    }
    return entry;
}

OmePlane read_plane(Node node) {
    OmePlane plane;
    plane.the_c = attr_u32(node, "TheC").value_or(0);
    plane.the_z = attr_u32(node, "TheZ").value_or(0);
    plane.the_t = attr_u32(node, "TheT").value_or(0);
    plane.delta_t_s = attr_time_s(node, "DeltaT", "DeltaTUnit");
    plane.exposure_time_s = attr_time_s(node, "ExposureTime", "ExposureTimeUnit");
    plane.position_x_um = attr_length_um(node, "PositionX", "PositionXUnit");
    plane.position_y_um = attr_length_um(node, "PositionY", "PositionYUnit");
    plane.position_z_um = attr_length_um(node, "PositionZ", "PositionZUnit");
    return plane;
}

OmePixels read_pixels(Node node) {
    OmePixels pixels;
    if (auto order = attr_text(node, "DimensionOrder")) pixels.dimension_order = std::move(*order);
    auto type = attr_text(node, "Type");
    if (!type) type = attr_text(node, "PixelType");
    pixels.pixel_type = type.value_or("");
    pixels.size_x = attr_u32(node, "SizeX").value_or(0);
    pixels.size_y = attr_u32(node, "SizeY").value_or(0);
    pixels.size_z = at_least_one(attr_u32(node, "SizeZ"));
    pixels.size_c = at_least_one(attr_u32(node, "SizeC"));
    pixels.size_t = at_least_one(attr_u32(node, "SizeT"));
    pixels.physical_size_x_um = attr_length_um(node, "PhysicalSizeX", "PhysicalSizeXUnit");
    pixels.physical_size_y_um = attr_length_um(node, "PhysicalSizeY", "PhysicalSizeYUnit");
    pixels.physical_size_z_um = attr_length_um(node, "PhysicalSizeZ", "PhysicalSizeZUnit");
    pixels.time_increment_s = attr_time_s(node, "TimeIncrement", "TimeIncrementUnit");
    pixels.significant_bits = attr_u32(node, "SignificantBits");
    pixels.big_endian = attr_bool(node, "BigEndian");
    pixels.interleaved = attr_bool(node, "Interleaved");
    pixels.metadata_only = find_element(node, "MetadataOnly").has_value();
    for (const Node child : node.children()) {
        if (!child.is_element()) continue;
        const std::string_view name = child.local_name();
        if (name == "Channel") {
            pixels.channels.push_back(read_channel(child));
        } else if (name == "TiffData") {
            pixels.tiff_data.push_back(read_tiff_data(child));
        } else if (name == "Plane") {
            pixels.planes.push_back(read_plane(child));
        }
    }
    return pixels;
}

std::optional<std::string> first_child_id(Node node, std::string_view child_name) {
    const auto child = find_element(node, child_name);
    if (!child) return std::nullopt;
    return attr_text(*child, "ID");
}

std::optional<std::string> first_child_text(Node node, std::string_view child_name) {
    const auto child = find_element(node, child_name);
    if (!child) return std::nullopt;
    return element_text(*child);
}

std::optional<OmeImage> read_image(Node node) {
    const auto pixels = find_element(node, "Pixels");
    if (!pixels) return std::nullopt;
    OmeImage image;
    image.id = attr_text(node, "ID").value_or("");
    image.name = attr_text(node, "Name");
    image.description = first_child_text(node, "Description");
    image.acquisition_date = first_child_text(node, "AcquisitionDate");
    if (!image.acquisition_date) image.acquisition_date = first_child_text(node, "AcquiredDate");
    image.instrument_ref = first_child_id(node, "InstrumentRef");
    image.objective_settings_ref = first_child_id(node, "ObjectiveSettings");
    image.annotation_refs = child_ids(node, "AnnotationRef");
    image.pixels = read_pixels(*pixels);
    return image;
}

OmeObjective read_objective(Node node) {
    OmeObjective objective;
    objective.id = attr_text(node, "ID").value_or("");
    objective.manufacturer = attr_text(node, "Manufacturer");
    objective.model = attr_text(node, "Model");
    objective.immersion = attr_text(node, "Immersion");
    objective.nominal_magnification = attr_f64(node, "NominalMagnification");
    objective.lens_na = attr_f64(node, "LensNA");
    return objective;
}

OmeDetector read_detector(Node node) {
    OmeDetector detector;
    detector.id = attr_text(node, "ID").value_or("");
    detector.manufacturer = attr_text(node, "Manufacturer");
    detector.model = attr_text(node, "Model");
    detector.type = attr_text(node, "Type");
    return detector;
}

OmeFilter read_filter(Node node) {
    OmeFilter filter;
    filter.id = attr_text(node, "ID").value_or("");
    if (const auto range = find_element(node, "TransmittanceRange")) {
        filter.cut_in_nm = attr_wavelength_nm(*range, "CutIn", "CutInUnit");
        filter.cut_out_nm = attr_wavelength_nm(*range, "CutOut", "CutOutUnit");
    }
    return filter;
}

OmeInstrument read_instrument(Node node) {
    OmeInstrument instrument;
    instrument.id = attr_text(node, "ID").value_or("");
    if (const auto microscope = find_element(node, "Microscope")) {
        instrument.microscope_manufacturer = attr_text(*microscope, "Manufacturer");
        instrument.microscope_model = attr_text(*microscope, "Model");
    }
    for (const Node child : node.children()) {
        if (!child.is_element()) continue;
        const std::string_view name = child.local_name();
        if (name == "Objective") {
            instrument.objectives.push_back(read_objective(child));
        } else if (name == "Detector") {
            instrument.detectors.push_back(read_detector(child));
        } else if (name == "Filter") {
            instrument.filters.push_back(read_filter(child));
        } else if (name == "FilterSet") {
            instrument.filter_sets.push_back(
                {attr_text(child, "ID").value_or(""), child_ids(child, "EmissionFilterRef")});
        }
    }
    return instrument;
}

// At most `annotation_text_cap` bytes, cut on a character boundary, then an ellipsis.
std::string capped_text(std::string text) {
    if (text.size() <= annotation_text_cap) return text;
    const std::size_t keep =
        core::xml::complete_utf8_prefix(std::string_view(text).substr(0, annotation_text_cap));
    text.resize(keep);
    text += "\xE2\x80\xA6";
    return text;
}

core::json::Value map_value(Node value) {
    core::json::Object object;
    for (const Node m : children_named(value, "M"))
        object.set(attr_text(m, "K").value_or(""), element_text(m).value_or(""));
    return object;
}

std::optional<char> modulo_axis(std::string_view name) {
    if (name == "ModuloAlongZ") return 'Z';
    if (name == "ModuloAlongC") return 'C';
    if (name == "ModuloAlongT") return 'T';
    return std::nullopt;
}

OmeModulo read_modulo(Node node, char axis) {
    OmeModulo modulo;
    modulo.axis = axis;
    modulo.type = attr_text(node, "Type");
    modulo.type_description = attr_text(node, "TypeDescription");
    modulo.unit = attr_text(node, "Unit");
    modulo.start = attr_f64(node, "Start");
    modulo.step = attr_f64(node, "Step");
    modulo.end = attr_f64(node, "End");
    for (const Node label : children_named(node, "Label")) {
        auto text = element_text(label);
        if (!text) text = attr_text(label, "Text");
        if (text) modulo.labels.push_back(std::move(*text));
    }
    return modulo;
}

std::vector<OmeModulo> read_modulo_list(Node value) {
    std::vector<OmeModulo> list;
    const auto modulo = find_element(value, "Modulo");
    if (!modulo) return list;
    for (const Node child : modulo->children()) {
        if (!child.is_element()) continue;
        if (const auto axis = modulo_axis(child.local_name()))
            list.push_back(read_modulo(child, *axis));
    }
    return list;
}

OmeAnnotation read_annotation(Node node) {
    OmeAnnotation annotation;
    annotation.kind = std::string(node.local_name());
    annotation.id = attr_text(node, "ID").value_or("");
    annotation.namespace_ = attr_text(node, "Namespace");
    const auto value = find_element(node, "Value");
    if (annotation.kind == "MapAnnotation") {
        annotation.value = value ? map_value(*value) : core::json::Value(core::json::Object{});
    } else if (value) {
        if (auto text = element_text(*value)) annotation.value = capped_text(std::move(*text));
    }
    if (value && annotation.namespace_ == modulo_namespace)
        annotation.modulo = read_modulo_list(*value);
    return annotation;
}

std::optional<OmeBinaryOnly> read_binary_only(Node root) {
    const auto node = find_element(root, "BinaryOnly");
    if (!node) return std::nullopt;
    auto file = attr_text(*node, "MetadataFile");
    if (!file) return std::nullopt;
    return OmeBinaryOnly{std::move(*file), attr_text(*node, "UUID")};
}

} // namespace

std::optional<OmeDocument> parse_ome_xml(std::string_view text) {
    core::xml::DocumentOptions options;
    options.allow_doctype = true;
    auto parsed = core::xml::Document::parse(text, options);
    if (!parsed) return std::nullopt;
    const Node root = parsed->root();
    if (!root.is_element() || root.local_name() != "OME") return std::nullopt;

    OmeDocument doc;
    doc.uuid = attr_text(root, "UUID");
    doc.creator = attr_text(root, "Creator");
    if (!root.namespace_uri().empty()) doc.namespace_ = std::string(root.namespace_uri());
    doc.binary_only = read_binary_only(root);
    for (const Node child : root.children()) {
        if (!child.is_element()) continue;
        const std::string_view name = child.local_name();
        if (name == "Instrument") {
            doc.instruments.push_back(read_instrument(child));
        } else if (name == "Image") {
            if (auto image = read_image(child)) doc.images.push_back(std::move(*image));
        }
    }
    if (const auto annotations = find_element(root, "StructuredAnnotations")) {
        for (const Node child : annotations->children())
            if (child.is_element()) doc.annotations.push_back(read_annotation(child));
    }
    return doc;
}

} // namespace tarnwhistle::tiff::ome
