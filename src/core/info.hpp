#pragma once
// The summary of an opened file that a data set's info operation answers: its images, tables,
// spectra runs and traces, with their parts.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/extra_map.hpp"
#include "core/format_descriptor.hpp"
#include "core/pixel_type.hpp"

namespace tarnwhistle::core {

struct PhysicalSize {
    std::optional<double> x{};
    std::optional<double> y{};
    std::optional<double> z{};
    std::string unit{};
};

struct ChannelInfo {
    std::uint32_t index = 0;
    std::optional<std::string> name{};
    std::optional<std::string> fluorophore{};
    std::optional<double> excitation_nm{};
    std::optional<double> emission_nm{};
    std::optional<std::pair<double, double>> emission_range_nm{};
    std::optional<double> emission_band_start_nm{};
    std::optional<double> emission_band_end_nm{};
    std::optional<double> emission_band_center_nm{};
    std::optional<std::string> color{};
    std::optional<std::string> acquisition_mode{};
    std::optional<double> exposure_ms{};
};

struct ObjectiveInfo {
    std::optional<std::string> model{};
    std::optional<double> nominal_magnification{};
    std::optional<double> lens_na{};
    std::optional<std::string> immersion{};
};

struct MosaicInfo {
    std::uint32_t tile_count = 0;
    std::optional<std::uint32_t> tile_width{};
    std::optional<std::uint32_t> tile_height{};
    bool stitched_on_read = false;
};

// One pyramid level; level 0 is full resolution.
struct ResolutionLevel {
    std::uint32_t level = 0;
    std::uint32_t size_x = 0;
    std::uint32_t size_y = 0;
    double downsample_x = 1.0;
    double downsample_y = 1.0;
    std::optional<std::uint32_t> tile_width{};
    std::optional<std::uint32_t> tile_height{};
    std::optional<std::uint32_t> size_z{};
};

struct InstrumentInfo {
    std::optional<std::string> manufacturer{};
    std::optional<std::string> model{};
    std::optional<std::string> software{};
    std::optional<std::string> software_version{};
    std::optional<std::string> detector{};
};

struct ImageInfo {
    std::uint32_t index = 0;
    std::optional<std::string> name{};
    std::uint32_t size_x = 0;
    std::uint32_t size_y = 0;
    std::uint32_t size_z = 0;
    std::uint32_t size_c = 0;
    std::uint32_t size_t = 0;
    std::string dimension_order{};
    PixelType pixel_type = PixelType::Uint8;
    std::uint32_t samples_per_pixel = 1;
    PhysicalSize physical_size{};
    std::optional<double> time_increment_s{};
    std::vector<ChannelInfo> channels{};
    std::optional<ObjectiveInfo> objective{};
    std::optional<InstrumentInfo> instrument{};
    std::optional<std::string> acquired_at{};
    std::optional<MosaicInfo> mosaic{};
    std::uint32_t pyramid_levels = 0;
    std::vector<ResolutionLevel> resolution_levels{};
    std::uint64_t plane_count = 0;
    ExtraMap extra{};
};

struct ColumnInfo {
    std::uint32_t index = 0;
    std::string name{};
    std::optional<std::string> label{};
    std::string dtype{};
    std::optional<std::string> unit{};
    std::optional<std::pair<double, double>> range{};
    ExtraMap extra{};
};

struct TableInfo {
    std::uint32_t index = 0;
    std::optional<std::string> name{};
    std::uint64_t row_count = 0;
    std::vector<ColumnInfo> columns{};
    ExtraMap extra{};
};

// One channel of a trace: the physical value of a stored sample is raw × scale + offset.
struct SignalChannelInfo {
    std::uint32_t index = 0;
    std::string name{};
    std::optional<std::string> unit{};
    std::string dtype{};
    double scale = 1.0;
    double offset = 0.0;
    ExtraMap extra{};
};

struct TraceInfo {
    std::uint32_t index = 0;
    std::optional<std::string> name{};
    double sample_rate_hz = 0.0;
    std::uint64_t sample_count = 0;
    std::uint32_t sweep_count = 0;
    std::vector<SignalChannelInfo> channels{};
    std::optional<double> start_s{};
    ExtraMap extra{};
};

// One run of mass spectra.
struct SpectraInfo {
    std::uint32_t index = 0;
    std::optional<std::string> name{};
    std::uint64_t scan_count = 0;
    std::vector<std::uint32_t> ms_levels{};
    std::optional<std::pair<double, double>> rt_range_s{};
    std::optional<InstrumentInfo> instrument{};
    ExtraMap extra{};
};

struct FileInfo {
    std::string path{};
    std::uint64_t size_bytes = 0;
    FormatDescriptor format{};
    std::optional<std::string> format_version{};
    std::vector<ImageInfo> images{};
    std::vector<TableInfo> tables{};
    std::vector<SpectraInfo> spectra{};
    std::vector<TraceInfo> traces{};
    std::uint64_t plane_count = 0;
    std::vector<std::string> notes{};
};

} // namespace tarnwhistle::core
