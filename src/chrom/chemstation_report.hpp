#pragma once
// The vendor's own results and method text beside the signals of a ChemStation folder: the peak
// tables of Result.xml, Report.TXT and RESULTS.CSV, the instrument modules of Result.xml, and the
// facts read from acqmeth.txt. Every parser here is a pure function of its text and never fails:
// what it cannot use it leaves out or counts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/extra_map.hpp"

namespace tarnwhistle::chrom {

// One peak row of a vendor report. Numbers the report does not give are NaN.
struct VendorPeak {
    std::string signal{}; // the table's signal, copied
    std::uint32_t peak = 0;
    double rt_min = 0;
    std::string type{}; // peak/baseline code such as BB or VV; empty when the report has none
    double width_min = 0;
    double area = 0;
    double height = 0;
    double area_pct = 0;
    double amount = 0;
    std::optional<std::string> amount_unit{}; // Result.xml only
    std::optional<std::string> compound{};
    std::optional<std::uint32_t> compound_id{};                   // Result.xml only
    std::optional<std::uint32_t> first_scan, max_scan, last_scan; // RESULTS.CSV, 1-based
    double start_min = 0, end_min = 0;                            // Result.xml only
    double baseline_start = 0, baseline_end = 0;                  // Result.xml only
    double symmetry = 0;                                          // Result.xml only
};

// One integrated signal of one report file.
struct VendorPeakTable {
    std::string source{}; // "Result.xml", "Report.TXT" or "RESULTS.CSV"
    std::string signal{}; // as the report names it; empty when it names none
    std::vector<std::string> columns{};
    std::vector<VendorPeak> peaks{};
    std::optional<std::string> area_unit{};
    std::optional<std::string> height_unit{};
    std::uint64_t skipped_rows = 0; // rows inside the table that gave no peak
};

// An instrument module listed in Result.xml.
struct ResultModule {
    std::optional<std::string> name{}, serial{}, firmware{}, part_number{};
};

// The text read as one finite decimal number (white space around it allowed); none otherwise.
std::optional<double> parse_finite_f64(std::string_view text);

namespace chemstation_report {

// The tables of a Result.xml text, one per signal; none when the text is not a ChemStationResult
// document (document type declarations are refused).
std::optional<std::vector<VendorPeakTable>> parse_result_xml(std::string_view text);
std::vector<ResultModule> parse_result_modules(std::string_view text);

// The tables of a printed report and of an MSD integration export.
std::vector<VendorPeakTable> parse_report_txt(std::string_view text);
std::vector<VendorPeakTable> parse_results_csv(std::string_view text);

// Fields of one CSV line: "," outside double quotes separates, quotes toggle and are dropped.
std::vector<std::string> split_csv_fields(std::string_view line);
// The trimmed text between the first "[" and the next "]", when not empty.
std::optional<std::string> bracket_unit(std::string_view label);

// The method facts of an acqmeth.txt text (already decoded, without carriage returns); none
// when nothing but the instrument name was found.
std::optional<core::JsonValue> parse_acq_method(std::string_view text);
// "C" or a token ending in "°C".
bool is_celsius_unit(std::string_view token);

} // namespace chemstation_report

} // namespace tarnwhistle::chrom
