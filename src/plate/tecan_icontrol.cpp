#include "plate/tecan_icontrol.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "plate/grids.hpp"
#include "plate/tecan_cells.hpp"
#include "plate/tecan_kinetic.hpp"

namespace tarnwhistle::plate::vendors::tecan {

using sheet::SheetRow;

namespace {

using Rows = std::vector<SheetRow>;

constexpr std::string_view kSeveralReadsNote =
    "several reads per well: each well's value is i-control's Mean of its read positions; the "
    "position readings and StDev are not returned";

bool is_cycles_per_well(std::string_view s) {
    return s == "Cycles / Well" || s == "Zyklen / Well";
}

bool is_mean(std::string_view s) {
    return s == "Mean" || s == "Mittelwert";
}

std::string second_text(const Rows& rows, std::size_t r) {
    return sheet::cell_text_trimmed(cell_of(rows, r, 1));
}

bool is_well_mean_header(const Rows& rows, std::size_t r, std::string_view s) {
    return s == "Well" && is_mean(second_text(rows, r));
}

// Marks are compared exactly: the English and German spellings i-control writes.
const std::map<std::string, std::string, std::less<>>& parameter_keys() {
    static const std::map<std::string, std::string, std::less<>> keys = {
        {"Gain", "gain"},
        {"Lag Time", "lag_time_us"},
        {"Settle Time", "settle_time_ms"},
        {"Ruhezeit", "settle_time_ms"},
        {"Bandwidth", "bandwidth_nm"},
        {"Bandbreite", "bandwidth_nm"},
        {"Wellenl\xC3\xA4nge", "wavelength_nm"},
        {"Measurement Wavelength", "wavelength_nm"},
        {"Part of Plate", "part_of_plate"},
        {"Interval Time", "interval"},
        {"Intervallzeit", "interval"},
        {"Integration Time", "integration_time_us"},
        {"Kinetic duration", "kinetic_duration"},
        {"Number of Flashes", "flashes"},
        {"Anzahl der Blitze", "flashes"},
        {"Emission Bandwidth", "emission_bandwidth_nm"},
        {"Emission Wavelength", "emission_nm"},
        {"Excitation Bandwidth", "excitation_bandwidth_nm"},
        {"Excitation Wavelength", "excitation_nm"},
    };
    return keys;
}

// The text between a multiple-reads prefix and the closing ")", when the name has that form.
std::optional<std::string_view> multiple_reads_pattern(std::string_view name) {
    for (const std::string_view prefix :
         {"Multiple Reads per Well (", "Mehrfachmessungen pro Well ("}) {
        if (name.size() > prefix.size() && name.starts_with(prefix) && name.ends_with(')'))
            return name.substr(prefix.size(), name.size() - prefix.size() - 1);
    }
    return std::nullopt;
}

void store_parameter(const std::vector<std::string>& texts, core::ExtraMap& settings) {
    if (texts.size() < 2) return;
    std::string_view raw = texts[0];
    while (raw.ends_with(':'))
        raw.remove_suffix(1);
    const std::string name(text::trim(raw));
    std::string key;
    if (const auto pattern = multiple_reads_pattern(name)) {
        if (*pattern == "Border" || *pattern == "Rahmen") {
            key = "multiple_reads_border";
        } else {
            settings["multiple_reads_pattern"] = *pattern;
            key = "multiple_reads";
        }
    } else if (const auto it = parameter_keys().find(name); it != parameter_keys().end()) {
        key = it->second;
    } else {
        key = name;
    }
    if (const auto n = text::is_number(texts[1]))
        settings[key] = *n;
    else
        settings[key] = texts[1];
    if (texts.size() > 2 && !(key.size() >= 3 && (key.ends_with("_nm") || key.ends_with("_us") ||
                                                  key.ends_with("_ms")))) {
        settings[key + "_unit"] = texts[2];
    }
}

std::optional<double> number_setting(const core::ExtraMap& settings, std::string_view key) {
    const auto it = settings.find(key);
    double x = 0;
    if (it == settings.end() || !it->second.is_number() || !it->second.get_f64(x))
        return std::nullopt;
    return x;
}

class BlockReader {
public:
    BlockReader(const sheet::Sheet& sheet, ExportPlate& plate, std::vector<std::string>& notes)
        : sheet_(sheet), rows_(sheet.rows), plate_(plate), notes_(notes),
          grids_(model::find_grids(sheet.rows)) {}

