#include "plate/tecan_csv.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "core/text/ascii.hpp"
#include "plate/tecan_cells.hpp"
#include "plate/tecan_kinetic.hpp"

namespace tarnwhistle::plate::vendors::tecan_csv {

using sheet::SheetRow;
using tecan::cell_of;
using tecan::first_text;
using tecan::numeric;

namespace {

using Rows = std::vector<SheetRow>;

struct TableHead {
    std::size_t row = 0;
    std::optional<std::string> title{};
};

struct ReadBlock {
    std::string mode{};
    std::optional<std::string> name{};
    core::ExtraMap settings{};
    bool used = false;
};

bool is_table_header(std::string_view first) {
    return first.starts_with("Cycle Nr") || first == "<>";
}

bool starts_with_any(std::string_view s, std::initializer_list<std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view p) { return s.starts_with(p); });
}

bool is_between_tables_line(std::string_view s) {
    return starts_with_any(s, {"Start Time", "Temperature", "End Time"});
}

std::string without_trailing_colons(std::string_view s) {
    s = text::trim(s);
    while (s.ends_with(':'))
        s.remove_suffix(1);
    return std::string(text::trim(s));
}

std::string settings_key(const std::string& name) {
    static const std::map<std::string, std::string, std::less<>> keys = {
        {"gain", "gain"},
        {"mirror", "mirror"},
        {"lag time", "lag_time"},
        {"emission", "emission"},
        {"bandwidth", "bandwidth_nm"},
        {"wavelength", "wavelength_nm"},
        {"z-position", "z_position"},
        {"excitation", "excitation"},
        {"settle time", "settle_time"},
        {"attenuation", "attenuation"},
        {"part of plate", "part_of_plate"},
        {"interval time", "interval"},
        {"kinetic cycles", "kinetic_cycles"},
        {"z-position mode", "z_position_mode"},
        {"integration time", "integration_time"},
        {"kinetic duration", "kinetic_duration"},
        {"number of flashes", "flashes"},
        {"emission bandwidth", "emission_bandwidth_nm"},
        {"emission wavelength", "emission_nm"},
        {"excitation bandwidth", "excitation_bandwidth_nm"},
        {"excitation wavelength", "excitation_nm"},
        {"measurement wavelength", "wavelength_nm"},
    };
    const auto it = keys.find(core::text::to_ascii_lower(name));
    return it == keys.end() ? name : it->second;
}

// The unit suffix of a unit field; the micro sign (U+00B5) and the Greek mu (U+03BC) both count.
std::optional<std::string_view> unit_suffix(std::string_view unit) {
    if (unit == "s") return "s";
    if (unit == "us" || unit == "\xC2\xB5s" || unit == "\xCE\xBCs") return "us";
    if (unit == "ms") return "ms";
    if (unit == "um" || unit == "\xC2\xB5m" || unit == "\xCE\xBCm") return "um";
    if (unit == "mm") return "mm";
    return std::nullopt;
}

core::JsonValue parameter_value(const std::string& text) {
    if (const auto n = text::is_number(text)) return *n;
    return text;
}

void store_parameter(const std::vector<std::string>& texts, core::ExtraMap& settings) {
    const std::string key = settings_key(without_trailing_colons(texts[0]));
    core::JsonValue value = parameter_value(texts[1]);
    if (texts.size() < 3) {
        settings[key] = std::move(value);
        return;
    }
    const std::string& unit = texts[2];
    if (key.ends_with("_nm") && unit == "nm") {
        settings[key] = std::move(value);
    } else if (key == "gain") {
        settings["gain"] = std::move(value);
        settings["gain_mode"] = unit;
    } else if (const auto suffix = unit_suffix(unit)) {
        settings[fmt::format("{}_{}", key, *suffix)] = std::move(value);
    } else {
        settings[key] = std::move(value);
        settings[key + "_unit"] = unit;
    }
}

std::optional<double> number_setting(const core::ExtraMap& settings, std::string_view key) {
    const auto it = settings.find(key);
    double x = 0;
    if (it == settings.end() || !it->second.is_number() || !it->second.get_f64(x))
        return std::nullopt;
    return x;
}

std::string_view unit_of(ReadMode mode) {
    if (mode == ReadMode::Absorbance) return "OD";
    if (mode == ReadMode::Luminescence) return "RLU";
    return "RFU";
}

