// The experiments of an RDML document: runs with their plate format, reactions placed on the
// plate, and per reaction one data entry per `data` element with its Cq and curves.

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "core/saturating.hpp"
#include "core/text/white_space.hpp"
#include "core/xml/find.hpp"
#include "qpcr/rdml.hpp"
#include "qpcr/rdml_helpers.hpp"
#include "qpcr/xml_values.hpp"

namespace tarnwhistle::qpcr::rdml::detail {

namespace {

using core::xml::children_named;
using core::xml::find_element;
using core::xml::Node;
using eds::child_number;
using eds::child_text;

struct PlateFormat {
    std::uint32_t rows = 0;
    std::uint32_t columns = 0;
    std::string row_label = "ABC";
    std::string column_label = "123";
};

struct NamedFormat {
    std::string_view prefix;
    std::uint32_t rows;
    std::uint32_t columns;
    std::string_view row_label;
};

constexpr NamedFormat kNamedFormats[] = {
    {"single-well", 1, 1, "123"},      {"48-well", 6, 8, "ABC"},
    {"96-well", 8, 12, "ABC"},         {"384-well", 16, 24, "ABC"},
    {"32-well rotor", 32, 1, "123"},   {"72-well rotor", 72, 1, "123"},
    {"100-well rotor", 100, 1, "123"},
};

std::uint32_t count_of(Node element, std::string_view name) {
    const auto value = child_number(element, name);
    return value ? core::saturating_cast<std::uint32_t>(*value) : 0;
}

PlateFormat read_plate_format(Node run) {
    PlateFormat plate;
    const auto format = find_element(run, "pcrFormat");
    if (!format) return plate;
    if (find_element(*format, "rows")) {
        plate.rows = count_of(*format, "rows");
        plate.columns = count_of(*format, "columns");
        plate.row_label = child_text(*format, "rowLabel").value_or("ABC");
        plate.column_label = child_text(*format, "columnLabel").value_or("123");
        return plate;
    }
    const auto text = eds::element_text(*format);
    if (!text) return plate;
    for (const auto& named : kNamedFormats) {
        if (text->starts_with(named.prefix)) {
            plate.rows = named.rows;
            plate.columns = named.columns;
            plate.row_label = std::string(named.row_label);
            return plate;
        }
    }
    return PlateFormat{0, 0, "ABC", "123"};
}

// What the runs look up by id: samples by their id as written, targets' dyes (later ids win).
struct Lookups {
    std::unordered_map<std::string_view, const Sample*> samples;
    std::unordered_map<std::string_view, std::optional<std::string>> target_dyes;