    void read_all(std::size_t start) {
        std::size_t r = next_label(start);
        while (r < rows_.size()) {
            const std::size_t end = next_label(r + 1);
            read_block(r, end);
            r = end;
        }
        if (!temperatures_.empty()) {
            double first = 0;
            if (temperatures_.front().get_f64(first)) plate_.temperature_c = first;
            if (temperatures_.size() >= 2) plate_.extra["temperatures_c"] = temperatures_;
        }
    }

private:
    std::size_t next_label(std::size_t from) const {
        for (std::size_t r = from; r < rows_.size(); ++r) {
            if (first_text(rows_, r).starts_with("Label:")) return r;
        }
        return rows_.size();
    }

    // The first grid whose header row lies after `after` and before `end`; grids are in row order.
    const PlateGrid* grid_between(std::size_t after, std::size_t end) const {
        const auto it = std::upper_bound(
            grids_.begin(), grids_.end(), after,
            [](std::size_t row, const PlateGrid& g) { return row < g.header_row; });
        return it != grids_.end() && it->header_row < end ? &*it : nullptr;
    }

    bool is_grid_header(std::size_t r) const {
        const PlateGrid* g = grid_between(r == 0 ? 0 : r - 1, r + 1);
        return g && g->header_row == r;
    }

    struct Header {
        std::string mode{};
        std::optional<std::string> start_time{};
        bool kinetic = false;
        core::ExtraMap settings{};
        std::size_t data_start = 0;
    };

    Header read_header(std::size_t label_row, std::size_t end) {
        Header h;
        h.data_start = end;
        for (std::size_t r = label_row + 1; r < end; ++r) {
            const std::string s = first_text(rows_, r);
            if (s == "<>" || s.starts_with("Cycle Nr") || is_cycles_per_well(s) ||
                is_well_mean_header(rows_, r, s) || is_grid_header(r)) {
                h.data_start = r;
                break;
            }
            if (s == "Kinetic Measurement" || s == "Kinetik - Messung") h.kinetic = true;
            const std::vector<std::string> texts = sheet::cell_at(rows_, r);
            if (s.starts_with("Start Time") || s.starts_with("Startzeit")) {
                h.start_time = texts.size() > 1 ? std::optional(texts[1]) : std::nullopt;
            } else if (s == "Mode" || s == "Modus") {
                h.mode = texts.size() > 1 ? texts[1] : std::string();
            } else if (const auto t = std::find_if(texts.begin(), texts.end(),
                                                   [](const std::string& x) {
                                                       return x.size() >= 12 &&
                                                              x.starts_with("Temperature:");
                                                   });
                       t != texts.end()) {
                if (const auto n = text::leading_number(*t)) temperatures_.emplace_back(*n);
            } else {
                store_parameter(texts, h.settings);
            }
        }
        return h;
    }

    static PlateRead block_read(std::string label, Header& h) {
        PlateRead read;
        read.label = std::move(label);
        read.settings = std::move(h.settings);
        if (!h.mode.empty()) {
            read.mode = mode_from_label(h.mode);
            read.mode_basis = ModeBasis::Stated;
            read.settings["mode"] = h.mode;
        } else if (read.settings.contains("wavelength_nm")) {
            read.mode = ReadMode::Absorbance;
            read.mode_basis = ModeBasis::Settings;
        }
        if (read.mode == ReadMode::Unknown) read.mode_basis = ModeBasis::Undetermined;
        read.wavelength_nm = number_setting(read.settings, "wavelength_nm");
        read.excitation_nm = number_setting(read.settings, "excitation_nm");
        read.emission_nm = number_setting(read.settings, "emission_nm");
        read.unit = read.mode == ReadMode::Absorbance     ? "OD"
                    : read.mode == ReadMode::Luminescence ? "RLU"
                                                          : "RFU";
        if (h.start_time) {
            std::string_view s = *h.start_time;
            while (s.starts_with('\''))
                s.remove_prefix(1);
            read.settings["start_time"] = s;
        }
        if (read.settings.contains("multiple_reads"))
            read.settings["well_value"] = "mean of the reads per well";
        return read;
    }