// Unused blocks in order, and by name: each lookup skips the blocks used since, so matching every
// table stays linear in the number of blocks.
class BlockPool {
public:
    explicit BlockPool(std::vector<ReadBlock>& blocks) : blocks_(blocks) {
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (blocks[i].name) by_name_[*blocks[i].name].push_back(i);
        }
    }
    ReadBlock* take(const std::optional<std::string>& name) {
        if (name) {
            if (const auto it = by_name_.find(*name); it != by_name_.end()) {
                auto& queue = it->second;
                while (!queue.empty() && blocks_[queue.front()].used)
                    queue.pop_front();
                if (!queue.empty()) return use(queue.front());
            }
        }
        while (next_ < blocks_.size() && blocks_[next_].used)
            ++next_;
        return next_ < blocks_.size() ? use(next_) : nullptr;
    }

private:
    ReadBlock* use(std::size_t i) {
        blocks_[i].used = true;
        return &blocks_[i];
    }
    std::vector<ReadBlock>& blocks_;
    std::unordered_map<std::string, std::deque<std::size_t>> by_name_;
    std::size_t next_ = 0;
};

std::vector<TableHead> find_tables(const Rows& rows, std::size_t start) {
    std::vector<TableHead> tables;
    for (std::size_t h = start; h < rows.size(); ++h) {
        if (!is_table_header(first_text(rows, h))) continue;
        TableHead head{h, std::nullopt};
        if (h > 0 && sheet::cell_at(rows, h - 1).size() == 1) {
            std::string above = first_text(rows, h - 1);
            if (!above.empty() && !is_table_header(above) && !is_between_tables_line(above))
                head.title = std::move(above);
        }
        tables.push_back(std::move(head));
    }
    return tables;
}

struct Settings {
    std::vector<ReadBlock> blocks{};
    bool kinetic = false;
};

Settings read_settings_blocks(const Rows& rows, std::size_t start) {
    Settings out;
    bool in_block = false;
    for (std::size_t r = start; r < rows.size(); ++r) {
        const std::vector<std::string> texts = sheet::cell_at(rows, r);
        if (texts.empty() || is_table_header(first_text(rows, r))) {
            in_block = false;
            continue;
        }
        if (texts[0] == "Mode") {
            if (texts.size() > 1 && core::text::equals_ignore_ascii_case(texts[1], "kinetic")) {
                out.kinetic = true;
                in_block = false;
            } else {
                out.blocks.push_back({texts.size() > 1 ? texts[1] : std::string()});
                in_block = true;
            }
            continue;
        }
        if (texts[0] == "Kinetic Cycles" || texts[0] == "Kinetic Measurement") out.kinetic = true;
        if (!in_block || out.blocks.empty()) continue;
        ReadBlock& block = out.blocks.back();
        if (texts[0] == "Name") {
            block.name = texts.size() > 1 ? std::optional(texts[1]) : std::nullopt;
        } else if (is_between_tables_line(texts[0]) || texts.size() == 1) {
        } else {
            store_parameter(texts, block.settings);
        }
    }
    return out;
}

// A header such as cycle number, time, temperature, then one column per well; one row per cycle.
void read_cycle_rows(const Rows& rows, std::size_t header, std::size_t end, ExportPlate& plate,
                     std::uint32_t read) {
    std::vector<std::pair<std::size_t, std::pair<std::uint32_t, std::uint32_t>>> wells;
    std::optional<std::size_t> time_column, temp_column;
    const std::size_t width = tecan::row_size(rows, header);
    for (std::size_t c = 0; c < width; ++c) {
        const std::string t(text::trim(sheet::cell_text(rows[header][c])));
        if (const auto well = model::parse_well(t)) wells.emplace_back(c, *well);
        if (!time_column && t.starts_with("Time")) time_column = c;
        if (!temp_column && t.starts_with("Temp")) temp_column = c;
    }
    core::json::Array temperatures;
    for (std::size_t r = header + 1; r < end && r < rows.size(); ++r) {
        if (!numeric(cell_of(rows, r, 0))) break;
        const std::optional<double> time =
            time_column ? numeric(cell_of(rows, r, *time_column)) : std::nullopt;
        if (temp_column) {
            if (const auto t = numeric(cell_of(rows, r, *temp_column)))
                temperatures.emplace_back(*t);
        }
        // Well columns past the row's end are empty: a wide header over short rows stays linear.
        for (const auto& [column, well] : wells) {
            if (column >= rows[r].size()) break;
            model::push_value(plate, well.first, well.second, read, time, std::nullopt,
                              rows[r][column]);
        }
    }
    if (!temperatures.empty()) plate.extra["kinetic_temperatures_c"] = std::move(temperatures);
}

