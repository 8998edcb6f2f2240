#pragma once
// Signal conditioning on plain sample sequences: the quadratic Savitzky–Golay smoother and its
// noise gain, the smoothing window chosen from a signal's peak width, and the moving
// lower-quartile background. Positions and widths are in samples, never in time.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarnwhistle::quant::smooth {

// The 2j + 1 weights of a quadratic least-squares fit over offsets −j … j, evaluated at the
// centre (j = 0 gives the single weight 1).
std::vector<double> savitzky_golay_coefficients(std::uint32_t half_width);

// The signal smoothed with `window` (below 5, or fewer than 3 samples: a copy). The window
// shrinks symmetrically near both ends, so the end samples keep their values. Any window length
// costs O(n) memory: no output can use a half-width above (n − 1) / 2.
std::vector<double> savitzky_golay(std::span<const double> signal, std::uint64_t window);

// How much the smoother scales the standard deviation of white noise (1 without smoothing).
double noise_gain(std::uint64_t window);

// The smoothing window: the user's (below 5 → 1, else made odd), else one third of the
// characteristic width made odd and at most 201, else 1.
std::uint64_t auto_window(std::optional<std::uint64_t> user_window,
                          std::optional<double> characteristic_width);

// A background under the signal: the lower quartile of the finite samples in a moving window,
// taken at knots every window/8 samples and joined by straight lines.
std::vector<double> rolling_baseline(std::span<const double> signal, std::uint64_t window);

} // namespace tarnwhistle::quant::smooth
