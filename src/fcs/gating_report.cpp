#include "fcs/gating_report.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/error.hpp"
#include "fcs/gating_counts.hpp"
#include "fcs/gating_load.hpp"
#include "fcs/gating_text.hpp"

namespace tarnwhistle::fcs::analysis {

using namespace gating;
namespace cj = core::json;

namespace {

SampleSummary summarize(const WorkspaceSample& s, bool with_keywords) {
    SampleSummary out{s.id, s.name, s.uri, s.event_count, s.groups, s.gates.populations.size()};
    if (s.compensation) out.compensation = s.compensation->name;
    if (with_keywords)
        for (const auto& [k, v] : s.keywords)
            out.keywords.insert_or_assign(k, v);
    return out;
}

cj::Value point(const Point& p) {
    cj::Array a;
    a.reserve(2);
    a.emplace_back(p.first);
    a.emplace_back(p.second);
    return cj::Value(std::move(a));
}

cj::Value points(const std::vector<Point>& ps) {
    cj::Array a;
    a.reserve(ps.size());
    for (const auto& p : ps)
        a.emplace_back(point(p));
    return cj::Value(std::move(a));
}

cj::Value numbers(const std::vector<double>& v) {
    cj::Array a;
    a.reserve(v.size());
    for (double x : v)
        a.emplace_back(x);
    return cj::Value(std::move(a));
}

cj::Value gate_json(const std::vector<Population>& pops, const Gate& gate) {
    cj::Object o;
    if (const auto* p = std::get_if<PolygonGate>(&gate)) {
        o.push_back("vertices", points(p->vertices));
    } else if (const auto* e = std::get_if<EllipsoidGate>(&gate)) {
        o.push_back("mean", numbers(e->mean));
        cj::Array rows;
        for (const auto& r : e->covariance)
            rows.push_back(numbers(r));
        o.push_back("covariance", cj::Value(std::move(rows)));
        o.push_back("distance_square", cj::Value(e->distance_square));
    } else if (const auto* f = std::get_if<FociEllipseGate>(&gate)) {
        o.push_back("foci", points({f->focus1, f->focus2}));
        o.push_back("edge", points(f->edge));
        o.push_back("display_bins", cj::Value(std::uint64_t{256}));
    } else if (const auto* b = std::get_if<BooleanGate>(&gate)) {
        o.push_back("op", cj::Value(boolean_op_name(b->op)));
        cj::Array operands;
        for (const auto& op : b->operands) {
            cj::Object x;
            x.push_back("population", op.population < pops.size()
                                          ? cj::Value(population_display_path(pops, op.population))
                                          : cj::Value(nullptr));
            x.push_back("complement", cj::Value(op.complement));
            operands.push_back(cj::Value(std::move(x)));
        }
        o.push_back("operands", cj::Value(std::move(operands)));
    }
    return cj::Value(std::move(o));
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += sep;
        out += items[i];
    }
    return out;
}

void add_to_tree(std::vector<GateTreeNode>& tree, const PopulationStats& entry,
                 const std::vector<std::string>& path, const Population& pop) {
    std::vector<GateTreeNode>* level = &tree;
    std::string prefix;
    for (std::size_t k = 0; k < path.size(); ++k) {
        prefix += "/" + path[k];
        const bool last = k + 1 == path.size();
        auto it = std::find_if(level->begin(), level->end(), [&](const GateTreeNode& n) {
            return n.name == path[k] && n.path == prefix;
        });
        if (it == level->end()) {
            GateTreeNode node{path[k], prefix, ""};
            if (last)
                node.gate_type = entry.gate_type;
            else if (k + 2 == path.size() && pop.quadrant_gate && *pop.quadrant_gate == path[k])
                node.gate_type = "quadrant-gate";
            level->push_back(std::move(node));
            it = level->end() - 1;
        }
        if (last) {
            it->gate_type = entry.gate_type;
            it->count = entry.count;
        }
        level = &it->children;
    }
}

} // namespace

CompensationEntry compensation_entry(const CompensationMatrix& m, std::string source, bool used) {
    return {m.name, std::move(source), m.detectors, m.fluorochromes, m.matrix, m.spectral, used};
}

