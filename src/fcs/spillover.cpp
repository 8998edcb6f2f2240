#include "fcs/spillover.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/number_parse.hpp"
#include "fcs/keywords.hpp"

namespace tarnwhistle::fcs::gating {

namespace compensation {

namespace {

std::vector<std::string_view> split_commas(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}

std::optional<std::size_t> dimension_of(std::string_view field) {
    const auto n = core::parse_integer<std::uint64_t>(keywords::trim(field));
    if (!n || *n < 1 || *n > 4096) return std::nullopt;
    return static_cast<std::size_t>(*n);
}

bool names_a_parameter(const ParameterNames& names, const std::string& name) {
    return std::find(names.names.begin(), names.names.end(), name) != names.names.end();
}

} // namespace

std::optional<SpilloverKeyword> parse_matrix_keyword(std::string_view value, bool allow_unnamed) {
    const auto fields = split_commas(value);
    const auto n = dimension_of(fields[0]);
    if (!n) return std::nullopt;
    const std::size_t cells = *n * *n;
    SpilloverKeyword out;
    std::size_t first_value = 1;
    if (fields.size() == 1 + *n + cells) {
        for (std::size_t i = 1; i <= *n; ++i)
            out.names.emplace_back(fields[i]);
        first_value = 1 + *n;
    } else if (!(allow_unnamed && fields.size() == 1 + cells)) {
        return std::nullopt;
    }
    std::vector<double> values;
    values.reserve(cells);
    for (std::size_t i = first_value; i < fields.size(); ++i) {
        const auto v = core::parse_double(keywords::trim(fields[i]));
        if (v && std::isfinite(*v)) values.push_back(*v);
    }
    if (values.size() != cells) return std::nullopt;
    out.matrix.assign(*n, std::vector<double>(*n));
    for (std::size_t i = 0; i < cells; ++i)
        out.matrix[i / *n][i % *n] = values[i];
    return out;
}

std::optional<SpilloverKeyword> file_spillover(const file::FcsDataSet& ds) {
    for (std::string_view name : {"$SPILLOVER", "$SPILL", "SPILL", "$COMP"}) {
        const auto value = lookup_keyword(ds, name);
        if (!value) continue;
        auto parsed = parse_matrix_keyword(*value, name == "$COMP");
        if (name == "$COMP") {
            if (parsed) parsed->keyword = std::string(name);
            return parsed;
        }
        if (!parsed) continue;
        parsed->keyword = std::string(name);
        const auto names = parameter_names(ds);
        if (name == "$SPILLOVER") {
            const bool any_named =
                std::any_of(parsed->names.begin(), parsed->names.end(),
                            [&](const auto& s) { return names_a_parameter(names, s); });
            if (!any_named) {
                // Some writers list parameter numbers instead of names.
                std::vector<std::string> renamed;
                for (const auto& s : parsed->names) {
                    const auto k = core::parse_integer<std::uint64_t>(s);
                    if (!k || *k < 1 || *k > names.names.size()) {
                        renamed.clear();
                        break;
                    }
                    renamed.push_back(names.names[*k - 1]);
                }
                if (renamed.size() == parsed->names.size() && !renamed.empty())
                    parsed->names = std::move(renamed);
            }
            return parsed;
        }
        const bool all_named =
            std::all_of(parsed->names.begin(), parsed->names.end(),
                        [&](const auto& s) { return names_a_parameter(names, s); });
        if (all_named && !ds.parameters.empty()) return parsed;
    }
    return std::nullopt;
}

std::optional<CompensationMatrix> comp_keyword(const file::FcsDataSet& ds) {
    auto found = file_spillover(ds);
    if (!found || found->keyword == "$COMP" || found->names.empty() ||
        found->names.size() != found->matrix.size())
        return std::nullopt;
    CompensationMatrix m;
    m.name = found->keyword;
    m.detectors = found->names;
    m.fluorochromes = std::move(found->names);
    m.matrix = std::move(found->matrix);
    return m;
}

std::optional<Matrix> invert(const Matrix& input) {
    const std::size_t n = input.size();
    for (const auto& row : input)
        if (row.size() != n) return std::nullopt;
    if (n == 0) return Matrix{};
    double scale = 0;
    for (const auto& row : input)
        for (double v : row)
            if (!std::isnan(v)) scale = std::max(scale, std::abs(v));
    const double threshold = 1e-14 * std::max(scale, std::numeric_limits<double>::min());
    Matrix a = input;
    Matrix inv(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i)
        inv[i][i] = 1;
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t pivot_row = col;
        double best = std::abs(a[col][col]);
        for (std::size_t r = col + 1; r < n; ++r) {
            // An equal magnitude further down takes the pivot over.
            if (std::abs(a[r][col]) >= best) {
                best = std::abs(a[r][col]);
                pivot_row = r;
            }
        }
        if (!(best > threshold)) return std::nullopt;
        std::swap(a[col], a[pivot_row]);
        std::swap(inv[col], inv[pivot_row]);
        const double pivot = a[col][col];
        for (std::size_t j = 0; j < n; ++j) {
            a[col][j] /= pivot;
            inv[col][j] /= pivot;
        }
        for (std::size_t k = 0; k < n; ++k) {
            if (k == col) continue;
            const double factor = a[k][col];
            if (factor == 0) continue;
            for (std::size_t j = 0; j < n; ++j) {
                a[k][j] -= factor * a[col][j];
                inv[k][j] -= factor * inv[col][j];
            }
        }
    }
    return inv;
}

Matrix unmixing_product(const Matrix& m, const Matrix& gram_inverse) {
    const std::size_t rows = m.size();
    const std::size_t detectors = rows ? m[0].size() : 0;
    Matrix out(detectors, std::vector<double>(rows, 0.0));
    for (std::size_t k = 0; k < detectors; ++k)
        for (std::size_t j = 0; j < rows; ++j) {
            double sum = 0;
            for (std::size_t i = 0; i < rows; ++i)
                sum += m[i][k] * gram_inverse[i][j];
            out[k][j] = sum;
        }
    return out;
}

tl::expected<PreparedCompensation, std::string> prepare(const CompensationMatrix& cm) {
    const std::size_t n = cm.matrix.size();
    const std::size_t c = cm.detectors.size();
    if (n == 0 || c == 0)
        return tl::unexpected(fmt::format("compensation matrix {} is empty", cm.name));
    for (const auto& row : cm.matrix)
        if (row.size() != c)
            return tl::unexpected(
                fmt::format("compensation matrix {}: every row needs {} coefficients", cm.name, c));
    for (const auto& row : cm.matrix)
        for (double v : row)
            if (!std::isfinite(v))
                return tl::unexpected(
                    fmt::format("compensation matrix {} holds a non-finite coefficient", cm.name));
    if (n > c)
        return tl::unexpected(fmt::format(
            "compensation matrix {} has more rows ({}) than detectors ({})", cm.name, n, c));
    PreparedCompensation p;
    p.outputs = n;
    if (n == c) {
        auto inverse = invert(cm.matrix);
        if (!inverse)
            return tl::unexpected(fmt::format("compensation matrix {} is singular", cm.name));
        p.unmixing = std::move(*inverse);
        return p;
    }
    Matrix gram(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            double sum = 0;
            for (std::size_t k = 0; k < c; ++k)
                sum += cm.matrix[i][k] * cm.matrix[j][k];
            gram[i][j] = sum;
        }
    const auto gram_inverse = invert(gram);
    if (!gram_inverse)
        return tl::unexpected(fmt::format(
            "spectral matrix {} is rank-deficient (its rows are not independent)", cm.name));
    p.unmixing = unmixing_product(cm.matrix, *gram_inverse);
    return p;
}

void compensate_columns(const PreparedCompensation& p,
                        std::span<const std::span<const double>> detectors, std::size_t rows,
                        std::span<const std::span<double>> outputs) {
    for (const auto& out : outputs)
        std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(rows), 0.0);
    // Detector by detector over all events: each event still sums its terms in detector order.
    // A zero detector value adds an exact zero, the same as leaving it out; a NaN spreads.
    for (std::size_t k = 0; k < detectors.size(); ++k) {
        const double* y = detectors[k].data();
        for (std::size_t j = 0; j < outputs.size(); ++j) {
            const double u = p.unmixing[k][j];
            double* out = outputs[j].data();
            for (std::size_t e = 0; e < rows; ++e)
                out[e] += u * y[e];
        }
    }
}

