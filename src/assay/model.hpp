#pragma once
// The records an assay works on: well roles, plate layouts, the plate read from the input, the
// well series of the chosen read and the analysed wells.

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace tarnwhistle::assay {

enum class Role : std::uint8_t { Blank, Standard, Sample, Positive, Negative, Control, Empty };

using WellKey = std::pair<std::uint32_t, std::uint32_t>; // (row, column), 0-based

// A result or the message that says why there is none (made into an error by the caller).
template <class T> using Parsed = tl::expected<T, std::string>;

// The field a layout column, plate-map block or embedded field fills.
struct LayoutField {
    enum class Kind : std::uint8_t {
        Role,
        Sample,
        Compound,
        Concentration,
        Dilution,
        Group,
        Other
    };
    Kind kind = Kind::Other;
    std::string name; // the field name of Other
};

// What a layout says of one well; every field starts absent.
struct WellLayout {
    std::optional<double> concentration;
    std::optional<double> dilution;
    std::optional<std::string> role_text; // the role cell as written, trimmed
    std::optional<std::string> sample;
    std::optional<std::string> compound;
    std::optional<std::string> group;
    std::map<std::string, std::string> extra; // other annotations by field name
    bool role_from_role_map = false;
    std::optional<Role> role;
};

struct PlateLayout {
    std::vector<std::string> sources; // where the layers came from, in merge order
    std::optional<std::string> unit;  // concentration unit
    std::map<WellKey, WellLayout> wells;
};

// A read of the plate.
struct AssayRead {
    std::uint32_t number = 1; // 1-based
    std::string label;
    std::optional<std::string> mode;
    std::optional<std::string> unit;
    bool calculated = false;
};

// One recorded value of the plate.
struct AssayValue {
    std::uint32_t row = 0; // 0-based
    std::uint32_t col = 0;
    std::uint32_t read = 1;
    std::optional<double> wavelength_nm;
    std::optional<double> time_s;
    double value = std::nan("");
};

// The plate an assay works on.
struct AssayPlate {
    std::string format; // the opened file's format id, or "long-csv"
    std::vector<AssayRead> reads;
    std::vector<AssayValue> values; // table order
    std::optional<std::string> name;
    std::optional<PlateLayout> embedded_layout;
};

// A point of a well's time course: time in seconds (NaN when untimed) and value.
struct SeriesPoint {
    double time_s;
    double value;
};
// Each well's points of the chosen read, sorted by time with untimed points last.
using WellSeries = std::map<WellKey, std::vector<SeriesPoint>>;

// One measured well of the analysis.
struct AssayWell {
    WellLayout layout; // empty when the layout does not name the well
    std::string name;
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    std::optional<Role> role; // resolved
    std::string group;        // replicate group: equal names are replicates
    // Written by the analyses.
    std::optional<double> raw;
    std::optional<double> value;
    bool outlier = false;
    bool excluded = false;
};

} // namespace tarnwhistle::assay
