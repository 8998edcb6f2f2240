#include "fcs/gating_plan.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "core/error.hpp"
#include "fcs/gating_text.hpp"

namespace tarnwhistle::fcs::gating::evaluate {

namespace {

constexpr std::string_view kWsp = "flowjo-wsp";

struct Builder {
    const GatingDocument& doc;
    const ParameterNames& names;
    const CompensationMatrix* file_matrix;
    GatePlan plan{};
    std::map<std::string, std::size_t> step_of{}; // "FCS" is kept apart from matrix ids below
    std::optional<std::size_t> file_step{};
    std::map<std::string, std::size_t> transform_of{};
    std::vector<std::string> raw_file_matrix{}; // populations that wanted the absent file matrix

    core::Result<std::size_t> resolve_transformation(const std::string& id) {
        if (const auto it = transform_of.find(id); it != transform_of.end()) return it->second;
        if (const auto it = doc.transformations.find(id); it != doc.transformations.end()) {
            auto prepared = transform::parse_spec(it->second);
            if (!prepared)
                return core::fail(core::error::unsupported_error(
                    std::move(prepared.error()),
                    "Correct the transform parameters in the gating file.", kWsp));
            plan.transforms.push_back(std::move(*prepared));
            transform_of.emplace(id, plan.transforms.size() - 1);
            return plan.transforms.size() - 1;
        }
        if (const auto it = doc.unsupported_transforms.find(id);
            it != doc.unsupported_transforms.end())
            return core::fail(core::error::unsupported_error(
                fmt::format("{} (used on {})", it->second, id),
                "FlowJo transforms linear, log, logicle, biex and ArcSinh (fasinh) are evaluated; "
                "re-save the channel's transform as one of them in FlowJo.",
                kWsp));
        return core::fail(
            core::error::usage_error(fmt::format("transformation {} is not defined", id)));
    }

    core::Result<std::size_t> build_step(const std::string& reference,
                                         const CompensationMatrix& m) {
        auto prepared = compensation::prepare(m);
        if (!prepared)
            return core::fail(core::error::unsupported_error(
                std::move(prepared.error()), "Check the matrix in the workspace or FCS file.",
                kWsp));
        CompensationStep step;
        step.prepared = std::move(*prepared);
        for (const auto& d : m.detectors) {
            const auto col = find_parameter(d, names);
            if (!col)
                return core::fail(core::error::usage_error(
                    fmt::format("compensation matrix {} names detector {}, which is not a "
                                "parameter of this file",
                                m.name, d)));
            step.detector_columns.push_back(*col);
        }
        if (m.fluorochromes.size() == m.detectors.size()) {
            for (std::size_t j = 0; j < step.detector_columns.size(); ++j)
                step.covered.emplace(step.detector_columns[j], j);
        } else {
            for (std::size_t j = 0; j < m.fluorochromes.size(); ++j) {
                const auto col = find_parameter(m.fluorochromes[j], names);
                if (!col)
                    return core::fail(core::error::usage_error(fmt::format(
                        "spectral matrix {} unmixes into {}, which is not a parameter of this file",
                        m.name, m.fluorochromes[j])));
                if (j < step.prepared.outputs) step.covered.emplace(*col, j);
            }
        }
        plan.compensations.push_back(std::move(step));
        plan.sources.push_back({reference, m.name, m.detectors});
        return plan.compensations.size() - 1;
    }

    // The compensation step a dimension reads through, none for raw values.
    core::Result<std::optional<std::size_t>> step_for(const CompensationRef& ref,
                                                      std::size_t population) {
        if (std::holds_alternative<Uncompensated>(ref)) return std::optional<std::size_t>{};
        if (std::holds_alternative<FileMatrix>(ref)) {
            if (!file_matrix) {
                const auto path = population_display_path(doc.populations, population);
                if (std::find(raw_file_matrix.begin(), raw_file_matrix.end(), path) ==
                    raw_file_matrix.end())
                    raw_file_matrix.push_back(path);
                return std::optional<std::size_t>{};
            }
            if (!file_step) {
                TW_TRY(s, build_step("FCS", *file_matrix));
                file_step = s;
            }
            return std::optional<std::size_t>(*file_step);
        }
        const auto& id = std::get<std::string>(ref);
        if (const auto it = step_of.find(id); it != step_of.end()) return std::optional(it->second);
        const auto m = doc.compensations.find(id);
        if (m == doc.compensations.end())
            return core::fail(
                core::error::usage_error(fmt::format("compensation matrix {} is not defined", id)));
        TW_TRY(s, build_step(id, m->second));
        step_of.emplace(id, s);
        return std::optional<std::size_t>(s);
    }

