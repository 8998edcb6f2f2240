#include "fcs/gating_events.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/number_parse.hpp"
#include "fcs/dataset.hpp"
#include "fcs/gating_parameters.hpp"
#include "fcs/gating_text.hpp"

namespace tarnwhistle::fcs::gating {

core::Result<OpenedFcs> open_fcs(const std::string& path) {
    TW_TRY(parsed, file::parse_path(path));
    auto input = parsed.fs->open(parsed.name);
    if (!input) return core::fail(core::error::io_error(parsed.name, input.error()));
    return OpenedFcs{std::move(parsed), std::move(*input)};
}

core::Result<std::vector<std::vector<double>>> read_events(const OpenedFcs& fcs,
                                                           std::uint32_t table,
                                                           std::uint64_t first_row,
                                                           std::uint64_t max_rows) {
    TW_TRY(slice, dataset::read_table(fcs.parsed.file, *fcs.input, fcs.parsed.name, table,
                                      first_row, max_rows));
    return std::move(slice.columns);
}

} // namespace tarnwhistle::fcs::gating

namespace tarnwhistle::fcs::analysis {

std::vector<std::string> to_scale_values(const file::FcsDataSet& ds,
                                         std::vector<std::vector<double>>& columns) {
    using gating::number_text;
    std::vector<std::string> steps;
    std::optional<double> timestep;
    if (const auto v = gating::lookup_keyword(ds, "$TIMESTEP")) {
        const auto t = core::parse_double(gating::trim_ws(*v));
        if (t && std::isfinite(*t) && *t != 0) timestep = *t;
    }
    const auto names = gating::parameter_names(ds);
    const std::size_t count = std::min(columns.size(), ds.parameters.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& p = ds.parameters[i];
        const std::string& name = names.names[i];
        auto& col = columns[i];
        const auto trimmed = gating::trim_ws(name);
        bool is_time = trimmed.size() == 4;
        for (std::size_t k = 0; is_time && k < 4; ++k)
            is_time = (trimmed[k] | 0x20) == "time"[k];
        if (p.amplification && p.amplification->first > 0 && p.range && *p.range > 0) {
            const double f1 = p.amplification->first;
            const double f2 = p.amplification->second == 0 ? 1 : p.amplification->second;
            const double r = *p.range;
            for (double& v : col)
                v = std::pow(10.0, v * f1 / r) * f2;
            steps.push_back(fmt::format("{}: log amplification $PnE {},{}", name, number_text(f1),
                                        number_text(f2)));
        }
        if (is_time) {
            if (timestep) {
                for (double& v : col)
                    v *= *timestep;
                steps.push_back(fmt::format("{}: × $TIMESTEP {}", name, number_text(*timestep)));
            }
        } else if (p.gain && *p.gain != 0 && !std::isnan(*p.gain) &&
                   std::abs(*p.gain - 1) > std::numeric_limits<double>::epsilon()) {
            const double g = *p.gain;
            for (double& v : col)
                v /= g;
            steps.push_back(fmt::format("{}: ÷ $PnG {}", name, number_text(g)));
        }
    }
    return steps;
}

} // namespace tarnwhistle::fcs::analysis
