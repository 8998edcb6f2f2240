#include "fcs/gatingml_reader.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include <fmt/format.h>

#include "core/number_parse.hpp"
#include "core/xml/find.hpp"
#include "fcs/gating_text.hpp"

namespace tarnwhistle::fcs::gating {

using core::xml::children_named;
using core::xml::find_element;
using core::xml::Node;

core::xml::DocumentOptions gating_xml_options(std::size_t size) {
    core::xml::DocumentOptions options;
    options.allow_doctype = true;
    // Bounded by what the text can reasonably need rather than by a node count.
    options.max_bytes = 3 * size + (std::size_t{16} << 20);
    return options;
}

std::string xml_error_text(const core::Error& error) {
    if (const auto* c = error.as<core::CorruptError>()) return c->detail;
    return core::error::display_error(error);
}

namespace gatingml {

namespace {

constexpr std::string_view kFormat = "gating-ml";

std::optional<double> parse_number(std::string_view text) {
    const auto t = trim_ws(text);
    core::NumberSyntax syntax;
    syntax.inf_nan = true;
    return core::parse_double(t, syntax);
}

std::optional<std::string> attr(Node e, std::string_view name) {
    if (const auto v = e.attribute(name)) return std::string(*v);
    return std::nullopt;
}

core::Result<double> numeric_child(Node e) {
    if (const auto v = numeric_attribute(e, "value")) return *v;
    return core::fail(line_error(e, "missing or non-numeric value"));
}

core::Result<std::vector<double>> coordinates(Node parent, std::string_view child) {
    std::vector<double> out;
    for (Node c : children_named(parent, child)) {
        TW_TRY(v, numeric_child(c));
        out.push_back(v);
    }
    return out;
}

CompensationRef compensation_ref(Node e) {
    const auto v = e.attribute("compensation-ref");
    if (!v) return Uncompensated{};
    const auto t = trim_ws(*v);
    if (t.empty() || t == "uncompensated") return Uncompensated{};
    if (t == "FCS") return FileMatrix{};
    return std::string(t);
}

// Kind and name of a dimension or divider.
core::Result<GateDimension> dimension_part(Node e) {
    GateDimension d;
    if (const auto fcs = find_element(e, "fcs-dimension")) {
        const auto name = fcs->attribute("name");
        if (!name) return core::fail(line_error(*fcs, "fcs-dimension without a name"));
        d.name = std::string(*name);
    } else if (const auto nd = find_element(e, "new-dimension")) {
        const auto ref = nd->attribute("transformation-ref");
        if (!ref) return core::fail(line_error(*nd, "new-dimension without a transformation-ref"));
        d.kind = DimensionKind::Ratio;
        d.name = std::string(*ref);
    } else {
        return core::fail(line_error(e, "dimension has neither fcs-dimension nor new-dimension"));
    }
    d.compensation = compensation_ref(e);
    d.transformation = attr(e, "transformation-ref");
    return d;
}

// What one gate element yields before ids are resolved.
struct ParsedGate {
    std::string name;
    std::vector<GateDimension> dimensions;
    std::string gate_id;
    std::optional<std::string> parent_id;
    std::optional<std::string> quadrant_gate;
    Gate gate;
    std::vector<std::pair<std::string, bool>> references; // boolean operands by id
    GateType gate_type = GateType::Rectangle;
};

core::Result<std::vector<GateDimension>> dimensions_of(Node gate) {
    std::vector<GateDimension> out;
    for (Node d : children_named(gate, "dimension")) {
        TW_TRY(dim, parse_dimension(d));
        out.push_back(std::move(dim));
    }
    return out;
}

struct Divider {
    std::string id;
    GateDimension dimension;
    std::vector<double> values;
};

bool total_less(double a, double b) {
    // The total order of doubles: -NaN < -inf < … < -0 < +0 < … < inf < NaN.
    std::int64_t ia = 0, ib = 0;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    ia ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(ia >> 63) >> 1);
    ib ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(ib >> 63) >> 1);
    return ia < ib;
}

core::Result<Divider> parse_divider(Node e) {
    Divider out;
    for (Node v : children_named(e, "value")) {
        const Node first = v.first_child();
        std::optional<double> number;
        if (first && first.is_text()) number = parse_number(first.text());
        if (!number) return core::fail(line_error(v, "divider value is not a number"));
        out.values.push_back(*number);
    }
    std::stable_sort(out.values.begin(), out.values.end(), total_less);
    const auto id = e.attribute("id");
    if (!id) return core::fail(line_error(e, "divider without an id"));
    out.id = std::string(*id);
    TW_TRY(dim, dimension_part(e));
    out.dimension = std::move(dim);
    return out;
}

core::Result<void> read_rectangle(Node e, ParsedGate base, std::vector<ParsedGate>& out) {
    TW_TRY(dims, dimensions_of(e));
    if (dims.empty())
        return core::fail(
            line_error(e, fmt::format("rectangle gate {} has no dimension", base.name)));
    base.dimensions = std::move(dims);
    base.gate = RectangleGate{};
    out.push_back(std::move(base));
    return {};
}

core::Result<void> read_polygon(Node e, ParsedGate base, std::vector<ParsedGate>& out) {
    TW_TRY(dims, dimensions_of(e));
    PolygonGate polygon;
    for (Node v : children_named(e, "vertex")) {
        TW_TRY(c, coordinates(v, "coordinate"));
        if (c.size() != 2)
            return core::fail(line_error(v, "a vertex needs exactly two coordinates"));
        polygon.vertices.emplace_back(c[0], c[1]);
    }
    if (dims.size() != 2 || polygon.vertices.size() < 3)
        return core::fail(
            line_error(e, fmt::format("polygon gate {} needs 2 dimensions and at least 3 vertices",
                                      base.name)));
    base.dimensions = std::move(dims);
    base.gate = std::move(polygon);
    base.gate_type = GateType::Polygon;
    out.push_back(std::move(base));
    return {};
}

core::Result<void> read_ellipsoid(Node e, ParsedGate base, std::vector<ParsedGate>& out) {
    TW_TRY(dims, dimensions_of(e));
    EllipsoidGate g;
    if (const auto mean = find_element(e, "mean")) {
        TW_TRY(m, coordinates(*mean, "coordinate"));
        g.mean = std::move(m);
    }
    if (const auto cov = find_element(e, "covarianceMatrix")) {
        for (Node row : children_named(*cov, "row")) {
            TW_TRY(r, coordinates(row, "entry"));
            g.covariance.push_back(std::move(r));
        }
    }
    const auto ds = find_element(e, "distanceSquare");
    if (!ds)
        return core::fail(
            line_error(e, fmt::format("ellipsoid gate {} has no distanceSquare", base.name)));
    TW_TRY(dsv, numeric_child(*ds));
    g.distance_square = dsv;
    const std::size_t n = dims.size();
    bool ok = n >= 2 && g.mean.size() == n && g.covariance.size() == n;
    for (const auto& row : g.covariance)
        ok = ok && row.size() == n;
    if (!ok)
        return core::fail(line_error(
            e, fmt::format("ellipsoid gate {}: mean and covariance must match its {} dimensions",
                           base.name, n)));
    base.dimensions = std::move(dims);
    base.gate = std::move(g);
    base.gate_type = GateType::Ellipsoid;
    out.push_back(std::move(base));
    return {};
}

core::Result<void> read_quadrants(Node e, const ParsedGate& base, std::vector<ParsedGate>& out) {
    std::vector<Divider> dividers;
    for (Node d : children_named(e, "divider")) {
        TW_TRY(divider, parse_divider(d));
        dividers.push_back(std::move(divider));
    }
    if (dividers.empty())
        return core::fail(line_error(e, fmt::format("quadrant gate {} has no divider", base.name)));
    for (Node q : children_named(e, "Quadrant")) {
        const auto id = q.attribute("id");
        if (!id) return core::fail(line_error(q, "Quadrant without an id"));
        ParsedGate g;
        g.name = std::string(*id);
        g.gate_id = base.gate_id;
        g.parent_id = base.parent_id;
        g.quadrant_gate = base.gate_id;
        g.gate = RectangleGate{};
        g.gate_type = GateType::Quadrant;
        for (Node pos : children_named(q, "position")) {
            const auto ref = pos.attribute("divider_ref");
            if (!ref) return core::fail(line_error(pos, "position without a divider_ref"));
            const auto location = numeric_attribute(pos, "location");
            if (!location)
                return core::fail(line_error(pos, "position without a numeric location"));
            const auto divider = std::find_if(dividers.begin(), dividers.end(),
                                              [&](const Divider& d) { return d.id == *ref; });
            if (divider == dividers.end())
                return core::fail(line_error(pos, fmt::format("unknown divider {}", *ref)));
            GateDimension dim = divider->dimension;
            for (double v : divider->values) {
                if (v <= *location) dim.min = v;
                if (v > *location && !dim.max) dim.max = v;
            }
            g.dimensions.push_back(std::move(dim));
        }
        out.push_back(std::move(g));
    }
    return {};
}

core::Result<void> read_boolean(Node e, ParsedGate base, std::vector<ParsedGate>& out) {
    std::optional<Node> op_element;
    BooleanOp op = BooleanOp::And;
    for (auto [name, kind] : {std::pair{"and", BooleanOp::And}, std::pair{"or", BooleanOp::Or},
                              std::pair{"not", BooleanOp::Not}}) {
        if (auto found = find_element(e, name)) {
            op_element = found;
            op = kind;
            break;
        }
    }
    if (!op_element)
        return core::fail(
            line_error(e, fmt::format("boolean gate {} has no and/or/not", base.name)));
    for (Node r : children_named(*op_element, "gateReference")) {
        const auto ref = r.attribute("ref");
        if (!ref) return core::fail(line_error(r, "gateReference without a ref"));
        const auto complement = r.attribute("use-as-complement");
        base.references.emplace_back(std::string(*ref),
                                     complement && trim_ws(*complement) == "true");
    }
    if (base.references.empty() || (op == BooleanOp::Not && base.references.size() != 1))
        return core::fail(line_error(
            e, fmt::format("boolean gate {}: `not` takes one reference, and/or at least one",
                           base.name)));
    base.gate = BooleanGate{op, {}};
    base.gate_type = GateType::Boolean;
    out.push_back(std::move(base));
    return {};
}

core::Result<void> read_gate(Node e, std::vector<ParsedGate>& out) {
    const auto id = e.attribute("id");
    if (!id)
        return core::fail(line_error(e, fmt::format("{} without a gating:id", e.local_name())));
    ParsedGate base;
    base.name = std::string(*id);
    base.gate_id = base.name;
    base.parent_id = attr(e, "parent_id");
    const auto kind = e.local_name();
    if (kind == "RectangleGate") return read_rectangle(e, std::move(base), out);
    if (kind == "PolygonGate") return read_polygon(e, std::move(base), out);
    if (kind == "EllipsoidGate") return read_ellipsoid(e, std::move(base), out);
    if (kind == "QuadrantGate") return read_quadrants(e, base, out);
    return read_boolean(e, std::move(base), out);
}

core::Error corrupt(std::string detail) {
    return core::error::corrupt_error(kFormat, std::move(detail));
}

} // namespace