    std::string parameter_list() const {
        std::string out;
        for (std::size_t i = 0; i < names.names.size(); ++i) {
            if (i > 0) out += ", ";
            out += names.names[i];
        }
        return out;
    }

    core::Result<PlanDimension> dimension(const GateDimension& d, std::size_t population) {
        PlanDimension out;
        TW_TRY(step, step_for(d.compensation, population));
        out.step = step;
        if (d.transformation) {
            TW_TRY(t, resolve_transformation(*d.transformation));
            out.transform = t;
        }
        if (d.kind == DimensionKind::Ratio) {
            TW_TRY(r, resolve_transformation(d.name));
            const auto it = doc.transformations.find(d.name);
            if (it == doc.transformations.end() || it->second.kind != TransformKind::Ratio)
                return core::fail(core::error::usage_error(
                    fmt::format("{} is not a ratio transformation", d.name)));
            out.tag = PlanColumnTag::Ratio;
            out.ratio = r;
            for (auto [text, slot] : {std::pair{&it->second.numerator, &out.column},
                                      std::pair{&it->second.denominator, &out.denominator}}) {
                const auto col = find_parameter(*text, names);
                if (!col)
                    return core::fail(core::error::usage_error(
                        fmt::format("ratio {} uses parameter '{}', which this file does not have",
                                    d.name, *text)));
                *slot = *col;
            }
            return out;
        }
        auto col = find_parameter(d.name, names);
        if (!col) {
            if (const auto* id = std::get_if<std::string>(&d.compensation)) {
                const auto& m = doc.compensations.at(*id);
                const auto f = std::find(m.fluorochromes.begin(), m.fluorochromes.end(), d.name);
                if (f != m.fluorochromes.end()) {
                    const auto k = static_cast<std::size_t>(f - m.fluorochromes.begin());
                    if (k < m.detectors.size()) col = find_parameter(m.detectors[k], names);
                }
            }
        }
        if (!col)
            return core::fail(core::error::usage_error(fmt::format(
                "gate {} uses parameter '{}', which this file does not have (parameters: {})",
                population_display_path(doc.populations, population), d.name, parameter_list())));
        out.column = *col;
        out.tag = out.step ? PlanColumnTag::Compensated : PlanColumnTag::Raw;
        return out;
    }

    double through(const PlanDimension& d, double v) const {
        return d.transform ? transform::apply(plan.transforms[*d.transform], v) : v;
    }

    bool is_biex(const PlanDimension& d) const {
        return d.transform && plan.transforms[*d.transform].kind == TransformKind::FlowjoBiex;
    }

    static void bound_box(PlanPolygon& p) {
        bool any = false;
        for (const auto& [x, y] : p.vertices) {
            if (std::isnan(x) || std::isnan(y)) continue;
            if (!any) {
                p.min_x = p.max_x = x;
                p.min_y = p.max_y = y;
                any = true;
                continue;
            }
            p.min_x = std::min(p.min_x, x);
            p.max_x = std::max(p.max_x, x);
            p.min_y = std::min(p.min_y, y);
            p.max_y = std::max(p.max_y, y);
        }
        if (!any) {
            p.min_x = p.min_y = 0;
            p.max_x = p.max_y = -1;
        }
    }

    core::Result<PlanPolygon> foci_polygon(const FociEllipseGate& g, const PlanItem& item,
                                           std::size_t population) {
        const auto path = population_display_path(doc.populations, population);
        const auto axis_error = [&] {
            return core::error::corrupt_error(
                kWsp, fmt::format("ellipse gate {}: cannot determine its major axis", path));
        };
        const auto bins = [](Point p) { return Point{p.first / 256, p.second / 256}; };
        const Point f1 = bins(g.focus1), f2 = bins(g.focus2);
        const auto mid = [](double a, double b) {
            const double half_max = std::numeric_limits<double>::max() / 2;
            return (std::abs(a) > half_max || std::abs(b) > half_max) ? a * 0.5 + b * 0.5
                                                                      : (a + b) * 0.5;
        };
        const Point c{mid(f1.first, f2.first), mid(f1.second, f2.second)};
        const double theta = std::atan((f2.second - f1.second) / (f2.first - f1.first));
        const double cs = std::cos(theta), sn = std::sin(theta);
        if (g.edge.size() < 3) return core::fail(axis_error());
        double along[2], across[2];
        for (int i = 0; i < 2; ++i) {
            const Point e = bins(g.edge[i == 0 ? 0 : 2]);
            const double dx = e.first - c.first, dy = e.second - c.second;
            along[i] = cs * dx + sn * dy;
            across[i] = cs * dy - sn * dx;
        }
        const bool first_across = std::abs(across[0]) > std::abs(along[0]);
        const bool second_across = std::abs(across[1]) > std::abs(along[1]);
        if (first_across == second_across) return core::fail(axis_error());
        const double a = std::max(
            {std::abs(along[0]), std::abs(across[0]), std::abs(along[1]), std::abs(across[1])});
        const double f = (f1.first - c.first) * cs + (f1.second - c.second) * sn;
        const double b = std::sqrt(std::abs(f * f - a * a));
        const double ru = first_across ? b : a;
        const double rv = first_across ? a : b;
        PlanPolygon p;
        const double sx = item.dimensions.size() > 0 && is_biex(item.dimensions[0]) ? 4096 : 1;
        const double sy = item.dimensions.size() > 1 && is_biex(item.dimensions[1]) ? 4096 : 1;
        for (int k = 0; k < 128; ++k) {
            const double t = 2 * std::numbers::pi * k / 128;
            const double x = c.first + ru * std::cos(t) * cs - rv * std::sin(t) * sn;
            const double y = c.second + ru * std::cos(t) * sn + rv * std::sin(t) * cs;
            p.vertices.emplace_back(x * sx, y * sy);
        }
        bound_box(p);
        return p;
    }

