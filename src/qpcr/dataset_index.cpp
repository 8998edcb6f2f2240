// The indexes a qPCR data set derives from its document once, at open: results rows, curve
// segments, category lists, well names, the trace list and the genotype table.

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "qpcr/dataset.hpp"
#include "qpcr/names.hpp"

namespace tarnwhistle::qpcr::dataset {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double opt(const std::optional<double>& v) {
    return v ? *v : kNaN;
}

void index_rows(QpcrContent& content) {
    const auto& runs = content.document.runs;
    std::uint64_t amplification = 0;
    std::uint64_t melt = 0;
    for (std::uint32_t r = 0; r < runs.size(); ++r) {
        const auto& reactions = runs[r].reactions;
        for (std::uint32_t i = 0; i < reactions.size(); ++i) {
            const auto& data = reactions[i].data;
            if (data.empty()) content.results.push_back({r, i, kNoEntry});
            for (std::uint32_t e = 0; e < data.size(); ++e) {
                content.results.push_back({r, i, e});
                if (data[e].amplification) {
                    const auto points = data[e].amplification->fluorescence.size();
                    content.amplification.push_back({r, i, e, points, amplification});
                    amplification += points;
                }
                if (data[e].melt) {
                    const auto points = data[e].melt->temperatures.size();
                    content.melt.push_back({r, i, e, points, melt});
                    melt += points;
                }
            }
        }
    }
    content.amplification_points = amplification;
    content.melt_points = melt;
}

void name_wells(QpcrContent& content) {
    for (const auto& run : content.document.runs) {
        auto& names = content.well_names.emplace_back();
        names.reserve(run.reactions.size());
        for (const auto& reaction : run.reactions) {
            names.push_back(well_name(run, reaction.row, reaction.column));
        }
    }
}

void list_categories(QpcrContent& content) {
    const auto& document = content.document;
    auto& c = content.categories;
    for (const auto& names : content.well_names) {
        for (const auto& name : names)
            c.wells.add(name);
    }
    for (const auto& sample : document.samples)
        c.samples.append(sample.name);
    for (const auto& target : document.targets)
        c.targets.append(target.name);
    for (const auto& dye : dye_names(document))
        c.dyes.add(dye);
    for (const auto& row : content.results) {
        const auto& reaction = document.runs[row.run].reactions[row.reaction];
        if (reaction.sample) c.samples.add(*reaction.sample);
        if (row.entry == kNoEntry) continue;
        const auto& entry = reaction.data[row.entry];
        if (entry.target) c.targets.add(*entry.target);
        if (entry.dye) c.dyes.add(*entry.dye);
        if (entry.task) c.tasks.add(*entry.task);
        if (entry.amp_status) c.statuses.add(*entry.amp_status);
    }
    for (const auto& run : document.runs)
        c.runs.append(run.name);
}

std::string genotype_well(const QpcrDocument& document, std::uint32_t well_index) {
    if (document.runs.empty()) return fmt::format("{}", well_index);
    const auto& run = document.runs.front();
    const std::uint32_t c = run.plate_columns == 0 ? 1 : run.plate_columns;
    return well_name(run, well_index / c, well_index % c);
}

// The genotype table is the same on every read: computed once, with indexed category lookups.
GenotypeTable build_genotypes(const QpcrDocument& document) {
    GenotypeTable table;
    std::vector<std::string> wells;
    std::vector<std::string> calls;
    std::vector<std::optional<std::string>> genotypes;
    for (const auto& call : document.genotypes) {
        wells.push_back(genotype_well(document, call.well_index));
        calls.push_back(call_text(call.call_code));
        genotypes.push_back(genotype_text(call));
        table.wells.add(wells.back());
        if (call.sample) table.samples.add(*call.sample);
        if (call.marker) table.markers.add(*call.marker);
        if (call.task) table.tasks.add(*call.task);
        table.calls.add(calls.back());
        if (genotypes.back()) table.genotypes.add(*genotypes.back());
        if (call.method) table.methods.add(*call.method);
        if (call.marker && call.alleles) {
            core::json::Object alleles;
            alleles.push_back("allele_1", core::JsonValue(call.alleles->first));
            alleles.push_back("allele_2", core::JsonValue(call.alleles->second));
            table.markers_extra.set(*call.marker, core::JsonValue(std::move(alleles)));
        }
    }
    const std::uint32_t c = document.runs.empty() || document.runs.front().plate_columns == 0
                                ? 1
                                : document.runs.front().plate_columns;
    table.columns.assign(14, {});
    for (auto& column : table.columns)
        column.reserve(document.genotypes.size());
    for (std::size_t i = 0; i < document.genotypes.size(); ++i) {
        const auto& call = document.genotypes[i];
        const double values[14] = {
            table.wells.code(std::string_view(wells[i])),
            static_cast<double>(call.well_index / c) + 1.0,
            static_cast<double>(call.well_index % c) + 1.0,
            table.samples.code(call.sample),
            table.markers.code(call.marker),
            table.tasks.code(call.task),
            table.calls.code(std::string_view(calls[i])),
            table.genotypes.code(genotypes[i]),
            call.call_code ? static_cast<double>(*call.call_code) : kNaN,
            opt(call.rn_x),
            opt(call.rn_y),
            opt(call.reference),
            opt(call.confidence),
            table.methods.code(call.method),
        };
        for (std::size_t k = 0; k < 14; ++k)
            table.columns[k].push_back(values[k]);
    }
    return table;
}

} // namespace

void CategoryList::add(std::string_view text) {
    if (first_.contains(text)) return;
    append(text);
}

void CategoryList::append(std::string_view text) {
    const auto position = static_cast<std::uint32_t>(names_.size());
    names_.emplace_back(text);
    first_.try_emplace(names_.back(), position);
}

double CategoryList::code(std::string_view text) const {
    const auto found = first_.find(text);
    return found == first_.end() ? kNaN : static_cast<double>(found->second);
}

double CategoryList::code(const std::optional<std::string>& text) const {
    return text ? code(std::string_view(*text)) : kNaN;
}

std::string call_text(std::optional<std::int64_t> code) {
    if (!code) return "no call";
    switch (*code) {
    case -1:
        return "undetermined";
    case 0:
        return "negative control";
    case 1:
        return "allele 1/allele 1";
    case 2:
        return "allele 1/allele 2";
    case 3:
        return "allele 2/allele 2";
    default:
        return fmt::format("code {}", *code);
    }
}

std::optional<std::string> genotype_text(const GenotypeCall& call) {
    if (!call.alleles || !call.call_code) return std::nullopt;
    const auto& [a, b] = *call.alleles;
    switch (*call.call_code) {
    case 1:
        return a + "/" + a;
    case 2:
        return a + "/" + b;
    case 3:
        return b + "/" + b;
    default:
        return std::nullopt;
    }
}

std::shared_ptr<const QpcrContent> build_content(QpcrDocument document,
                                                 std::vector<MemberRecord> members) {
    auto content = std::make_shared<QpcrContent>();
    content->document = std::move(document);
    content->members = std::move(members);
    index_rows(*content);
    name_wells(*content);
    list_categories(*content);
    content->traces = build_traces(content->document);
    if (!content->document.genotypes.empty()) {
        content->genotypes = build_genotypes(content->document);
    }
    return content;
}

} // namespace tarnwhistle::qpcr::dataset