core::Result<void> apply_prepared(const CompensationMatrix& m, const PreparedCompensation& p,
                                  const ParameterNames& names,
                                  std::vector<std::vector<double>>& columns) {
    std::vector<std::size_t> detector_cols, output_cols;
    for (const auto& d : m.detectors) {
        TW_TRY(col, evaluate::detector_column(m.name, names, d));
        detector_cols.push_back(col);
    }
    if (m.fluorochromes.size() == m.detectors.size()) {
        output_cols = detector_cols;
    } else {
        for (const auto& f : m.fluorochromes) {
            TW_TRY(col, evaluate::detector_column(m.name, names, f));
            output_cols.push_back(col);
        }
    }
    std::size_t rows = std::numeric_limits<std::size_t>::max();
    for (auto col : detector_cols)
        rows = std::min(rows, col < columns.size() ? columns[col].size() : 0);
    for (auto col : output_cols)
        rows = std::min(rows, col < columns.size() ? columns[col].size() : 0);
    if (detector_cols.empty() || rows == std::numeric_limits<std::size_t>::max()) return {};
    // Outputs may overwrite inputs, so the results go to fresh columns first.
    const std::size_t outputs = std::min(p.outputs, output_cols.size());
    std::vector<std::vector<double>> fresh(outputs, std::vector<double>(rows));
    std::vector<std::span<const double>> in;
    for (auto col : detector_cols)
        in.emplace_back(columns[col].data(), rows);
    std::vector<std::span<double>> out;
    for (auto& f : fresh)
        out.emplace_back(f);
    PreparedCompensation narrowed = p;
    for (auto& row : narrowed.unmixing)
        row.resize(outputs);
    compensate_columns(narrowed, in, rows, out);
    for (std::size_t j = 0; j < outputs; ++j)
        std::copy(fresh[j].begin(), fresh[j].end(), columns[output_cols[j]].begin());
    return {};
}

core::Result<void> apply(const CompensationMatrix& m, const ParameterNames& names,
                         std::vector<std::vector<double>>& columns) {
    auto prepared = prepare(m);
    if (!prepared)
        return core::fail(core::error::unsupported_error(std::move(prepared.error()),
                                                         "Check the compensation matrix.", "fcs"));
    return apply_prepared(m, *prepared, names, columns);
}

core::Error no_spillover_error() {
    return core::error::unsupported_error(
        "compensation: the file has no $SPILLOVER, $SPILL or SPILL keyword",
        "Pass --workspace W.wsp (its sample's matrix) or --gatingml G.xml with --compensate "
        "gating.",
        "fcs");
}

} // namespace compensation

core::Error compensate_source_error() {
    return core::error::usage_error("--compensate gating needs --workspace or --gatingml");
}

} // namespace tarnwhistle::fcs::gating