    core::Result<void> population(std::size_t i) {
        const Population& pop = doc.populations[i];
        PlanItem item;
        item.parent = pop.parent;
        item.complement = pop.complement;
        for (const auto& d : pop.dimensions) {
            TW_TRY(pd, dimension(d, i));
            item.dimensions.push_back(pd);
        }
        const bool raw = pop.untransformed;
        const auto dim_through = [&](std::size_t k, double v) {
            return raw && k < item.dimensions.size() ? through(item.dimensions[k], v) : v;
        };
        if (std::holds_alternative<RectangleGate>(pop.gate)) {
            PlanRectangle r;
            for (std::size_t k = 0; k < pop.dimensions.size(); ++k) {
                const auto& d = pop.dimensions[k];
                r.lower.push_back(d.min ? std::optional(dim_through(k, *d.min)) : std::nullopt);
                r.upper.push_back(d.max ? std::optional(dim_through(k, *d.max)) : std::nullopt);
            }
            item.gate = std::move(r);
        } else if (const auto* poly = std::get_if<PolygonGate>(&pop.gate)) {
            PlanPolygon p;
            for (const auto& [x, y] : poly->vertices)
                p.vertices.emplace_back(dim_through(0, x), dim_through(1, y));
            bound_box(p);
            item.gate = std::move(p);
        } else if (const auto* e = std::get_if<EllipsoidGate>(&pop.gate)) {
            auto inverse = compensation::invert(e->covariance);
            if (!inverse)
                return core::fail(core::error::corrupt_error(
                    kWsp, fmt::format("ellipsoid gate {}: covariance matrix is singular",
                                      population_display_path(doc.populations, i))));
            PlanEllipsoid pe;
            for (std::size_t k = 0; k < e->mean.size(); ++k)
                pe.mean.push_back(dim_through(k, e->mean[k]));
            pe.inverse = std::move(*inverse);
            pe.distance_square = e->distance_square;
            item.gate = std::move(pe);
        } else if (const auto* fe = std::get_if<FociEllipseGate>(&pop.gate)) {
            TW_TRY(p, foci_polygon(*fe, item, i));
            item.gate = std::move(p);
        } else {
            item.gate = std::get<BooleanGate>(pop.gate);
        }
        plan.items.push_back(std::move(item));
        return {};
    }
};

} // namespace

core::Error columns_error(std::size_t expected, std::size_t given) {
    return core::error::usage_error(fmt::format("expected {} columns, got {}", expected, given));
}

core::Result<GatePlan> evaluate_gates(const GatingDocument& document, const ParameterNames& names,
                                      const CompensationMatrix* file_matrix) {
    Builder b{document, names, file_matrix};
    b.plan.parameter_count = names.names.size();
    for (std::size_t i = 0; i < document.populations.size(); ++i)
        TW_CHECK(b.population(i));
    if (!b.raw_file_matrix.empty()) {
        std::string list;
        for (std::size_t i = 0; i < b.raw_file_matrix.size(); ++i) {
            if (i > 0) list += ", ";
            list += b.raw_file_matrix[i];
        }
        b.plan.notes.push_back(fmt::format(
            "the FCS file has no spillover matrix, so gates that ask for its compensation were "
            "applied to uncompensated values: {}",
            list));
    }
    return std::move(b.plan);
}

} // namespace tarnwhistle::fcs::gating::evaluate