std::optional<double> numeric_attribute(Node element, std::string_view name) {
    const auto v = element.attribute(name);
    if (!v) return std::nullopt;
    return parse_number(*v);
}

core::Error line_error(Node element, std::string_view message) {
    return corrupt(fmt::format("line {}: {}", element.line(), message));
}

core::Result<GatingTransform> parse_transform(Node e, std::string_view format) {
    static constexpr std::string_view kFormats[] = {"gating-ml", "flowjo-wsp"};
    const std::string_view fmt_id = format == kFormats[1] ? kFormats[1] : kFormats[0];
    const auto name = e.local_name();
    struct Known {
        std::string_view element;
        TransformKind kind;
        std::vector<std::string_view> params;
    };
    static const std::vector<Known> known = {
        {"flin", TransformKind::Linear, {"T", "A"}},
        {"flog", TransformKind::Log, {"T", "M"}},
        {"fasinh", TransformKind::Arcsinh, {"T", "M", "A"}},
        {"logicle", TransformKind::Logicle, {"T", "W", "M", "A"}},
        {"hyperlog", TransformKind::Hyperlog, {"T", "W", "M", "A"}},
        {"fratio", TransformKind::Ratio, {"A", "B", "C"}},
    };
    const auto it =
        std::find_if(known.begin(), known.end(), [&](const Known& k) { return k.element == name; });
    if (it == known.end())
        return core::fail(core::error::unsupported_error(
            fmt::format("transformation <{}> (line {})", name, e.line()),
            "Gating-ML 2.0 transformations flin, flog, fasinh, logicle, hyperlog and fratio are "
            "supported.",
            fmt_id));
    GatingTransform t;
    t.kind = it->kind;
    if (t.kind == TransformKind::Ratio) {
        std::vector<std::string> names;
        for (Node d : children_named(e, "fcs-dimension"))
            if (const auto n = d.attribute("name")) names.emplace_back(*n);
        if (names.size() != 2)
            return core::fail(core::error::corrupt_error(
                fmt_id, fmt::format("line {}: fratio needs two fcs-dimension names", e.line())));
        t.numerator = names[0];
        t.denominator = names[1];
    }
    for (std::size_t i = 0; i < it->params.size(); ++i) {
        const auto v = numeric_attribute(e, it->params[i]);
        if (!v)
            return core::fail(
                core::error::corrupt_error(fmt_id, fmt::format("line {}: {} needs a numeric {}",
                                                               e.line(), name, it->params[i])));
        t.values[i] = *v;
    }
    return t;
}