    void read_block(std::size_t label_row, std::size_t end) {
        const std::string first = first_text(rows_, label_row);
        std::string label(text::trim(std::string_view(first).substr(6)));
        Header h = read_header(label_row, end);
        const bool kinetic = h.kinetic;
        const std::size_t data_start = h.data_start;
        const std::uint32_t read = model::intern_read(plate_, block_read(std::move(label), h));
        if (kinetic) plate_.read_type = ReadType::Kinetic;

        std::optional<std::size_t> cycles_per_well, well_list, cycle_table;
        for (std::size_t r = data_start; r < end; ++r) {
            const std::string s = first_text(rows_, r);
            if (!cycles_per_well && is_cycles_per_well(s)) cycles_per_well = r;
            if (!well_list && is_well_mean_header(rows_, r, s)) well_list = r;
            if (!cycle_table && s.starts_with("Cycle Nr")) cycle_table = r;
        }
        if (cycles_per_well) {
            read_several_reads(*cycles_per_well, end, read);
            note_several_reads(notes_);
        } else if (well_list) {
            read_well_means(*well_list, end, read);
            note_several_reads(notes_);
        } else if (const PlateGrid* grid = grid_between(label_row, end)) {
            model::fill_grid(sheet_, *grid, plate_, read, std::nullopt);
        } else if (cycle_table) {
            read_cycle_columns(rows_, *cycle_table, end, plate_, read);
        }
        if (!plate_.header_row) plate_.header_row = label_row + 1;
    }

    void read_well_means(std::size_t header, std::size_t end, std::uint32_t read) {
        for (std::size_t r = header + 1; r < end; ++r) {
            const auto well = model::parse_well(first_text(rows_, r));
            if (!well) break;
            model::push_value(plate_, well->first, well->second, read, std::nullopt, std::nullopt,
                              cell_of(rows_, r, 1));
        }
    }

    // One block per well: "Cycles / Well", the well's row of cycle numbers, time and temperature
    // rows, the position readings and a "Mean" row; only the means are recorded.
    void read_several_reads(std::size_t from, std::size_t end, std::uint32_t read) {
        std::optional<core::json::Array> temperatures;
        std::vector<std::string> without_mean;
        std::size_t c = from;
        while (c + 1 < end) {
            const bool starts = is_cycles_per_well(first_text(rows_, c)) &&
                                model::parse_well(first_text(rows_, c + 1)).has_value();
            if (!starts) {
                ++c;
                continue;
            }
            const std::string well_text = first_text(rows_, c + 1);
            const auto well = model::parse_well(well_text);
            const SheetRow& well_row = rows_[c + 1];
            std::size_t n = well_row.size();
            while (n > 0 && sheet::cell_text_trimmed(well_row[n - 1]).empty())
                --n;
            std::optional<std::size_t> time_row, mean_row;
            std::size_t r = c + 2;
            for (; r < end; ++r) {
                const std::string s = first_text(rows_, r);
                if (s.empty() || is_cycles_per_well(s)) break;
                if (s.size() >= 4 && (s.starts_with("Time") || s.starts_with("Zeit"))) {
                    if (n >= 2) time_row = r;
                } else if (s.starts_with("Temp")) {
                    if (!temperatures) {
                        core::json::Array list;
                        for (std::size_t j = 1; j < std::min(n, rows_[r].size()); ++j) {
                            if (const auto t = numeric(rows_[r][j])) list.emplace_back(*t);
                        }
                        temperatures = std::move(list);
                    }
                } else if (is_mean(s)) {
                    mean_row = r;
                }
            }
            if (!mean_row) {
                without_mean.push_back(well_text);
            } else {
                for (std::size_t j = 1; j < n; ++j) {
                    if (!numeric(well_row[j])) continue;
                    const std::optional<double> time =
                        time_row ? numeric(cell_of(rows_, *time_row, j)) : std::nullopt;
                    model::push_value(plate_, well->first, well->second, read, time, std::nullopt,
                                      cell_of(rows_, *mean_row, j));
                }
            }
            c = r;
        }
        if (temperatures && !temperatures->empty())
            plate_.extra["kinetic_temperatures_c"] = std::move(*temperatures);
        if (!without_mean.empty()) {
            plate_.warnings.push_back(
                {core::Severity::Warning, "multiple_reads_without_mean",
                 fmt::format("{}: {} well block(s) with several reads have no Mean line and were "
                             "not read (first: {})",
                             plate_.name, without_mean.size(), without_mean.front()),
                 std::nullopt});
        }
    }

    const sheet::Sheet& sheet_;
    const Rows& rows_;
    ExportPlate& plate_;
    std::vector<std::string>& notes_;
    std::vector<PlateGrid> grids_;
    core::json::Array temperatures_{};
};

} // namespace

void note_several_reads(std::vector<std::string>& notes) {
    if (std::find(notes.begin(), notes.end(), kSeveralReadsNote) == notes.end())
        notes.emplace_back(kSeveralReadsNote);
}

void read_icontrol_blocks(const sheet::Sheet& sheet, std::size_t start, ExportPlate& plate,
                          std::vector<std::string>& notes) {
    BlockReader(sheet, plate, notes).read_all(start);
}

} // namespace tarnwhistle::plate::vendors::tecan
