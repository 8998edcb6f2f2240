#pragma once
// The one in-memory model of a parsed real-time PCR file. Every qPCR reader fills it; the qPCR
// data set, the analyses and the RDML export read it. It follows the RDML data model
// (experimenters, samples, targets, dyes, thermal-cycling programs, runs of reactions) and adds
// the facts and results vendor files carry beyond RDML. Optional values are absent when the file
// does not give them; temperatures are in °C, durations in seconds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/extra_map.hpp"

namespace tarnwhistle::qpcr {

// Which reader filled a document.
enum class Dialect : std::uint8_t {
    Rdml = 0,
    EdsSds = 1,
    Eds7500 = 2,
    EdsJson = 3,
    Rex = 4,
    Ixo = 5,
    AppliedBiosystemsExport = 6,
    BioRadCfxExport = 7,
};

// "rdml", "eds-sds", "eds-7500", "eds-json", "rex", "ixo", "applied-biosystems-export",
// "bio-rad-cfx-export".
std::string_view dialect_name(Dialect dialect);

struct Experimenter {
    std::string id{};
    std::optional<std::string> first_name{};
    std::optional<std::string> last_name{};
    std::optional<std::string> email{};
    std::optional<std::string> lab{};
};

// The type and quantity of a sample for one target.
struct SampleTarget {
    std::string target{};
    std::optional<std::string> kind{};
    std::optional<double> quantity{};
};

struct Sample {
    std::string name{};
    std::optional<std::string> id{};
    std::optional<std::string> kind{}; // unkn, ntc, std … or the vendor's word
    std::optional<double> quantity{};
    std::optional<std::string> quantity_unit{};
    std::optional<std::string> description{};
    std::vector<std::pair<std::string, std::string>> annotations{}; // (property, value)
    std::vector<SampleTarget> per_target{};
    std::optional<std::string> former_id{}; // the GUID id a description replaced
};

struct Target {
    std::string name{};
    std::optional<std::string> kind{}; // "reference" marks a reference gene
    std::optional<std::string> dye{};
    std::optional<std::string> quencher{};
    std::optional<std::string> description{};
    std::optional<double> efficiency{}; // fold per cycle (2.0 = 100 %)
    std::optional<double> efficiency_se{};
    std::optional<std::string> efficiency_method{};
    std::optional<double> melting_temperature_c{};
    std::vector<std::pair<std::string, std::string>> sequences{}; // (forwardPrimer …, sequence)
};

struct Dye {
    std::string id{};
    std::optional<std::string> chemistry{};
};

struct Step {
    std::string kind{}; // "temperature", "gradient", "loop", "pause", "lid open", "unknown"
    std::optional<double> temperature_c{};
    std::optional<double> high_temperature_c{};
    std::optional<double> low_temperature_c{};
    std::optional<double> hold_s{};
    std::optional<double> ramp_c_per_s{};
    std::optional<std::string> measure{};  // "real time": read every cycle; "melt" …
    std::optional<std::uint32_t> goto_{};  // loop target step number
    std::optional<std::uint32_t> repeat{}; // further loop passes
};

struct Stage {
    std::string name{}; // "cycling" marks the amplification stage
    std::vector<Step> steps{};
    std::uint32_t repeats = 1;
};

struct Program {
    std::string name{};
    std::optional<std::string> description{};
    std::optional<std::string> run_mode{};
    std::optional<double> lid_temperature_c{};
    std::optional<double> sample_volume_ul{};
    std::vector<Stage> stages{};
};

struct Amplification {
    std::vector<double> cycles{};
    std::vector<double> fluorescence{};
    std::optional<std::vector<double>> corrected{};       // baseline-corrected (ΔRn) as stored
    std::optional<std::string_view> fluorescence_label{}; // static text naming the quantity
};

struct MeltDerivative {
    std::vector<double> temperatures{};
    std::vector<double> values{}; // -dF/dT as the vendor stored it
};

struct Melt {
    std::vector<double> temperatures{};
    std::vector<double> fluorescence{};
    std::optional<MeltDerivative> derivative{};
};

// One target and dye measured in one well.
struct ReactionData {
    std::optional<std::string> target{};
    std::optional<std::string> dye{};
    std::optional<std::string> task{};
    std::optional<double> quantity{};
    std::optional<double> cq{};
    std::optional<double> cq_stored{}; // a stored number a reading rule turned into "no Cq"
    bool undetermined = false;
    std::optional<double> cq_mean{};
    std::optional<double> cq_sd{};
    std::optional<double> cq_confidence{};
    std::optional<double> threshold{};
    bool threshold_is_quant_fluor = false; // the file holds a quantification threshold element
    std::optional<double> recovered_threshold{};
    std::optional<bool> automatic_threshold{};
    std::optional<bool> automatic_baseline{};
    std::optional<std::uint32_t> baseline_start{};
    std::optional<std::uint32_t> baseline_end{};
    std::optional<double> efficiency{}; // fold per cycle
    std::optional<double> efficiency_se{};
    std::optional<double> n0{};
    std::optional<double> calculated_quantity{};
    std::optional<double> delta_cq{};
    std::optional<double> delta_delta_cq{};
    std::optional<double> vendor_rq{};
    std::optional<double> background_fluorescence{};
    std::optional<double> background_slope{};
    std::vector<double> melt_peaks{}; // tm, tm2, …
    std::optional<std::string> amp_status{};
    std::optional<std::string> exclusion{}; // present: the entry is excluded
    std::vector<std::string> call_codes{};
    std::optional<std::string> note{};
    std::vector<std::string> notes{}; // flags of reading rules, such as "cq_at_cycle_count"
    std::optional<Amplification> amplification{};
    std::optional<Melt> melt{};
};

// A per-dye multicomponent signal of one well, one value per cycle.
struct Multicomponent {
    std::string name{};
    std::vector<double> values{};
};

// One well of a run.
struct Reaction {
    std::uint32_t well_index = 0; // row × run columns + column
    std::uint32_t row = 0;        // zero-based
    std::uint32_t column = 0;     // zero-based
    std::optional<std::string> sample{};
    bool excluded = false;
    std::vector<ReactionData> data{};
    std::vector<Multicomponent> multicomponent{};
};

struct Run {
    std::string name{};
    std::optional<std::size_t> program{}; // position in QpcrDocument::programs
    std::optional<std::string> experiment{};
    std::optional<std::string> description{};
    std::optional<std::string> instrument{};
    std::optional<std::string> software{};
    std::optional<std::string> started_at{};
    std::optional<std::string> cq_method{};
    std::optional<std::string> background_method{};
    std::optional<std::string> analysis_name{};
    std::uint32_t plate_rows = 0;
    std::uint32_t plate_columns = 0;
    std::string row_label = "ABC"; // "123" numbers, "ABC" letters
    std::string column_label = "123";
    std::vector<Reaction> reactions{};
};

struct StandardCurve {
    std::string target{};
    std::optional<std::string> dye{};
    std::optional<double> slope{};
    std::optional<double> intercept{};
    std::optional<double> r2{};
    std::optional<double> efficiency_percent{};
};

struct GenotypeCall {
    std::uint32_t well_index = 0; // row-major over the first run's plate
    std::optional<std::string> sample{};
    std::optional<std::string> marker{};
    std::optional<std::string> task{};
    std::optional<std::int64_t> call_code{}; // 1, 2, 3, 0 or -1 as stored
    std::optional<std::string> method{};     // "Auto" or "Manual"
    std::optional<std::pair<std::string, std::string>> alleles{};
    std::optional<double> rn_x{};
    std::optional<double> rn_y{};
    std::optional<double> reference{};
    std::optional<double> confidence{};
};

struct QpcrDocument {
    Dialect dialect = Dialect::Rdml;
    std::optional<std::string> format_version{};
    std::optional<std::string> experiment_name{};
    std::optional<std::string> description{};
    std::optional<std::string> manufacturer{};
    std::optional<std::string> model{};
    std::optional<std::string> serial_number{};
    std::optional<std::string> software{};
    std::optional<std::string> software_version{};
    std::optional<std::string> firmware_version{};
    std::optional<std::string> operator_{};
    std::optional<std::string> created_at{};
    std::optional<std::string> acquired_at{};
    std::optional<std::string> ended_at{};
    std::optional<std::string> date_made{};
    std::optional<std::string> run_state{};
    std::optional<std::string> experiment_type{};
    std::optional<std::string> chemistry{};
    std::optional<std::string> passive_reference{};
    std::optional<std::string> calibrator_sample{};
    std::vector<Experimenter> experimenters{};
    std::vector<Sample> samples{};
    std::vector<Target> targets{};
    std::vector<std::string> reference_targets{};
    std::vector<Dye> dyes{};
    std::vector<Program> programs{};
    std::vector<Run> runs{};
    std::vector<StandardCurve> vendor_standard_curves{};
    std::vector<GenotypeCall> genotypes{};
    std::vector<std::string> notes{};
    core::JsonValue vendor{};
};

} // namespace tarnwhistle::qpcr
