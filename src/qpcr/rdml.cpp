#include "qpcr/rdml.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/number_text.hpp"
#include "core/xml/find.hpp"
#include "qpcr/rdml_helpers.hpp"
#include "qpcr/xml_values.hpp"

namespace tarnwhistle::qpcr::rdml {

namespace {

using core::xml::children_named;
using core::xml::find_element;
using core::xml::Node;
using eds::child_number;
using eds::child_text;

constexpr std::string_view kFormat = "rdml";
constexpr std::size_t kMaxNodes = 50'000'000;

// The tree may hold at most this many bytes per byte of text, so its memory follows the input's
// size; the densest well-formed text (one-letter empty elements) stays well inside it.
constexpr std::size_t kTreeBytesPerTextByte = 32;

core::xml::DocumentOptions budgets(std::size_t text_size) {
    core::xml::DocumentOptions options;
    options.allow_doctype = false;
    options.max_nodes = std::min(kMaxNodes, text_size + 1);
    const std::size_t cap = SIZE_MAX / kTreeBytesPerTextByte - (std::size_t{1} << 16);
    options.max_bytes = std::min(text_size, cap) * kTreeBytesPerTextByte + (std::size_t{1} << 16);
    return options;
}

std::string id_or_empty(Node element) {
    return id_attribute(element).value_or(std::string{});
}

std::vector<Node> root_children(Node root, std::string_view name) {
    return children_named(root, name);
}

Experimenter read_experimenter(Node element) {
    Experimenter e;
    e.id = id_or_empty(element);
    e.first_name = child_text(element, "firstName");
    e.last_name = child_text(element, "lastName");
    e.email = child_text(element, "email");
    e.lab = child_text(element, "labName");
    return e;
}

Dye read_dye(Node element) {
    return Dye{id_or_empty(element), child_text(element, "dyeChemistry")};
}

void read_sample_types(Node element, Sample& sample) {
    for (const auto type : children_named(element, "type")) {
        const auto text = eds::element_text(type);
        std::optional<std::string> mapped;
        if (text) mapped = eds::task_from_name(*text);
        if (const auto target = type.attribute("targetId")) {
            sample.per_target.push_back({std::string(*target), std::move(mapped), std::nullopt});
        } else if (!sample.kind && mapped) {
            sample.kind = std::move(mapped);
        }
    }
}

void read_sample_quantities(Node element, Sample& sample) {
    for (const auto quantity : children_named(element, "quantity")) {
        const auto value = child_number(quantity, "value");
        if (const auto target = quantity.attribute("targetId")) {
            const auto role =
                std::find_if(sample.per_target.begin(), sample.per_target.end(),
                             [&](const SampleTarget& r) { return r.target == *target; });
            if (role != sample.per_target.end()) {
                role->quantity = value;
            } else {
                sample.per_target.push_back({std::string(*target), std::nullopt, value});
            }
        } else if (!sample.quantity && value) {
            sample.quantity = value;
            sample.quantity_unit = child_text(quantity, "unit");
        }
    }
}

Sample read_sample(Node element) {
    Sample sample;
    const auto id = id_or_empty(element);
    sample.name = id;
    sample.id = id;
    sample.description = child_text(element, "description");
    read_sample_types(element, sample);
    read_sample_quantities(element, sample);
    const bool any_role_type =
        std::any_of(sample.per_target.begin(), sample.per_target.end(),
                    [](const SampleTarget& r) { return r.kind.has_value(); });
    if (!sample.kind && !any_role_type) sample.kind = "unknown";
    for (const auto annotation : children_named(element, "annotation")) {
        auto property = child_text(annotation, "property");
        auto value = child_text(annotation, "value");
        if (property && value)
            sample.annotations.emplace_back(std::move(*property), std::move(*value));
    }
    return sample;
}

std::string parse_message(const core::Error& error) {
    if (const auto* corrupt = error.as<core::CorruptError>()) return corrupt->detail;
    return core::error::display_error(error);
}

std::string shortest(double value) {
    return core::plain_decimal(value);
}

Target read_target(Node element, std::vector<std::string>& notes) {
    Target target;
    target.name = id_or_empty(element);
    target.description = child_text(element, "description");
    if (auto type = child_text(element, "type")) {
        if (*type == "ref") {
            target.kind = "reference";
        } else if (*type == "toi") {
            target.kind = "of interest";
        } else {
            target.kind = std::move(type);
        }
    }
    target.efficiency = child_number(element, "amplificationEfficiency");
    target.efficiency_se = child_number(element, "amplificationEfficiencySE");
    target.efficiency_method = child_text(element, "amplificationEfficiencyMethod");
    target.melting_temperature_c = child_number(element, "meltingTemperature");
    if (const auto dye = find_element(element, "dyeId")) {
        target.dye = id_attribute(*dye);
        if (!target.dye) target.dye = eds::element_text(*dye);
    }
    if (target.efficiency && *target.efficiency > 10.0) {
        const double read = *target.efficiency;
        target.efficiency = read / 100.0 + 1.0;
        notes.push_back(
            fmt::format("target {}: amplificationEfficiency {} read as a percentage ({:.4f} fold)",
                        target.name, shortest(read), *target.efficiency));
    }
    if (const auto sequences = find_element(element, "sequences")) {
        for (const std::string_view kind :
             {"forwardPrimer", "reversePrimer", "probe1", "probe2", "amplicon"}) {
            const auto part = find_element(*sequences, kind);
            if (!part) continue;
            if (auto text = child_text(*part, "sequence")) {
                target.sequences.emplace_back(std::string(kind), std::move(*text));
            }
        }
    }
    return target;
}

Program read_program(Node element) {
    Program program;
    Stage stage;
    stage.name = "program";
    stage.repeats = 1;
    stage.steps = cycling_steps(element);
    program.name = id_or_empty(element);
    program.description = child_text(element, "description");
    program.lid_temperature_c = child_number(element, "lidTemperature");
    program.stages.push_back(std::move(stage));
    return program;
}

void replace_guid_ids(QpcrDocument& document) {
    const auto listed = guid_samples(document.samples);
    if (listed.empty()) return;
    std::vector<std::string> names;
    names.reserve(document.samples.size());
    for (const auto& sample : document.samples)
        names.push_back(sample.id.value_or(std::string{}));
    for (const auto& [index, description] : listed)
        names[index] = description;
    std::unordered_set<std::string_view> seen;
    for (const auto& name : names) {
        if (!seen.insert(name).second) {
            document.notes.push_back(
                "sample ids are GUIDs whose descriptions are not unique: samples keep their ids");
            return;
        }
    }
    std::unordered_map<std::string, std::string> renamed;
    for (const auto& [index, description] : listed) {
        auto& sample = document.samples[index];
        renamed.emplace(*sample.id, description);
        sample.former_id = sample.id;
        sample.id = description;
        sample.name = description;
    }
    for (auto& run : document.runs) {
        for (auto& reaction : run.reactions) {
            if (!reaction.sample) continue;
            const auto found = renamed.find(*reaction.sample);
            if (found != renamed.end()) reaction.sample = found->second;
        }
    }
}

} // namespace

core::Result<QpcrDocument> read_rdml(std::string_view text) {
    auto parsed = core::xml::Document::parse(text, budgets(text.size()));
    if (!parsed) {
        return core::fail(
            core::error::corrupt_error(kFormat, fmt::format("RDML document: XML does not parse: {}",
                                                            parse_message(parsed.error()))));
    }
    const Node root = parsed->root();
    if (!root.is_element() || root.local_name() != "rdml") {
        return core::fail(core::error::corrupt_error(
            kFormat, fmt::format("the XML root element is <{}>, not <rdml>", root.local_name())));
    }
    QpcrDocument document;
    document.dialect = Dialect::Rdml;
    if (const auto version = root.attribute("version"))
        document.format_version = std::string(*version);
    document.date_made = child_text(root, "dateMade");
    for (const auto e : root_children(root, "experimenter")) {
        document.experimenters.push_back(read_experimenter(e));
    }
    for (const auto e : root_children(root, "dye"))
        document.dyes.push_back(read_dye(e));
    for (const auto e : root_children(root, "sample"))
        document.samples.push_back(read_sample(e));
    for (const auto e : root_children(root, "target")) {
        document.targets.push_back(read_target(e, document.notes));
    }
    for (const auto e : root_children(root, "thermalCyclingConditions")) {
        document.programs.push_back(read_program(e));
    }
    std::uint64_t partitions = 0;
    detail::read_experiments(root, document, partitions);
    if (partitions > 0) {
        document.notes.push_back(fmt::format(
            "{} reactions hold digital-PCR partition data, which is not read (the counts are in "
            "the RDML file)",
            partitions));
    }
    replace_guid_ids(document);
    core::json::Object vendor;
    vendor.push_back("rdml", element_to_json(root, 0));
    document.vendor = core::JsonValue(std::move(vendor));
    return document;
}

} // namespace tarnwhistle::qpcr::rdml
