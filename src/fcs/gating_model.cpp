#include "fcs/gating_model.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "fcs/gating_text.hpp"

namespace tarnwhistle::fcs::gating {

std::string compensation_text(const CompensationRef& ref) {
    if (std::holds_alternative<Uncompensated>(ref)) return "uncompensated";
    if (std::holds_alternative<FileMatrix>(ref)) return "FCS";
    return std::get<std::string>(ref);
}

std::string_view gate_type_name(GateType type) {
    constexpr std::array<std::string_view, 5> names = {"rectangle", "polygon", "ellipsoid",
                                                       "quadrant", "boolean"};
    return names[static_cast<std::size_t>(type)];
}

std::string_view boolean_op_name(BooleanOp op) {
    constexpr std::array<std::string_view, 3> names = {"and", "or", "not"};
    return names[static_cast<std::size_t>(op)];
}

namespace {

std::vector<std::size_t> dependencies(const Population& p) {
    std::vector<std::size_t> out;
    if (p.parent) out.push_back(*p.parent);
    if (const auto* b = std::get_if<BooleanGate>(&p.gate))
        for (const auto& o : b->operands)
            out.push_back(o.population);
    return out;
}

} // namespace

std::vector<std::string> population_path(const std::vector<Population>& populations,
                                         std::size_t i) {
    std::vector<std::size_t> chain;
    std::vector<bool> seen(populations.size(), false);
    std::optional<std::size_t> at = i;
    while (at && *at < populations.size() && !seen[*at]) {
        seen[*at] = true;
        chain.push_back(*at);
        at = populations[*at].parent;
    }
    std::vector<std::string> path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Population& p = populations[*it];
        if (p.quadrant_gate) path.push_back(*p.quadrant_gate);
        path.push_back(p.name);
    }
    return path;
}

std::string population_display_path(const std::vector<Population>& populations, std::size_t i) {
    return display_path(population_path(populations, i));
}

tl::expected<void, std::string> build_population_tree(std::vector<Population>& populations,
                                                      PathsBeforeTree paths) {
    const std::size_t n = populations.size();
    enum class Mark : std::uint8_t { Unvisited, InProgress, Done };
    std::vector<Mark> mark(n, Mark::Unvisited);
    std::vector<std::vector<std::size_t>> deps(n);
    for (std::size_t i = 0; i < n; ++i)
        deps[i] = dependencies(populations[i]);
    std::vector<std::size_t> order;
    order.reserve(n);
    std::vector<std::pair<std::size_t, std::size_t>> stack; // (population, next dependency)
    for (std::size_t start = 0; start < n; ++start) {
        if (mark[start] != Mark::Unvisited) continue;
        mark[start] = Mark::InProgress;
        stack.emplace_back(start, 0);
        while (!stack.empty()) {
            auto& [top, next] = stack.back();
            if (next == deps[top].size()) {
                mark[top] = Mark::Done;
                order.push_back(top);
                stack.pop_back();
                continue;
            }
            const std::size_t dep = deps[top][next++];
            if (dep >= n)
                return tl::unexpected(
                    fmt::format("population {} refers to a missing population", top));
            if (mark[dep] == Mark::InProgress)
                return tl::unexpected(fmt::format("cyclic gate dependency through {}",
                                                  paths == PathsBeforeTree::Full
                                                      ? population_display_path(populations, dep)
                                                      : "/" + populations[dep].name));
            if (mark[dep] == Mark::Unvisited) {
                mark[dep] = Mark::InProgress;
                stack.emplace_back(dep, 0);
            }
        }
    }
    std::vector<std::size_t> position(n);
    for (std::size_t i = 0; i < n; ++i)
        position[order[i]] = i;
    std::vector<Population> moved;
    moved.reserve(n);
    for (std::size_t old : order)
        moved.push_back(std::move(populations[old]));
    for (auto& p : moved) {
        if (p.parent) p.parent = position[*p.parent];
        if (auto* b = std::get_if<BooleanGate>(&p.gate))
            for (auto& o : b->operands)
                o.population = position[o.population];
    }
    populations = std::move(moved);
    return {};
}

std::optional<std::size_t> find_population(const std::vector<Population>& populations,
                                           std::string_view text) {
    std::string_view t = trim_ws(text);
    if (!t.empty() && t.front() == '/') t.remove_prefix(1);
    for (std::size_t i = 0; i < populations.size(); ++i)
        if (join_path(population_path(populations, i)) == t) return i;
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < populations.size(); ++i) {
        if (populations[i].name != t) continue;
        if (found) return std::nullopt;
        found = i;
    }
    return found;
}

namespace gatingml {

core::Error parent_error(std::string_view gate, std::string_view parent,
                         const std::vector<std::string>& quadrant_gates) {
    const bool is_quadrant_gate =
        std::find(quadrant_gates.begin(), quadrant_gates.end(), parent) != quadrant_gates.end();
    return core::error::corrupt_error(
        "gating-ml",
        is_quadrant_gate
            ? fmt::format("gate {} names quadrant gate {} as its parent; only single quadrants "
                          "can be parents",
                          gate, parent)
            : fmt::format("gate {} has unknown parent {}", gate, parent));
}

} // namespace gatingml
} // namespace tarnwhistle::fcs::gating
