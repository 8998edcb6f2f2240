#pragma once
// Dense linear solves for the least-squares fits: Gaussian elimination with partial pivoting on
// row-major matrices. No answer for a singular or wrongly sized system or a non-finite solution.

#include <cstddef>
#include <optional>
#include <vector>

namespace tarnwhistle::assay::linalg {

// x with A x = b; A is n × n row-major and b has n entries.
std::optional<std::vector<double>> solve(std::vector<double> a, std::vector<double> b);

// A⁻¹ (row-major), column by column; absent when any column solve is.
std::optional<std::vector<double>> invert(const std::vector<double>& a, std::size_t n);

} // namespace tarnwhistle::assay::linalg
