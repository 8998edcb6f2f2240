#pragma once
// The parsed plate-reader file that every plate parser fills: plates with their reads and well
// values, plus the export's metadata, notes and warnings. Parsers record values and reads only
// through push_value and intern_read, so all of them agree on well addressing, the 1024-row and
// 1024-column limit, how a cell becomes a number or a kept text, and read merging.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/check.hpp"
#include "core/extra_map.hpp"
#include "core/sheet/sheet.hpp"

namespace tarnwhistle::plate {

// The exporter of a plate export, in this order.
enum class PlateDialect : std::uint8_t {
    Gen5,
    SoftmaxPro,
    BmgMars,
    BmgSmartControl,
    Envision,
    Kaleido,
    TecanIControl,
    TecanMagellan,
    Skanit,
    Generic,
};
// "gen5", "softmax-pro", …, "generic".
std::string_view dialect_id(PlateDialect dialect);

enum class ReadMode : std::uint8_t { Absorbance, Fluorescence, Luminescence, Alpha, Unknown };
enum class ModeBasis : std::uint8_t { Stated, Detector, Label, Settings, Undetermined };
enum class ReadType : std::uint8_t { Endpoint, Kinetic, Spectrum };
std::string_view read_mode_name(ReadMode mode);
std::string_view mode_basis_name(ModeBasis basis);
std::string_view read_type_name(ReadType type);

// A coded note of an export or a plate; the check copies it unchanged.
using PlateWarning = core::Finding;

// One measurement channel of a plate.
struct PlateRead {
    std::string label{}; // may be empty
    ReadMode mode = ReadMode::Unknown;
    ModeBasis mode_basis = ModeBasis::Undetermined;
    std::optional<double> wavelength_nm{};
    std::optional<double> excitation_nm{};
    std::optional<double> emission_nm{};
    std::optional<std::string> unit{};
    bool calculated = false; // derived by the vendor software, not measured
    std::optional<std::string> formula{};
    core::ExtraMap settings{};
};

// One well value; row and column zero-based, read an index into the plate's reads.
struct PlateValue {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    std::uint32_t read = 0;
    std::optional<double> time_s{};
    std::optional<double> wavelength_nm{};
    double value = 0;                  // NaN when the cell was not a number
    std::optional<std::string> text{}; // the cell's text when it was not read as a number
};

// One plate, or one plate read of a multi-plate export.
struct ExportPlate {
    std::string name{};                        // prefixes the plate's warnings
    std::string plate{};                       // the plate label as the export states it
    std::optional<std::uint64_t> header_row{}; // 1-based sheet row of the grid's column header
    std::vector<PlateRead> reads{};
    std::vector<PlateValue> values{};
    std::vector<PlateWarning> warnings{};
    std::optional<std::string> barcode{};
    std::optional<std::string> plate_type{};
    std::optional<std::string> acquired_at{};
    std::optional<std::string> ended_at{};
    std::optional<std::string> sheet{};
    std::optional<std::uint32_t> declared_well_count{};
    std::optional<double> temperature_c{};
    core::ExtraMap extra{};
    std::uint32_t rows = 0; // zero until the plates are settled after the parse
    std::uint32_t columns = 0;
    bool decimal_comma = false; // digits-comma-digits texts are read as decimals
    std::optional<ReadType> read_type = ReadType::Endpoint; // none: not known
    // intern_read's index of the reads by label, so that an export of thousands of reads is not
    // searched read by read for every new one.
    struct ReadIndex {
        std::unordered_map<std::string, std::vector<std::uint32_t>> by_label{};
        std::size_t size = 0; // reads indexed
    } read_index{};
};

struct UnreadSheet {
    std::string name{};
    std::optional<PlateDialect> dialect{};
};

// The whole parsed file.
struct PlateExport {
    std::vector<std::pair<std::string, std::string>> metadata{}; // in file order, duplicates kept
    std::vector<ExportPlate> plates{};
    std::vector<PlateWarning> warnings{};
    std::vector<std::string> notes{};
    std::vector<std::string> sheets_read{};
    std::vector<UnreadSheet> sheets_not_read{};
    std::optional<std::string> model{};
    std::optional<std::string> serial_number{};
    std::optional<std::string> software_version{};
    std::optional<std::string> protocol{};
    std::optional<std::string> experiment{};
    std::optional<std::string> operator_name{};
    std::optional<std::string> acquired_at{};  // ISO 8601 local date-time
    std::optional<std::string> acquired_raw{}; // as the file wrote it
    std::optional<std::string> date_raw{};
    sheet::SheetOrigin origin{};
    core::ExtraMap extra{};
    bool date_order_assumed = false;
    PlateDialect dialect = PlateDialect::Generic;
};

} // namespace tarnwhistle::plate

namespace tarnwhistle::plate::model {

// A plate has at most this many rows and columns.
inline constexpr std::uint32_t kMaxPlateIndex = 1024;

struct PlateFormat {
    std::uint32_t wells;
    std::uint32_t rows;
    std::uint32_t columns;
};
inline constexpr std::array<PlateFormat, 8> STANDARD_PLATE_FORMATS{{{6, 2, 3},
                                                                    {12, 3, 4},
                                                                    {24, 4, 6},
                                                                    {48, 6, 8},
                                                                    {96, 8, 12},
                                                                    {384, 16, 24},
                                                                    {1536, 32, 48},
                                                                    {3456, 48, 72}}};
// The standard format of a well count, or none.
std::optional<PlateFormat> standard_format(std::uint32_t wells);

// Records one well value: empty and blank cells record nothing, rows or columns of 1024 or more
// add the plate's one "well_out_of_range" warning, numbers and number texts give values, and
// other cells are kept as text with the value NaN (decimal-comma texts are numbers when the plate
// says so).
void push_value(ExportPlate& plate, std::uint32_t row, std::uint32_t column, std::uint32_t read,
                std::optional<double> time_s, std::optional<double> wavelength_nm,
                const sheet::SheetCell& cell);
// The index of the plate's read equal to `read`, appending it when there is none.
std::uint32_t intern_read(ExportPlate& plate, PlateRead read);
void push_metadata(std::vector<std::pair<std::string, std::string>>& metadata, std::string_view key,
                   std::string_view value);
// A fresh plate named "Plate 1" or the given name; a plate type whose leading number is a
// standard well count declares it.
ExportPlate new_plate(std::optional<std::string> plate_type, std::optional<std::string> name,
                      std::optional<std::string> acquired_at);
// Gives every plate its dimensions and sorts its values by read, time, wavelength, row, column.
void settle_plates(std::vector<ExportPlate>& plates);

// "A" for 0, "Z" for 25, "AA" for 26 (bijective base 26).
std::string row_letters(std::uint32_t row);
// The number of distinct (row, column) positions among the values.
std::uint64_t wells_measured(const std::vector<PlateValue>& values);
// A well name such as A1, P24, AF48, a1 as zero-based (row, column).
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_well(std::string_view text);

} // namespace tarnwhistle::plate::model
