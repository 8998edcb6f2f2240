#include <algorithm>
#include <cmath>
#include <deque>
#include <tuple>

#include "core/parallel/parallel_map.hpp"
#include "fcs/gating_plan.hpp"

namespace tarnwhistle::fcs::gating::evaluate {

namespace {

// Events per piece of work: small enough to spread one chunk over every thread, large enough
// that per-piece setup (compensated columns, value lists) is cheap beside the tests.
constexpr std::size_t kPiece = 4096;

struct RangeRun {
    const GatePlan& plan;
    std::span<const std::span<const double>> columns;
    std::size_t begin, n;
    std::vector<std::vector<std::vector<double>>> compensated{}; // step → output → values
    // Plain and compensated columns are shared by every gate that reads them the same way.
    std::map<std::tuple<int, std::size_t, std::size_t, std::size_t>, std::vector<double>> cache{};
    std::deque<std::vector<double>> ratios{};

    void compensate() {
        compensated.resize(plan.compensations.size());
        for (std::size_t s = 0; s < plan.compensations.size(); ++s) {
            const auto& step = plan.compensations[s];
            auto& outs = compensated[s];
            outs.assign(step.prepared.outputs, std::vector<double>(n));
            std::vector<std::span<const double>> in;
            for (auto col : step.detector_columns)
                in.push_back(columns[col].subspan(begin, n));
            std::vector<std::span<double>> out(outs.begin(), outs.end());
            compensation::compensate_columns(step.prepared, in, n, out);
        }
    }

    // The values a tag 0 or 1 read of `column` through `step` gives (no transform).
    const double* source(std::optional<std::size_t> step, std::size_t column) const {
        if (step) {
            const auto& covered = plan.compensations[*step].covered;
            if (const auto it = covered.find(column); it != covered.end())
                return compensated[*step][it->second].data();
        }
        return columns[column].data() + begin;
    }

    const double* values(const PlanDimension& d) {
        // A plain or compensated column read as it is needs no copy.
        if (d.tag != PlanColumnTag::Ratio && !d.transform) return source(d.step, d.column);
        const std::size_t no = static_cast<std::size_t>(-1);
        const auto key = std::tuple{static_cast<int>(d.tag), d.step.value_or(no), d.column,
                                    d.transform.value_or(no)};
        if (d.tag != PlanColumnTag::Ratio)
            if (const auto it = cache.find(key); it != cache.end()) return it->second.data();
        std::vector<double> v(n);
        if (d.tag == PlanColumnTag::Ratio) {
            const auto& k = plan.transforms[d.ratio].k;
            const double* x = source(d.step, d.column);
            const double* y = source(d.step, d.denominator);
            for (std::size_t e = 0; e < n; ++e)
                v[e] = k[0] * (x[e] - k[1]) / (y[e] - k[2]);
        } else {
            const double* x = source(d.step, d.column);
            std::copy(x, x + n, v.begin());
        }
        if (d.transform) {
            const auto& t = plan.transforms[*d.transform];
            for (double& x : v)
                x = transform::apply(t, x);
        }
        if (d.tag == PlanColumnTag::Ratio) return ratios.emplace_back(std::move(v)).data();
        return cache.emplace(key, std::move(v)).first->second.data();
    }

    void rectangle(const PlanRectangle& r, const std::vector<const double*>& dims,
                   std::uint8_t* f) {
        std::fill(f, f + n, std::uint8_t{1});
        const std::size_t k = std::min({dims.size(), r.lower.size(), r.upper.size()});
        for (std::size_t d = 0; d < k; ++d) {
            const double* v = dims[d];
            if (r.lower[d]) {
                const double lo = *r.lower[d];
                for (std::size_t e = 0; e < n; ++e)
                    f[e] &= static_cast<std::uint8_t>(v[e] >= lo);
            }
            if (r.upper[d]) {
                const double hi = *r.upper[d];
                for (std::size_t e = 0; e < n; ++e)
                    f[e] &= static_cast<std::uint8_t>(v[e] < hi);
            }
        }
    }

    // Events outside the parent (mask 0) stay out without a test: the parent would drop them.
    void polygon(const PlanPolygon& p, const std::vector<const double*>& dims,
                 const std::uint8_t* mask, std::uint8_t* f) {
        std::fill(f, f + n, std::uint8_t{0});
        if (dims.size() < 2 || p.vertices.empty() || p.max_x < p.min_x) return;
        const double* xs = dims[0];
        const double* ys = dims[1];
        struct Edge {
            double x1, y1, x2, y2, dx, dy;
        };
        std::vector<Edge> edges;
        const auto& vs = p.vertices;
        for (std::size_t i = 0; i < vs.size(); ++i) {
            const auto [x1, y1] = vs[i];
            const auto [x2, y2] = vs[i + 1 == vs.size() ? 0 : i + 1];
            edges.push_back({x1, y1, x2, y2, x2 - x1, y2 - y1});
        }
        for (std::size_t e = 0; e < n; ++e) {
            if (mask && !mask[e]) continue;
            const double x = xs[e], y = ys[e];
            if (!(x >= p.min_x && x <= p.max_x && y >= p.min_y && y <= p.max_y)) continue;
            bool inside = false;
            for (const Edge& g : edges) {
                const double cross = (y - g.y1) * g.dx - g.dy * (x - g.x1);
                inside ^= g.y1 <= y ? (cross > 0 && y < g.y2) : (cross < 0 && y >= g.y2);
            }
            f[e] = inside ? 1 : 0;
        }
    }

