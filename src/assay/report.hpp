#pragma once
// The answer of a plate assay. The input stages fill its head (what was read, the layout, the
// outlier settings, notes and warnings); the analyses fill the sections after it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwhistle::assay {

// The read the analysis used.
struct ReadSummary {
    std::uint32_t number = 1;
    std::string label;
    std::optional<std::string> mode;
    std::optional<std::string> unit;
    bool calculated = false;
    bool kinetic = false;
    std::optional<std::uint64_t> time_points; // only for a kinetic read
    std::optional<double> wavelength_nm;      // only when a wavelength was chosen
    std::uint64_t wells_measured = 0;
};

struct LayoutSummary {
    std::vector<std::string> sources;
    std::uint64_t wells_assigned = 0;
    std::map<std::string, std::uint64_t> roles; // role name → wells, in byte order
    std::optional<std::string> concentration_unit;
};

struct OutlierSummary {
    std::string rule;
    std::optional<double> threshold;
    std::vector<std::string> flagged;
    bool excluded = false;
};

struct AssayReport {
    std::string path;
    std::string format;
    std::string analysis;
    std::uint32_t table = 0;
    std::optional<std::string> plate;
    ReadSummary read;
    std::optional<std::string> reduce;
    LayoutSummary layout;
    OutlierSummary outliers;
    std::vector<std::string> written;
    std::vector<std::string> notes;
    std::vector<std::string> warnings;
};

} // namespace tarnwhistle::assay
