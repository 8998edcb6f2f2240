#include "lib/json/gate_report.hpp"

#include <vector>

namespace tarnwhistle::native::json {

namespace {

using core::json::Writer;
namespace fa = fcs::analysis;

template <class V>
void write_map(Writer& w, std::string_view name, const std::map<std::string, V>& m) {
    w.key(name);
    w.begin_object();
    for (const auto& [k, v] : m)
        w.field(k, v);
    w.end_object();
}

void write_compensation(Writer& w, const fa::CompensationEntry& c) {
    w.begin_object();
    w.field("name", c.name);
    w.field("source", c.source);
    w.field("detectors", c.detectors);
    w.field("fluorochromes", c.fluorochromes);
    w.key("matrix");
    w.begin_array();
    for (const auto& row : c.matrix)
        w.value(row);
    w.end_array();
    w.field("spectral", c.spectral);
    w.field("used", c.used);
    w.end_object();
}

void write_population(Writer& w, const fa::PopulationStats& p) {
    w.begin_object();
    w.field("path", p.path);
    w.field("name", p.name);
    w.optional_field("parent", p.parent);
    w.field("gate_type", p.gate_type);
    w.key("dimensions");
    w.begin_array();
    for (const auto& d : p.dimensions) {
        w.begin_object();
        w.field("parameter", d.parameter);
        w.field("compensation", d.compensation);
        w.optional_field("transform", d.transform);
        w.optional_field("min", d.min);
        w.optional_field("max", d.max);
        w.end_object();
    }
    w.end_array();
    w.field("gate", p.gate);
    w.field("complement", p.complement);
    w.field("coordinates", p.coordinates);
    w.optional_field("count", p.count);
    w.optional_field("percent_of_parent", p.percent_of_parent);
    w.optional_field("percent_of_total", p.percent_of_total);
    w.optional_field("stored_count", p.stored_count);
    if (!p.medians.empty()) write_map(w, "medians", p.medians);
    w.end_object();
}

} // namespace

void write_fcs_workspace(Writer& w, const fa::SampleSummary& s) {
    w.begin_object();
    w.field("id", s.id);
    w.field("name", s.name);
    w.optional_field("uri", s.uri);
    w.optional_field("event_count", s.event_count);
    w.field("groups", s.groups);
    w.field("population_count", s.population_count);
    w.optional_field("compensation", s.compensation);
    if (!s.keywords.empty()) write_map(w, "keywords", s.keywords);
    w.end_object();
}

void write_gate_tree(Writer& w, const fa::GateTreeNode& node) {
    // Iterative: a deep gate tree must not exhaust the call stack.
    struct Frame {
        const fa::GateTreeNode* node;
        std::size_t next;
    };
    std::vector<Frame> stack;
    const auto open = [&](const fa::GateTreeNode& n) {
        w.begin_object();
        w.field("name", n.name);
        w.field("path", n.path);
        w.field("gate_type", n.gate_type);
        w.optional_field("count", n.count);
        if (!n.children.empty()) {
            w.key("children");
            w.begin_array();
        }
        stack.push_back({&n, 0});
    };
    open(node);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.node->children.size()) {
            const auto& child = top.node->children[top.next++];
            open(child);
            continue;
        }
        if (!top.node->children.empty()) w.end_array();
        w.end_object();
        stack.pop_back();
    }
}

void write_gate_report(const fa::GateReport& r, std::string& out) {
    Writer w(out);
    w.begin_object();
    w.optional_field("path", r.path);
    w.field("gating_file", r.gating_file);
    w.field("gating_format", r.gating_format);
    if (r.workspace) {
        const auto& ws = *r.workspace;
        w.key("workspace");
        w.begin_object();
        w.optional_field("version", ws.version);
        w.optional_field("flowjo_version", ws.flowjo_version);
        w.optional_field("modified", ws.modified);
        w.key("groups");
        w.begin_array();
        for (const auto& g : ws.groups) {
            w.begin_object();
            w.field("name", g.name);
            w.field("samples", g.samples);
            w.end_object();
        }
        w.end_array();
        w.key("samples");
        w.begin_array();
        for (const auto& s : ws.samples)
            write_fcs_workspace(w, s);
        w.end_array();
        w.end_object();
    }
    if (r.sample) {
        w.key("sample");
        write_fcs_workspace(w, *r.sample);
    }
    w.optional_field("table", r.table);
    w.optional_field("event_count", r.event_count);
    w.key("compensation");
    w.begin_array();
    for (const auto& c : r.compensation)
        write_compensation(w, c);
    w.end_array();
    w.key("transforms");
    w.begin_array();
    for (const auto& t : r.transforms) {
        w.begin_object();
        w.field("id", t.id);
        w.field("kind", t.kind);
        write_map(w, "parameters", t.parameters);
        w.field("supported", t.supported);
        w.end_object();
    }
    w.end_array();
    w.key("populations");
    w.begin_array();
    for (const auto& p : r.populations)
        write_population(w, p);
    w.end_array();
    w.key("tree");
    w.begin_array();
    for (const auto& n : r.tree)
        write_gate_tree(w, n);
    w.end_array();
    w.nonempty_field("notes", r.notes);
    w.end_object();
}

} // namespace tarnwhistle::native::json