    void ellipsoid(const PlanEllipsoid& g, const std::vector<const double*>& dims,
                   const std::uint8_t* mask, std::uint8_t* f) {
        const std::size_t k = std::min(dims.size(), g.mean.size());
        std::vector<double> d(k);
        for (std::size_t e = 0; e < n; ++e) {
            if (mask && !mask[e]) {
                f[e] = 0;
                continue;
            }
            for (std::size_t i = 0; i < k; ++i)
                d[i] = dims[i][e] - g.mean[i];
            double q = 0;
            for (std::size_t i = 0; i < k; ++i) {
                double row = 0;
                for (std::size_t j = 0; j < k; ++j)
                    row += g.inverse[i][j] * d[j];
                q += d[i] * row;
            }
            f[e] = q <= g.distance_square ? 1 : 0;
        }
    }

    void boolean(const BooleanGate& b, const Memberships& out, std::uint8_t* f) {
        std::fill(f, f + n, std::uint8_t{0});
        if (b.operands.empty()) return;
        const auto satisfied = [&](const BooleanOperand& o, std::size_t e) {
            return o.population < out.size() && (out[o.population][e] != 0) != o.complement;
        };
        for (std::size_t e = 0; e < n; ++e) {
            bool member = false;
            switch (b.op) {
            case BooleanOp::And:
                member = std::all_of(b.operands.begin(), b.operands.end(),
                                     [&](const auto& o) { return satisfied(o, e); });
                break;
            case BooleanOp::Or:
                member = std::any_of(b.operands.begin(), b.operands.end(),
                                     [&](const auto& o) { return satisfied(o, e); });
                break;
            case BooleanOp::Not:
                member = !satisfied(b.operands.front(), e);
                break;
            }
            f[e] = member ? 1 : 0;
        }
    }

    void run(Memberships& out) {
        compensate();
        out.assign(plan.items.size(), std::vector<std::uint8_t>(n));
        for (std::size_t i = 0; i < plan.items.size(); ++i) {
            const PlanItem& item = plan.items[i];
            std::vector<const double*> dims;
            for (const auto& d : item.dimensions)
                dims.push_back(values(d));
            std::uint8_t* f = out[i].data();
            const std::uint8_t* parent_mask =
                item.parent && *item.parent < i ? out[*item.parent].data() : nullptr;
            if (const auto* r = std::get_if<PlanRectangle>(&item.gate))
                rectangle(*r, dims, f);
            else if (const auto* p = std::get_if<PlanPolygon>(&item.gate))
                polygon(*p, dims, parent_mask, f);
            else if (const auto* el = std::get_if<PlanEllipsoid>(&item.gate))
                ellipsoid(*el, dims, parent_mask, f);
            else
                boolean(std::get<BooleanGate>(item.gate), out, f);
            if (item.complement)
                for (std::size_t e = 0; e < n; ++e)
                    f[e] ^= 1;
            if (item.parent && *item.parent < i) {
                const std::uint8_t* parent = out[*item.parent].data();
                for (std::size_t e = 0; e < n; ++e)
                    f[e] &= parent[e];
            }
        }
    }
};

} // namespace

void run_range(const GatePlan& plan, std::span<const std::span<const double>> columns,
               std::size_t begin, std::size_t end, Memberships& out) {
    RangeRun run{plan, columns, begin, end - begin};
    run.run(out);
}

core::Result<Memberships> run_plan(const GatePlan& plan,
                                   std::span<const std::span<const double>> columns) {
    if (columns.size() != plan.parameter_count)
        return core::fail(columns_error(plan.parameter_count, columns.size()));
    const std::size_t n = columns.empty() ? 0 : columns[0].size();
    const std::size_t pieces = std::max<std::size_t>(1, (n + kPiece - 1) / kPiece);
    std::vector<Memberships> parts(pieces);
    core::parallel::parallel_for(0, pieces, 1, [&](std::size_t p) {
        const std::size_t b = p * kPiece;
        run_range(plan, columns, b, std::min(n, b + kPiece), parts[p]);
    });
    Memberships out(plan.items.size(), std::vector<std::uint8_t>(n));
    for (std::size_t p = 0; p < pieces; ++p)
        for (std::size_t i = 0; i < out.size(); ++i)
            std::copy(parts[p][i].begin(), parts[p][i].end(),
                      out[i].begin() + static_cast<std::ptrdiff_t>(p * kPiece));
    return out;
}

} // namespace tarnwhistle::fcs::gating::evaluate