core::Result<std::pair<std::string, CompensationMatrix>> parse_spectrum_matrix(Node e) {
    const auto id = e.attribute("id");
    if (!id) return core::fail(line_error(e, "spectrumMatrix without an id"));
    CompensationMatrix m;
    m.name = std::string(*id);
    const auto names_under = [&](std::string_view child) {
        std::vector<std::string> out;
        if (const auto list = find_element(e, child))
            for (Node d : children_named(*list, "fcs-dimension"))
                if (const auto n = d.attribute("name")) out.emplace_back(*n);
        return out;
    };
    m.fluorochromes = names_under("fluorochromes");
    m.detectors = names_under("detectors");
    for (Node row : children_named(e, "spectrum")) {
        TW_TRY(values, coordinates(row, "coefficient"));
        m.matrix.push_back(std::move(values));
    }
    bool fits = m.matrix.size() == m.fluorochromes.size();
    for (const auto& row : m.matrix)
        fits = fits && row.size() == m.detectors.size();
    if (!fits)
        return core::fail(line_error(
            e,
            fmt::format("spectrumMatrix {}: {} fluorochromes × {} detectors, but {} spectrum rows",
                        m.name, m.fluorochromes.size(), m.detectors.size(), m.matrix.size())));
    if (const auto inverted = e.attribute("matrix-inverted-already");
        inverted && trim_ws(*inverted) == "true") {
        auto inverse = compensation::invert(m.matrix);
        if (!inverse)
            return core::fail(line_error(
                e,
                fmt::format("spectrumMatrix {} is inverted already but not invertible", m.name)));
        m.matrix = std::move(*inverse);
    }
    m.spectral = m.fluorochromes.size() < m.detectors.size();
    std::string key = m.name;
    return std::pair{std::move(key), std::move(m)};
}