void read_well_list(const Rows& rows, std::size_t header, std::size_t end, ExportPlate& plate,
                    std::uint32_t read) {
    for (std::size_t r = header + 1; r < end && r < rows.size(); ++r) {
        if (const auto well = model::parse_well(first_text(rows, r))) {
            model::push_value(plate, well->first, well->second, read, std::nullopt, std::nullopt,
                              cell_of(rows, r, 1));
        } else if (!sheet::cell_at(rows, r).empty()) {
            break;
        }
    }
}

PlateRead table_read(const std::optional<std::string>& title,
                     const std::optional<std::string>& name, const ReadBlock* block,
                     std::size_t n) {
    PlateRead read;
    if (block) read.settings = block->settings;
    if (title) {
        read.label = *name;
    } else if (block && block->name) {
        read.label = *block->name;
    } else {
        read.label = fmt::format("Read {}", n);
    }
    if (block && !block->mode.empty()) {
        read.mode = mode_from_label(block->mode);
        read.mode_basis = ModeBasis::Stated;
        read.settings["mode"] = block->mode;
    } else if (read.settings.contains("wavelength_nm")) {
        read.mode = ReadMode::Absorbance;
        read.mode_basis = ModeBasis::Settings;
    } else {
        read.mode = mode_from_label(read.label);
        read.mode_basis = ModeBasis::Label;
    }
    if (read.mode == ReadMode::Unknown) read.mode_basis = ModeBasis::Undetermined;
    read.wavelength_nm = number_setting(read.settings, "wavelength_nm");
    read.excitation_nm = number_setting(read.settings, "excitation_nm");
    read.emission_nm = number_setting(read.settings, "emission_nm");
    read.unit = std::string(unit_of(read.mode));
    if (title && *name != *title) read.settings["section_title"] = *title;
    return read;
}

} // namespace

void read_tecan_csv(const sheet::Sheet& sheet, const std::vector<PlateGrid>& grids,
                    std::size_t start, ExportPlate& plate) {
    const Rows& rows = sheet.rows;
    const std::vector<TableHead> tables = find_tables(rows, start);
    Settings settings = read_settings_blocks(rows, start);
    if (settings.kinetic) plate.read_type = ReadType::Kinetic;

    std::vector<std::string> start_times;
    core::json::Array temperatures;
    for (std::size_t r = start; r < rows.size(); ++r) {
        const std::vector<std::string> texts = sheet::cell_at(rows, r);
        if (texts.size() < 2) continue;
        if (texts[0].starts_with("Start Time")) {
            start_times.push_back(texts[1]);
        } else if (texts[0].starts_with("Temperature") &&
                   !texts[0].starts_with("Temperature control")) {
            if (const auto t = text::is_number(texts[1])) temperatures.emplace_back(*t);
        }
    }

    std::unordered_map<std::size_t, const PlateGrid*> grid_at;
    for (const PlateGrid& g : grids)
        grid_at.emplace(g.header_row, &g);
    BlockPool pool(settings.blocks);
    for (std::size_t k = 0; k < tables.size(); ++k) {
        const TableHead& table = tables[k];
        const std::size_t h = table.row;
        const std::size_t end = k + 1 < tables.size() ? tables[k + 1].row : rows.size();
        std::optional<std::string> name;
        if (table.title) {
            const std::string_view t = *table.title;
            name = std::string(text::trim(t.substr(0, std::min(t.find(':'), t.size()))));
        }
        const ReadBlock* block = pool.take(name);
        const std::uint32_t read =
            model::intern_read(plate, table_read(table.title, name, block, k + 1));
        const std::string head = first_text(rows, h);
        const std::string second = sheet::cell_text_trimmed(cell_of(rows, h, 1));
        if (head.starts_with("Cycle Nr")) {
            if (second.starts_with("Time"))
                read_cycle_rows(rows, h, end, plate, read);
            else
                tecan::read_cycle_columns(rows, h, end, plate, read);
            plate.read_type = ReadType::Kinetic;
        } else if (const auto g = grid_at.find(h); g != grid_at.end()) {
            model::fill_grid(sheet, *g->second, plate, read, std::nullopt);
        } else if (core::text::equals_ignore_ascii_case(second, "value")) {
            read_well_list(rows, h, end, plate, read);
        }
        if (!plate.header_row) plate.header_row = h + 1;
    }

    if (!temperatures.empty()) {
        double first = 0;
        if (temperatures.front().get_f64(first)) plate.temperature_c = first;
        if (temperatures.size() >= 2) plate.extra["temperatures_c"] = std::move(temperatures);
    }
    if (!start_times.empty()) {
        std::string_view s = start_times.front();
        while (s.starts_with('\''))
            s.remove_prefix(1);
        plate.extra["start_time"] = s;
    }
}

} // namespace tarnwhistle::plate::vendors::tecan_csv
