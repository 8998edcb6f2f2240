#pragma once
// The parsed form of an OME-XML document: images with their pixel geometry, channels, planes and
// TIFF plane mapping, instruments, structured annotations and the document's identity. Plain
// owned values; lists keep document order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.hpp"

namespace tarnwhistle::tiff::ome {

struct OmeChannel {
    std::optional<std::string> id{};
    std::optional<std::string> name{};
    std::uint32_t samples_per_pixel = 1; // at least 1
    std::optional<std::string> fluor{};
    std::optional<double> excitation_nm{};
    std::optional<double> emission_nm{};
    std::optional<std::int32_t> color{}; // 32-bit RGBA pattern, red in the high byte
    std::optional<std::string> acquisition_mode{};
    std::optional<std::string> illumination_type{};
    std::optional<std::string> contrast_method{};
    std::optional<double> pinhole_size_um{};
    std::vector<std::string> emission_filter_refs{}; // of the first LightPath
    std::optional<std::string> filter_set_ref{};
    std::vector<std::string> annotation_refs{};
};

// One TiffData element: a run of OME planes stored in consecutive IFDs of one file.
struct OmeTiffData {
    std::optional<std::uint32_t> ifd{};
    std::uint32_t first_c = 0;
    std::uint32_t first_z = 0;
    std::uint32_t first_t = 0;
    std::optional<std::uint32_t> plane_count{};
    std::optional<std::string> uuid{};
    std::optional<std::string> file_name{}; // FileName of the UUID child
};

struct OmePlane {
    std::uint32_t the_c = 0;
    std::uint32_t the_z = 0;
    std::uint32_t the_t = 0;
    std::optional<double> delta_t_s{};
    std::optional<double> exposure_time_s{};
    std::optional<double> position_x_um{};
    std::optional<double> position_y_um{};
    std::optional<double> position_z_um{};
};

struct OmePixels {
    std::string dimension_order = "XYZCT"; // as written, not validated
    std::string pixel_type{};
    std::uint32_t size_x = 0;
    std::uint32_t size_y = 0;
    std::uint32_t size_z = 1; // the three plane axes are at least 1
    std::uint32_t size_c = 1;
    std::uint32_t size_t = 1;
    std::optional<double> physical_size_x_um{};
    std::optional<double> physical_size_y_um{};
    std::optional<double> physical_size_z_um{};
    std::optional<double> time_increment_s{};
    std::optional<std::uint32_t> significant_bits{};
    std::optional<bool> big_endian{};
    std::optional<bool> interleaved{};
    bool metadata_only = false;
    std::vector<OmeChannel> channels{};
    std::vector<OmeTiffData> tiff_data{};
    std::vector<OmePlane> planes{};
};

struct OmeImage {
    std::string id{};
    std::optional<std::string> name{};
    std::optional<std::string> description{};
    std::optional<std::string> acquisition_date{};
    std::optional<std::string> instrument_ref{};
    std::optional<std::string> objective_settings_ref{};
    std::vector<std::string> annotation_refs{};
    OmePixels pixels{};
};

struct OmeObjective {
    std::string id{};
    std::optional<std::string> manufacturer{};
    std::optional<std::string> model{};
    std::optional<std::string> immersion{};
    std::optional<double> nominal_magnification{};
    std::optional<double> lens_na{};
};

struct OmeDetector {
    std::string id{};
    std::optional<std::string> manufacturer{};
    std::optional<std::string> model{};
    std::optional<std::string> type{};
};

struct OmeFilter {
    std::string id{};
    std::optional<double> cut_in_nm{};
    std::optional<double> cut_out_nm{};
};

struct OmeFilterSet {
    std::string id{};
    std::vector<std::string> emission_filter_refs{};
};

struct OmeInstrument {
    std::string id{};
    std::optional<std::string> microscope_manufacturer{};
    std::optional<std::string> microscope_model{};
    std::vector<OmeObjective> objectives{};
    std::vector<OmeDetector> detectors{};
    std::vector<OmeFilter> filters{};
    std::vector<OmeFilterSet> filter_sets{};
};

// One axis of a modulo annotation: a sub-dimension folded into Z, C or T.
struct OmeModulo {
    char axis = 'Z'; // 'Z', 'C' or 'T'
    std::optional<std::string> type{};
    std::optional<std::string> type_description{};
    std::optional<std::string> unit{};
    std::optional<double> start{};
    std::optional<double> step{};
    std::optional<double> end{};
    std::vector<std::string> labels{};
};

struct OmeAnnotation {
    std::string kind{}; // the element's local name, e.g. "MapAnnotation"
    std::string id{};
    std::optional<std::string> namespace_{};
    // MapAnnotation: an object of key to text; others: the Value text or null.
    core::json::Value value{};
    std::vector<OmeModulo> modulo{};
};

struct OmeBinaryOnly {
    std::string metadata_file{};
    std::optional<std::string> uuid{};
};

struct OmeDocument {
    std::vector<OmeImage> images{}; // only Image elements that have Pixels
    std::vector<OmeInstrument> instruments{};
    std::vector<OmeAnnotation> annotations{};
    std::optional<std::string> uuid{};
    std::optional<std::string> creator{};
    std::optional<std::string> namespace_{}; // namespace name of the root element
    std::optional<OmeBinaryOnly> binary_only{};
};

} // namespace tarnwhistle::tiff::ome