core::Result<GateReport> gate_report(const GateRequest& request) {
    GateReport report;
    std::optional<OpenedFcs> fcs;
    std::optional<file::FcsDataSet> ds;
    if (request.fcs_file) {
        TW_TRY(opened, open_fcs(*request.fcs_file));
        const auto n = opened.parsed.file.data_sets.size();
        if (request.table >= n)
            return core::fail(core::error::usage_error(fmt::format(
                "table {} out of range (the file has {} data set(s))", request.table, n)));
        ds = opened.parsed.file.data_sets[request.table];
        fcs = std::move(opened);
    }
    std::optional<FcsContext> context;
    if (fcs) context = FcsContext{*request.fcs_file, &*ds};
    TW_TRY(loaded, xml::load_gating_file(request.gating_file, request.sample, context));

    report.path = request.fcs_file;
    report.gating_file = request.gating_file;
    report.gating_format = loaded.format;
    if (fcs) {
        report.table = request.table;
        report.event_count = ds->tot;
    }
    const GatingDocument* gates = nullptr;
    const WorkspaceSample* sample = nullptr;
    if (auto* ws = std::get_if<WorkspaceDocument>(&loaded.content)) {
        WorkspaceSummary summary{ws->version, ws->flowjo_version, ws->modified};
        for (const auto& g : ws->groups) {
            WorkspaceGroup group{g.name, {}};
            for (const auto& id : g.sample_ids) {
                const auto it = std::find_if(ws->samples.begin(), ws->samples.end(),
                                             [&](const auto& s) { return s.id == id; });
                group.samples.push_back(it != ws->samples.end() ? it->name : id);
            }
            summary.groups.push_back(std::move(group));
        }
        for (const auto& s : ws->samples)
            summary.samples.push_back(summarize(s, false));
        report.workspace = std::move(summary);
        if (loaded.chosen_sample && *loaded.chosen_sample < ws->samples.size()) {
            sample = &ws->samples[*loaded.chosen_sample];
            report.sample = summarize(*sample, true);
            for (const auto& note : sample->notes)
                report.notes.push_back("population skipped: " + note);
            gates = &sample->gates;
        } else {
            report.notes.push_back(fmt::format(
                "the workspace has {} samples; pass --sample NAME (or an FCS file) to list one "
                "sample's populations",
                ws->samples.size()));
            return report;
        }
    } else {
        gates = &std::get<GatingDocument>(loaded.content);
    }
    const auto& pops = gates->populations;

    std::vector<bool> selected(pops.size(), request.populations.empty());
    for (const auto& wanted : request.populations) {
        const auto found = find_population(pops, wanted);
        if (!found) {
            std::vector<std::string> all;
            for (std::size_t i = 0; i < pops.size(); ++i)
                all.push_back(population_display_path(pops, i));
            return core::fail(
                core::error::usage_error(fmt::format("population '{}' is not in the gating file "
                                                     "(by path or unique name); populations: {}",
                                                     wanted, join(all, ", "))));
        }
        selected[*found] = true;
    }
    if (!request.populations.empty())
        for (std::size_t i = 0; i < pops.size(); ++i)
            if (pops[i].parent && *pops[i].parent < i && selected[*pops[i].parent])
                selected[i] = true;

    std::optional<CompensationMatrix> file_matrix;
    if (ds) file_matrix = compensation::comp_keyword(*ds);
    if (!request.medians.empty() && !fcs)
        return core::fail(core::error::usage_error(
            "--median needs an FCS file to compute population medians from"));

    std::optional<EventCounts> counts;
    std::vector<std::string> used;
    std::vector<std::string> plan_notes;
    if (fcs) {
        const auto names = parameter_names(*ds);
        TW_TRY(plan,
               evaluate::evaluate_gates(*gates, names, file_matrix ? &*file_matrix : nullptr));
        for (const auto& s : plan.sources)
            used.push_back(s.matrix);
        MedianMatrices matrices;
        if (sample) {
            matrices.prefix = sample->compensation_prefix;
            matrices.sample = sample->compensation ? &*sample->compensation : nullptr;
        }
        matrices.document = gates;
        matrices.file = file_matrix ? &*file_matrix : nullptr;
        TW_TRY(specs, resolve_medians(request.medians, names, matrices));
        TW_TRY(c, count_events(*fcs, request.table, *ds, plan, pops.size(), specs));
        counts = std::move(c);
        bool spec_matrix = false;
        for (const auto& s : specs) {
            if (!s.matrix) continue;
            spec_matrix = true;
            if (std::find(used.begin(), used.end(), s.matrix->name) == used.end())
                used.push_back(s.matrix->name);
        }
        if (!specs.empty())
            report.notes.push_back(fmt::format(
                "medians are of scale values{}",
                spec_matrix ? "; `Comp-` parameters are compensated with the matrix marked used"
                            : ""));
        std::vector<std::vector<double>> placeholder(ds->parameters.size(),
                                                     std::vector<double>(1, 1.0));
        auto steps = to_scale_values(*ds, placeholder);
        steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
        if (!steps.empty())
            report.notes.push_back("gates are applied to FCS scale values: " + join(steps, "; "));
        plan_notes = plan.notes;
    }
    for (auto& n : plan_notes)
        report.notes.push_back(std::move(n));

    const std::string source = loaded.format == "flowjo-wsp" ? "workspace" : "gating-ml";
    for (const auto& [key, m] : gates->compensations)
        report.compensation.push_back(compensation_entry(
            m, source, std::find(used.begin(), used.end(), m.name) != used.end()));
    if (file_matrix) {
        const bool wanted = std::any_of(pops.begin(), pops.end(), [](const Population& p) {
            return std::any_of(p.dimensions.begin(), p.dimensions.end(),
                               [](const GateDimension& d) {
                                   return std::holds_alternative<FileMatrix>(d.compensation);
                               });
        });
        if (wanted)
            report.compensation.push_back(compensation_entry(
                *file_matrix, "fcs",
                std::find(used.begin(), used.end(), file_matrix->name) != used.end()));
    }
    for (const auto& [id, t] : gates->transformations) {
        TransformEntry e{id, std::string(transform_kind_name(t.kind)), {}, true};
        for (const auto& [k, v] : transform::parameters(t))
            e.parameters.insert_or_assign(k, v);
        report.transforms.push_back(std::move(e));
    }
    for (const auto& [id, text] : gates->unsupported_transforms)
        report.transforms.push_back({id, text, {}, false});

    for (std::size_t i = 0; i < pops.size(); ++i) {
        if (!selected[i]) continue;
        const Population& p = pops[i];
        PopulationStats s;
        const auto path = population_path(pops, i);
        s.path = display_path(path);
        s.name = p.name;
        if (p.parent) s.parent = population_display_path(pops, *p.parent);
        s.gate_type = std::string(gate_type_name(p.gate_type));
        for (const auto& d : p.dimensions)
            s.dimensions.push_back(
                {d.name, compensation_text(d.compensation), d.transformation, d.min, d.max});
        s.gate = gate_json(pops, p.gate);
        s.complement = p.complement;
        s.coordinates = p.untransformed ? "untransformed" : "transformed";
        s.stored_count = p.stored_count;
        if (counts) {
            const std::uint64_t c = counts->counts[i];
            s.count = c;
            const auto ratio = [&](std::uint64_t whole) {
                return whole == 0 ? 0.0 : static_cast<double>(c) * 100 / static_cast<double>(whole);
            };
            if (p.parent)
                s.percent_of_parent = ratio(counts->counts[*p.parent]);
            else if (ds->tot)
                s.percent_of_parent = ratio(*ds->tot);
            if (ds->tot) s.percent_of_total = ratio(*ds->tot);
            s.medians = counts->medians[i];
        }
        add_to_tree(report.tree, s, path, p);
        report.populations.push_back(std::move(s));
    }
    if (counts) {
        std::vector<std::string> differ;
        for (const auto& s : report.populations)
            if (s.count && s.stored_count && *s.count != *s.stored_count)
                differ.push_back(fmt::format("{} ({} vs {})", s.path, *s.count, *s.stored_count));
        if (!differ.empty()) {
            const std::size_t n = differ.size();
            differ.resize(std::min<std::size_t>(n, 20));
            report.notes.push_back(fmt::format("{} population(s) differ from the counts stored in "
                                               "the gating file (ours vs stored): {}",
                                               n, join(differ, ", ")));
        }
    }
    return report;
}

} // namespace tarnwhistle::fcs::analysis
