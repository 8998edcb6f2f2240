#pragma once
// A Hamamatsu NDPI set file: a text file naming one NDPI file per fluorescence channel, opened as
// one data set whose single image has the listed files as its channels.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/dataset.hpp"
#include "core/json/value.hpp"
#include "tiff/tiff_dataset.hpp"

namespace tarnwhistle::tiff::ndpis {

inline constexpr std::string_view kHeader = "[NanoZoomer Digital Pathology Image Set]";
inline constexpr std::size_t kMaxFiles = 64;

struct NdpiMember {
    std::unique_ptr<TiffDataset> dataset;
    std::string name;
    std::string path;
    std::optional<std::string> error;
    bool missing = false;
};

// The entries of a set file in file order (a repeated key keeps its place, takes the later
// value) and the listed names; none when the text is not a set.
struct SetFile {
    core::json::Object keys;
    std::vector<std::string> names;
};
std::optional<SetFile> parse_set_file(std::string_view text);

// The channel name a listed file gives: its last component without a ".ndpi" ending.
std::string channel_name(std::string_view listed);

[[nodiscard]] core::Result<core::DatasetPtr> open_ndpi_set(const core::OpenRequest& request);

} // namespace tarnwhistle::tiff::ndpis
