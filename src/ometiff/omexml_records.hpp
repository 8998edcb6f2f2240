#pragma once
// The experiments, experimenters and instruments of a document, collected over its images before
// any of them is written, and the channel settings that point into them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ometiff/exported_image.hpp"

namespace tarnwhistle::ometiff::omexml {

struct ExperimentRecord {
    std::optional<std::string_view> type{};
    std::optional<std::string> description{};
    bool operator==(const ExperimentRecord&) const = default;
};

using ExperimenterRecord = std::vector<std::pair<std::string, std::string>>;

struct InstrumentRecord {
    std::optional<std::string> manufacturer{};
    std::optional<std::string> model{};
    std::optional<core::ObjectiveInfo> objective{};
    std::vector<std::pair<double, bool>> light_sources{};
    std::vector<std::string> detectors{};
    std::vector<std::pair<double, double>> filters{};
};
bool operator==(const InstrumentRecord& a, const InstrumentRecord& b);

struct ChannelSettingsRecord {
    std::optional<std::size_t> light_source{};
    double excitation_nm = 0;
    std::optional<std::size_t> detector{};
    std::optional<double> gain{};
    std::optional<std::string> binning{};
    std::optional<std::size_t> filter{};
};

struct ImageRefs {
    std::optional<std::size_t> experiment{};
    std::optional<std::size_t> experimenter{};
    std::optional<std::size_t> instrument{};
    std::vector<ChannelSettingsRecord> channels{};
};

struct DocumentRecords {
    std::vector<ExperimentRecord> experiments{};
    std::vector<ExperimenterRecord> experimenters{};
    std::vector<InstrumentRecord> instruments{};
    std::vector<ImageRefs> images{};
};

DocumentRecords collect_records(const std::vector<ExportedImage>& images);

// The first ChannelInfo of the image with that source index.
const core::ChannelInfo* find_channel(const core::ImageInfo& image, std::uint32_t index);

} // namespace tarnwhistle::ometiff::omexml