core::Result<GateDimension> parse_dimension(Node e) {
    TW_TRY(d, dimension_part(e));
    d.min = numeric_attribute(e, "min");
    d.max = numeric_attribute(e, "max");
    return d;
}

core::Result<GatingDocument> parse_document(std::string_view text) {
    auto parsed = core::xml::Document::parse(text, gating_xml_options(text.size()));
    if (!parsed) return core::fail(corrupt("XML: " + xml_error_text(parsed.error())));
    const Node root = parsed->root();
    if (root.local_name() != "Gating-ML")
        return core::fail(
            corrupt(fmt::format("root element is <{}>, not <Gating-ML>", root.local_name())));
    GatingDocument doc;
    std::vector<ParsedGate> gates;
    for (Node child : root.children()) {
        if (!child.is_element()) continue;
        const auto name = child.local_name();
        if (name == "transformation") {
            const auto id = child.attribute("id");
            if (!id) return core::fail(line_error(child, "transformation without an id"));
            Node inner;
            for (Node c : child.children())
                if (c.is_element()) {
                    inner = c;
                    break;
                }
            if (!inner)
                return core::fail(
                    line_error(child, fmt::format("transformation {} is empty", *id)));
            TW_TRY(t, parse_transform(inner, kFormat));
            doc.transformations.insert_or_assign(std::string(*id), std::move(t));
        } else if (name == "spectrumMatrix") {
            TW_TRY(m, parse_spectrum_matrix(child));
            doc.compensations.insert_or_assign(std::move(m.first), std::move(m.second));
        } else if (name == "RectangleGate" || name == "PolygonGate" || name == "EllipsoidGate" ||
                   name == "QuadrantGate" || name == "BooleanGate") {
            TW_CHECK(read_gate(child, gates));
        }
    }
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < gates.size(); ++i)
        if (!index.emplace(gates[i].name, i).second)
            return core::fail(corrupt(fmt::format("gate id {} is used twice", gates[i].name)));
    std::vector<std::string> quadrant_gates;
    for (const auto& g : gates)
        if (g.quadrant_gate) quadrant_gates.push_back(*g.quadrant_gate);
    for (auto& g : gates) {
        Population p;
        if (g.parent_id) {
            const auto found = index.find(*g.parent_id);
            if (found == index.end())
                return core::fail(parent_error(g.name, *g.parent_id, quadrant_gates));
            p.parent = found->second;
        }
        if (auto* b = std::get_if<BooleanGate>(&g.gate)) {
            for (const auto& [ref, complement] : g.references) {
                const auto found = index.find(ref);
                if (found == index.end())
                    return core::fail(corrupt(
                        fmt::format("boolean gate {} refers to unknown gate {}", g.name, ref)));
                b->operands.push_back({found->second, complement});
            }
        }
        for (const auto& d : g.dimensions) {
            if (const auto* id = std::get_if<std::string>(&d.compensation);
                id && !doc.compensations.contains(*id))
                return core::fail(
                    corrupt(fmt::format("gate {} uses unknown compensation {}", g.name, *id)));
            if (d.transformation && !doc.transformations.contains(*d.transformation))
                return core::fail(corrupt(fmt::format("gate {} uses unknown transformation {}",
                                                      g.name, *d.transformation)));
            if (d.kind == DimensionKind::Ratio) {
                const auto t = doc.transformations.find(d.name);
                if (t == doc.transformations.end() || t->second.kind != TransformKind::Ratio)
                    return core::fail(corrupt(fmt::format(
                        "gate {} uses {}, which is not a ratio transformation", g.name, d.name)));
            }
        }
        p.name = std::move(g.name);
        p.dimensions = std::move(g.dimensions);
        p.gate_id = std::move(g.gate_id);
        p.quadrant_gate = std::move(g.quadrant_gate);
        p.gate = std::move(g.gate);
        p.gate_type = g.gate_type;
        doc.populations.push_back(std::move(p));
    }
    if (auto built = build_population_tree(doc.populations, PathsBeforeTree::NameOnly); !built)
        return core::fail(corrupt(std::move(built.error())));
    return doc;
}

} // namespace gatingml
} // namespace tarnwhistle::fcs::gating
