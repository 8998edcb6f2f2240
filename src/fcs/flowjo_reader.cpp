#include "fcs/flowjo_reader.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "core/number_parse.hpp"
#include "core/xml/find.hpp"
#include "fcs/gating_text.hpp"
#include "fcs/gatingml_reader.hpp"

namespace tarnwhistle::fcs::gating::wsp {

using core::xml::children_named;
using core::xml::find_element;
using core::xml::Node;

namespace {

constexpr std::string_view kFormat = "flowjo-wsp";

core::Error corrupt(std::string detail) {
    return core::error::corrupt_error(kFormat, std::move(detail));
}

std::string attr_or(Node e, std::string_view name, std::string_view fallback) {
    const auto v = e.attribute(name);
    return std::string(v ? *v : fallback);
}

std::optional<std::string> attr(Node e, std::string_view name) {
    if (const auto v = e.attribute(name)) return std::string(*v);
    return std::nullopt;
}

struct WalkContext {
    const CompensationMatrix* matrix = nullptr;
    std::string prefix, suffix;
    std::vector<Population> populations{};
    std::vector<std::string> notes{};
    std::vector<std::pair<std::size_t, std::vector<std::string>>> pending{};
};

tl::expected<std::vector<Point>, std::string> parse_vertices(const std::vector<Node>& vertices) {
    std::vector<Point> out;
    for (Node v : vertices) {
        std::vector<double> c;
        for (Node coordinate : children_named(v, "coordinate"))
            if (const auto value = gatingml::numeric_attribute(coordinate, "value"))
                c.push_back(*value);
        if (c.size() != 2)
            return tl::unexpected(fmt::format("line {}: vertex needs two coordinates", v.line()));
        out.emplace_back(c[0], c[1]);
    }
    return out;
}

tl::expected<GateDimension, std::string> parse_dimension(Node dm, const WalkContext& ctx) {
    const auto fcs = find_element(dm, "fcs-dimension");
    const auto q_attr = fcs ? fcs->attribute("name") : std::nullopt;
    if (!q_attr)
        return tl::unexpected(
            fmt::format("line {}: dimension without an fcs-dimension name", dm.line()));
    const std::string q(*q_attr);
    GateDimension d;
    d.min = gatingml::numeric_attribute(dm, "min");
    d.max = gatingml::numeric_attribute(dm, "max");
    d.name = q;
    d.compensation = Uncompensated{};
    if (ctx.matrix) {
        std::optional<std::string> candidate;
        const auto& p = ctx.prefix;
        const auto& s = ctx.suffix;
        if (!p.empty()) {
            if (q.starts_with(p)) {
                std::string rest = q.substr(p.size());
                if (!s.empty() && rest.ends_with(s)) rest.resize(rest.size() - s.size());
                candidate = std::move(rest);
            }
        } else if (!s.empty()) {
            if (q.ends_with(s)) candidate = q.substr(0, q.size() - s.size());
        } else {
            candidate = q;
        }
        const auto& m = *ctx.matrix;
        if (candidate &&
            (std::find(m.detectors.begin(), m.detectors.end(), *candidate) != m.detectors.end() ||
             std::find(m.fluorochromes.begin(), m.fluorochromes.end(), *candidate) !=
                 m.fluorochromes.end())) {
            d.name = *candidate;
            d.compensation = m.name;
        }
    }
    d.transformation = d.name;
    return d;
}

struct ParsedWspGate {
    Gate gate;
    std::vector<GateDimension> dimensions;
    std::optional<std::string> gate_id;
    bool complement = false;
    bool untransformed = true;
    GateType gate_type = GateType::Rectangle;
};

tl::expected<ParsedWspGate, std::string> parse_gate(Node population, const WalkContext& ctx) {
    const auto g = find_element(population, "Gate");
    if (!g) return tl::unexpected(std::string("population without a Gate"));
    Node x;
    for (Node c : g->children())
        if (c.is_element()) {
            x = c;
            break;
        }
    if (!x) return tl::unexpected(std::string("empty Gate element"));
    ParsedWspGate out;
    const auto inside = x.attribute("eventsInside");
    out.complement = inside && trim_ws(*inside) == "0";
    out.gate_id = attr(x, "id");
    if (!out.gate_id) out.gate_id = attr(*g, "id");
    for (Node dm : children_named(x, "dimension")) {
        auto d = parse_dimension(dm, ctx);
        if (!d) return tl::unexpected(std::move(d.error()));
        out.dimensions.push_back(std::move(*d));
    }
    const auto kind = x.local_name();
    if (kind == "RectangleGate") {
        out.gate = RectangleGate{};
    } else if (kind == "PolygonGate") {
        auto vertices = parse_vertices(children_named(x, "vertex"));
        if (!vertices) return tl::unexpected(std::move(vertices.error()));
        if (out.dimensions.size() != 2 || vertices->size() < 3)
            return tl::unexpected(
                std::string("polygon gate needs two dimensions and three vertices"));
        out.gate = PolygonGate{std::move(*vertices)};
        out.gate_type = GateType::Polygon;
    } else if (kind == "EllipsoidGate") {
        if (out.dimensions.size() != 2)
            return tl::unexpected(std::string("ellipse gate needs two dimensions"));
        const auto points =
            [&](std::string_view child) -> tl::expected<std::vector<Point>, std::string> {
            const auto list = find_element(x, child);
            if (!list) return std::vector<Point>{};
            return parse_vertices(children_named(*list, "vertex"));
        };
        auto foci = points("foci");
        if (!foci) return tl::unexpected(std::move(foci.error()));
        auto edge = points("edge");
        if (!edge) return tl::unexpected(std::move(edge.error()));
        if (foci->size() != 2 || edge->size() < 4)
            return tl::unexpected(std::string("ellipse gate needs two foci and four edge points"));
        out.gate = FociEllipseGate{(*foci)[0], (*foci)[1], std::move(*edge)};
        out.gate_type = GateType::Ellipsoid;
        out.untransformed = false;
    } else {
        return tl::unexpected(
            fmt::format("gate element <{}> is not supported in workspaces yet", kind));
    }
    return out;
}

// Walks the tree below one Subpopulations element in document order, parents before children,
// with an explicit stack so deep trees cannot exhaust the call stack.
void parse_populations(Node subpopulations, WalkContext& ctx) {
    struct Frame {
        Node next;
        std::optional<std::size_t> parent;
    };
    std::vector<Frame> stack{{subpopulations.first_child(), std::nullopt}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (!top.next) {
            stack.pop_back();
            continue;
        }
        const Node c = top.next;
        const std::optional<std::size_t> parent = top.parent;
        top.next = c.next_sibling();
        if (!c.is_element()) continue;
        const auto kind = c.local_name();
        const bool gated = kind == "Population";
        const bool boolean = kind == "AndNode" || kind == "OrNode" || kind == "NotNode";
        if (!gated && !boolean) continue;
        Population p;
        p.parent = parent;
        p.stored_count = count_attribute(c);
        p.name = attr_or(c, "name", "");
        p.owning_group = attr(c, "owningGroup");
        if (gated) {
            auto g = parse_gate(c, ctx);
            if (!g) {
                // The path is the parent's followed by the name, even though the node is dropped.
                auto path =
                    parent ? population_path(ctx.populations, *parent) : std::vector<std::string>{};
                path.push_back(p.name);
                ctx.notes.push_back(fmt::format("{}: {}", display_path(path), g.error()));
                continue;
            }
            p.gate = std::move(g->gate);
            p.dimensions = std::move(g->dimensions);
            p.gate_id = std::move(g->gate_id);
            p.complement = g->complement;
            p.untransformed = g->untransformed;
            p.gate_type = g->gate_type;
        } else {
            const BooleanOp op = kind == "AndNode"  ? BooleanOp::And
                                 : kind == "OrNode" ? BooleanOp::Or
                                                    : BooleanOp::Not;
            std::vector<std::string> names;
            if (const auto deps = find_element(c, "Dependents"))
                for (Node d : children_named(*deps, "Dependent"))
                    if (const auto n = d.attribute("name")) names.emplace_back(*n);
            p.gate = BooleanGate{op, {}};
            p.gate_type = GateType::Boolean;
            p.untransformed = true;
            ctx.pending.emplace_back(ctx.populations.size(), std::move(names));
        }
        const std::size_t index = ctx.populations.size();
        ctx.populations.push_back(std::move(p));
        if (const auto sub = find_element(c, "Subpopulations"))
            stack.push_back({sub->first_child(), index});
    }
}

void prune_transformation_refs(GatingDocument& doc) {
    for (auto& p : doc.populations)
        for (auto& d : p.dimensions)
            if (d.transformation && !doc.transformations.contains(*d.transformation) &&
                !doc.unsupported_transforms.contains(*d.transformation))
                d.transformation.reset();
}

void resolve_boolean_references(GatingDocument& doc, WalkContext& ctx) {
    std::map<std::string, std::size_t> by_path;
    for (std::size_t i = 0; i < doc.populations.size(); ++i)
        by_path.insert_or_assign(join_path(population_path(doc.populations, i)), i);
    for (auto& [index, names] : ctx.pending) {
        std::vector<BooleanOperand> operands;
        std::optional<std::string> missing;
        for (const auto& name : names) {
            std::string_view key = name;
            while (!key.empty() && key.front() == '/')
                key.remove_prefix(1);
            const auto it = by_path.find(std::string(key));
            if (it == by_path.end())
                missing = name;
            else
                operands.push_back({it->second, false});
        }
        auto& gate = std::get<BooleanGate>(doc.populations[index].gate);
        if (missing) {
            ctx.notes.push_back(
                fmt::format("{}: Boolean gate refers to {}, which is not in the tree",
                            population_display_path(doc.populations, index), *missing));
            gate = BooleanGate{BooleanOp::Or, {}};
        } else {
            gate.operands = std::move(operands);
        }
    }
}

core::Result<CompensationMatrix> parse_matrix(Node m, WorkspaceSample& sample) {
    CompensationMatrix out;
    out.name = attr_or(m, "name", "Compensation");
    sample.compensation_prefix = attr_or(m, "prefix", "Comp-");
    sample.compensation_suffix = attr_or(m, "suffix", "");
    const auto spectral = m.attribute("spectral");
    const bool flagged = spectral && trim_ws(*spectral) == "1";
    if (flagged) {
        if (const auto w = m.attribute("weightOptAlgorithmType"); w && *w != "OLS")
            return core::fail(core::error::unsupported_error(
                fmt::format("spectral matrix {} with weighting {}", out.name, *w),
                "Only ordinary least-squares (OLS) spectral unmixing is implemented.", kFormat));
    }
    std::vector<std::string> listed;
    if (const auto params = find_element(m, "parameters"))
        for (Node p : children_named(*params, "parameter"))
            if (const auto n = p.attribute("name")) listed.emplace_back(*n);
    std::vector<std::string> row_names, column_names;
    for (Node row : children_named(m, "spillover")) {
        row_names.push_back(attr_or(row, "parameter", ""));
        std::vector<double> values;
        const bool first = out.matrix.empty();
        for (Node c : children_named(row, "coefficient")) {
            const auto v = gatingml::numeric_attribute(c, "value");
            if (!v)
                return core::fail(
                    corrupt(fmt::format("line {}: coefficient without a value", c.line())));
            values.push_back(*v);
            if (first) column_names.push_back(attr_or(c, "parameter", ""));
        }
        out.matrix.push_back(std::move(values));
    }
    const bool named_columns =
        !column_names.empty() && std::none_of(column_names.begin(), column_names.end(),
                                              [](const auto& s) { return s.empty(); });
    out.detectors = named_columns ? column_names : listed;
    bool fits = !out.matrix.empty();
    for (const auto& row : out.matrix)
        fits = fits && row.size() == out.detectors.size();
    if (!fits)
        return core::fail(corrupt(fmt::format(
            "line {}: spillover matrix {}: rows and columns do not match", m.line(), out.name)));
    if (std::none_of(row_names.begin(), row_names.end(), [](const auto& s) { return s.empty(); })) {
        out.fluorochromes = row_names;
    } else {
        const std::size_t r = std::min(out.matrix.size(), out.detectors.size());
        out.fluorochromes.assign(out.detectors.begin(),
                                 out.detectors.begin() + static_cast<std::ptrdiff_t>(r));
    }
    out.spectral = flagged || out.detectors.size() > out.matrix.size();
    return out;
}

void parse_transformations(Node t, GatingDocument& doc) {
    for (Node x : t.children()) {
        if (!x.is_element()) continue;
        const auto parameter = find_element(x, "parameter");
        const auto p_name = parameter ? parameter->attribute("name") : std::nullopt;
        if (!p_name) continue;
        const std::string p(*p_name);
        const auto kind = x.local_name();
        const auto numbers = [&](TransformKind k, std::initializer_list<std::string_view> attrs)
            -> tl::expected<GatingTransform, std::string> {
            GatingTransform out;
            out.kind = k;
            std::size_t i = 0;
            for (std::string_view a : attrs) {
                const auto v = gatingml::numeric_attribute(x, a);
                if (!v) return tl::unexpected(missing_number_text(x, a));
                out.values[i++] = *v;
            }
            return out;
        };
        tl::expected<GatingTransform, std::string> taken = tl::unexpected(std::string());
        if (kind == "log") {
            taken = numbers(TransformKind::FlowjoLog, {"offset", "decades"});
        } else if (kind == "linear") {
            taken = numbers(TransformKind::Linear, {"maxRange", "minRange"});
        } else if (kind == "biex") {
            taken = numbers(TransformKind::FlowjoBiex, {"neg", "width", "pos", "maxRange"});
        } else if (kind == "flin" || kind == "flog" || kind == "fasinh" || kind == "logicle" ||
                   kind == "hyperlog") {
            auto read = gatingml::parse_transform(x, kFormat);
            if (read)
                taken = std::move(*read);
            else
                taken = tl::unexpected(core::error::display_error(read.error()));
        } else {
            taken = tl::unexpected(fmt::format("FlowJo transform <{}>", kind));
        }
        if (taken)
            doc.transformations.insert_or_assign(p, std::move(*taken));
        else
            doc.unsupported_transforms.insert_or_assign(p, std::move(taken.error()));
    }
}

core::Result<WorkspaceSample> parse_sample(Node s) {
    const auto node = find_element(s, "SampleNode");
    if (!node)
        return core::fail(corrupt(fmt::format("line {}: Sample without a SampleNode", s.line())));
    const auto data = find_element(s, "DataSet");
    WorkspaceSample sample;
    if (const auto id = node->attribute("sampleID"))
        sample.id = std::string(*id);
    else if (data && data->attribute("sampleID"))
        sample.id = std::string(*data->attribute("sampleID"));
    sample.name = attr_or(*node, "name", "");
    if (data) sample.uri = attr(*data, "uri");
    sample.event_count = count_attribute(*node);
    if (const auto keywords = find_element(s, "Keywords"))
        for (Node k : children_named(*keywords, "Keyword"))
            if (const auto n = k.attribute("name"))
                sample.keywords.emplace_back(std::string(*n), attr_or(k, "value", ""));
    if (const auto m = find_element(s, "spilloverMatrix")) {
        TW_TRY(matrix, parse_matrix(*m, sample));
        sample.gates.compensations.insert_or_assign(matrix.name, matrix);
        sample.compensation = std::move(matrix);
    }
    if (const auto t = find_element(s, "Transformations")) parse_transformations(*t, sample.gates);
    WalkContext ctx;
    ctx.matrix = sample.compensation ? &*sample.compensation : nullptr;
    ctx.prefix = sample.compensation_prefix;
    ctx.suffix = sample.compensation_suffix;
    if (const auto sub = find_element(*node, "Subpopulations")) {
        parse_populations(*sub, ctx);
        sample.gates.populations = std::move(ctx.populations);
        prune_transformation_refs(sample.gates);
        resolve_boolean_references(sample.gates, ctx);
    }
    sample.notes = std::move(ctx.notes);
    if (auto built = build_population_tree(sample.gates.populations); !built)
        return core::fail(corrupt(fmt::format("sample {}: {}", sample.name, built.error())));
    return sample;
}

} // namespace

std::optional<std::uint64_t> count_attribute(Node element) {
    const auto v = element.attribute("count");
    if (!v) return std::nullopt;
    const auto n = core::parse_integer<std::int64_t>(trim_ws(*v));
    if (!n || *n < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*n);
}

std::string missing_number_text(Node element, std::string_view attribute) {
    return fmt::format("{} without a numeric {}", element.is_element() ? element.local_name() : "",
                       attribute);
}

core::Result<WorkspaceDocument> parse_workspace(std::string_view text, std::string_view path) {
    auto parsed = core::xml::Document::parse(text, gating_xml_options(text.size()));
    if (!parsed) return core::fail(corrupt("XML: " + xml_error_text(parsed.error())));
    const Node root = parsed->root();
    if (root.local_name() != "Workspace")
        return core::fail(corrupt(
            fmt::format("{}: root element is <{}>, not <Workspace>", path, root.local_name())));
    WorkspaceDocument doc;
    doc.version = attr(root, "version");
    doc.flowjo_version = attr(root, "flowJoVersion");
    doc.modified = attr(root, "modDate");
    if (const auto groups = find_element(root, "Groups")) {
        for (Node g : children_named(*groups, "GroupNode")) {
            SampleGroup group{attr_or(g, "name", "")};
            if (const auto refs = core::xml::find_path(g, {"Group", "SampleRefs"}))
                for (Node r : children_named(*refs, "SampleRef"))
                    if (const auto id = r.attribute("sampleID")) group.sample_ids.emplace_back(*id);
            doc.groups.push_back(std::move(group));
        }
    }
    if (const auto list = find_element(root, "SampleList")) {
        for (Node s : children_named(*list, "Sample")) {
            TW_TRY(sample, parse_sample(s));
            for (const auto& g : doc.groups)
                if (std::find(g.sample_ids.begin(), g.sample_ids.end(), sample.id) !=
                        g.sample_ids.end() &&
                    std::find(sample.groups.begin(), sample.groups.end(), g.name) ==
                        sample.groups.end())
                    sample.groups.push_back(g.name);
            doc.samples.push_back(std::move(sample));
        }
    }
    return doc;
}

} // namespace tarnwhistle::fcs::gating::wsp