    explicit Lookups(const QpcrDocument& document) {
        for (const auto& sample : document.samples)
            samples.emplace(sample.name, &sample);
        for (const auto& target : document.targets)
            target_dyes[target.name] = target.dye;
    }
};

std::optional<std::vector<double>> take_points(Node data, std::string_view point,
                                               std::string_view axis, std::vector<double>& values) {
    std::vector<double> xs;
    for (const auto child : data.children()) {
        if (!child.is_element() || child.local_name() != point) continue;
        const auto x = child_number(child, axis);
        const auto y = child_number(child, "fluor");
        if (!x || !y) continue;
        xs.push_back(*x);
        values.push_back(*y);
    }
    if (xs.empty()) return std::nullopt;
    return xs;
}

bool is_minus_one(double v) {
    return std::fabs(v + 1.0) <= 1e-12;
}

ReactionData read_data(Node data, const Sample* sample, const Lookups& lookups) {
    ReactionData entry;
    if (const auto tar = find_element(data, "tar")) entry.target = id_attribute(*tar);
    if (entry.target) {
        const auto found = lookups.target_dyes.find(*entry.target);
        if (found != lookups.target_dyes.end()) entry.dye = found->second;
    }
    if (sample) {
        const SampleTarget* role = nullptr;
        if (entry.target) {
            for (const auto& r : sample->per_target) {
                if (r.target == *entry.target) {
                    role = &r;
                    break;
                }
            }
        }
        entry.task = role && role->kind ? role->kind : sample->kind;
        entry.quantity = role && role->quantity ? role->quantity : sample->quantity;
    }
    if (const auto cq = child_number(data, "cq")) {
        if (is_minus_one(*cq)) {
            entry.undetermined = true;
        } else {
            entry.cq = cq;
        }
    }
    if (const auto n0 = child_number(data, "N0"); n0 && !is_minus_one(*n0)) entry.n0 = n0;
    entry.efficiency = child_number(data, "ampEff");
    entry.efficiency_se = child_number(data, "ampEffSE");
    if (const auto tm = child_number(data, "meltTemp")) entry.melt_peaks.push_back(*tm);
    entry.background_fluorescence = child_number(data, "bgFluor");
    entry.background_slope = child_number(data, "bgFluorSlp");
    entry.threshold = child_number(data, "quantFluor");
    entry.threshold_is_quant_fluor = find_element(data, "quantFluor").has_value();
    if (const auto quantity = find_element(data, "quantity")) {
        entry.calculated_quantity = child_number(*quantity, "value");
    }
    entry.exclusion = child_text(data, "excl");
    entry.note = child_text(data, "note");
    std::vector<double> fluorescence;
    if (auto cycles = take_points(data, "adp", "cyc", fluorescence)) {
        Amplification amplification;
        amplification.cycles = std::move(*cycles);
        amplification.fluorescence = std::move(fluorescence);
        amplification.fluorescence_label = "fluorescence";
        entry.amplification = std::move(amplification);
    }
    std::vector<double> melt_values;
    if (auto temperatures = take_points(data, "mdp", "tmp", melt_values)) {
        entry.melt = Melt{std::move(*temperatures), std::move(melt_values), std::nullopt};
    }
    return entry;
}

std::optional<std::string> software_of(Node run) {
    const auto software = find_element(run, "dataCollectionSoftware");
    if (!software) return std::nullopt;
    std::string joined;
    for (const std::string_view part : {"name", "version"}) {
        if (auto text = child_text(*software, part)) {
            if (!joined.empty()) joined += ' ';
            joined += *text;
        }
    }
    return joined;
}

std::optional<std::size_t> program_link(Node run, const QpcrDocument& document) {
    const auto conditions = find_element(run, "thermalCyclingConditions");
    if (!conditions) return std::nullopt;
    const auto id = id_attribute(*conditions);
    if (!id) return std::nullopt;
    for (std::size_t i = 0; i < document.programs.size(); ++i) {
        if (document.programs[i].name == *id) return i;
    }
    return std::nullopt;
}

Run read_run(Node element, const std::optional<std::string>& experiment,
             const QpcrDocument& document, const Lookups& lookups, std::uint64_t& partitions,
             std::vector<std::string>& notes) {
    Run run;
    run.name = id_attribute(element).value_or(std::string{});
    run.experiment = experiment;
    run.description = child_text(element, "description");
    run.instrument = child_text(element, "instrument");
    run.software = software_of(element);
    run.started_at = child_text(element, "runDate");
    run.cq_method = child_text(element, "cqDetectionMethod");
    run.background_method = child_text(element, "backgroundDeterminationMethod");
    run.program = program_link(element, document);
    auto plate = read_plate_format(element);
    run.plate_rows = plate.rows;
    run.plate_columns = plate.columns;
    run.row_label = std::move(plate.row_label);
    run.column_label = std::move(plate.column_label);

    // Reactions by plate position, kept sorted (row, then column).
    std::map<std::pair<std::uint32_t, std::uint32_t>, Reaction> placed;
    std::uint64_t unplaced = 0;
    for (const auto react : children_named(element, "react")) {
        const auto id = react.attribute("id").value_or(std::string_view{});
        const auto position = react_position(id, run.plate_columns);
        if (!position) {
            ++unplaced;
            continue;
        }
        auto [slot, created] = placed.try_emplace(*position);
        Reaction& reaction = slot->second;
        if (created) {
            reaction.row = position->first;
            reaction.column = position->second;
            if (const auto sample = find_element(react, "sample"))
                reaction.sample = id_attribute(*sample);
        }
        if (find_element(react, "partitions")) ++partitions;
        const Sample* sample = nullptr;
        if (const auto ref = find_element(react, "sample")) {
            if (const auto sid = id_attribute(*ref)) {
                const auto found = lookups.samples.find(*sid);
                if (found != lookups.samples.end()) sample = found->second;
            }
        }
        for (const auto data : children_named(react, "data")) {
            reaction.data.push_back(read_data(data, sample, lookups));
        }
    }
    if (unplaced > 0) {
        notes.push_back(fmt::format(
            "run {}: {} reactions have ids that give no plate position and were skipped", run.name,
            unplaced));
    }
    if (run.plate_rows == 0 || run.plate_columns == 0) {
        std::uint32_t rows = 0;
        std::uint32_t columns = 0;
        for (const auto& [position, reaction] : placed) {
            rows = std::max(rows, position.first == UINT32_MAX ? UINT32_MAX : position.first + 1);
            columns =
                std::max(columns, position.second == UINT32_MAX ? UINT32_MAX : position.second + 1);
        }
        run.plate_rows = rows;
        run.plate_columns = columns;
    }
    run.reactions.reserve(placed.size());
    for (auto& [position, reaction] : placed) {
        const std::uint64_t index =
            std::uint64_t{reaction.row} * run.plate_columns + reaction.column;
        reaction.well_index = index > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(index);
        run.reactions.push_back(std::move(reaction));
    }
    return run;
}

} // namespace

void read_experiments(Node root, QpcrDocument& document, std::uint64_t& partitions) {
    const Lookups lookups(document);
    std::vector<Run> runs;
    std::vector<std::string> notes;
    for (const auto experiment : children_named(root, "experiment")) {
        const auto experiment_id = id_attribute(experiment);
        for (const auto run : children_named(experiment, "run")) {
            runs.push_back(read_run(run, experiment_id, document, lookups, partitions, notes));
        }
    }
    for (auto& run : runs)
        document.runs.push_back(std::move(run));
    for (auto& note : notes)
        document.notes.push_back(std::move(note));
}

} // namespace tarnwhistle::qpcr::rdml::detail
