// The kernels against scipy and numpy on the same arrays: Savitzky–Golay weights and smoothing
// (savgol_coeffs, savgol_filter), local maxima (find_peaks), the width at half prominence
// (peak_prominences, peak_widths) and trapezoid areas (numpy.trapz).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include <fmt/format.h>

#include "core/source/temp_dir_for_tests.hpp"
#include "core/testing/oracle.hpp"
#include "quant/detect.hpp"
#include "quant/smooth.hpp"

namespace tarnwhistle::quant {
namespace {

using Signal = std::vector<double>;
using Arrays = std::map<std::string, Signal>;

bool have_scipy() {
    return std::system("/usr/bin/python3 -c 'import scipy.signal, numpy' >/dev/null 2>&1") == 0;
}

// Writes every input as <name>.txt, runs the script in the directory and reads <name>.out back.
Arrays run_oracle(const std::string& body, const Arrays& inputs,
                  const std::vector<std::string>& outputs) {
    core::testing::TempDir dir;
    for (const auto& [name, values] : inputs) {
        std::string text;
        for (double v : values)
            text += fmt::format("{:.17g}\n", v);
        dir.write(name + ".txt", text);
    }
    const std::string script = "import sys, os, numpy as np\n"
                               "from scipy import signal\n"
                               "os.chdir(sys.argv[1])\n"
                               "def load(n): return np.atleast_1d(np.loadtxt(n + '.txt'))\n"
                               "def save(n, v): np.savetxt(n + '.out', np.atleast_1d(v), "
                               "fmt='%.17g')\n" +
                               body;
    const std::string path = dir.write("oracle.py", script);
    const std::string command = "/usr/bin/python3 '" + path + "' '" + dir.path() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << body;
    Arrays out;
    for (const std::string& name : outputs) {
        std::ifstream in(dir / (name + ".out"));
        Signal values;
        for (double v; in >> v;)
            values.push_back(v);
        out[name] = std::move(values);
    }
    return out;
}

// Gaussian and tailed peaks on a slope with seeded noise.
Signal test_signal(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 0.8);
    Signal y;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i);
        double v = 20 + 0.02 * x + noise(rng);
        v += 300 * std::exp(-0.5 * std::pow((x - 150) / 6, 2));
        v += 120 * std::exp(-0.5 * std::pow((x - 320) / 9, 2));
        const double d = x - 600;
        v += 200 * (d < 0 ? std::exp(-0.5 * d * d / 25) : std::exp(-0.5 * d * d / 400));
        v += 60 * std::exp(-0.5 * std::pow((x - 800) / 4, 2));
        y.push_back(v);
    }
    return y;
}

class Oracle : public ::testing::Test {
protected:
    void SetUp() override { TW_REQUIRE_ORACLE(have_scipy(), "scipy (python3-scipy)"); }
};

TEST_F(Oracle, SavitzkyGolayWeightsAndInteriorSmoothing) {
    const std::vector<std::uint32_t> half_widths{1, 2, 3, 5, 10, 50, 100};
    Arrays in{{"j", {}}};
    for (auto j : half_widths)
        in["j"].push_back(j);
    const Signal y = test_signal(1000, 3);
    in["y"] = y;
    const auto out =
        run_oracle("y = load('y')\n"
                   "for j in load('j').astype(int):\n"
                   "    save(f'c{j}', signal.savgol_coeffs(2 * j + 1, 2))\n"
                   "    save(f's{j}', signal.savgol_filter(y, 2 * j + 1, 2, mode='interp'))\n",
                   in, [&] {
                       std::vector<std::string> names;
                       for (auto j : half_widths) {
                           names.push_back(fmt::format("c{}", j));
                           names.push_back(fmt::format("s{}", j));
                       }
                       return names;
                   }());
    for (auto j : half_widths) {
        const Signal ours = smooth::savitzky_golay_coefficients(j);
        const Signal& theirs = out.at(fmt::format("c{}", j));
        ASSERT_EQ(ours.size(), theirs.size()) << j;
        double squares = 0;
        for (std::size_t k = 0; k < ours.size(); ++k) {
            EXPECT_NEAR(ours[k], theirs[k], 1e-12) << j << " " << k;
            squares += theirs[k] * theirs[k];
        }
        EXPECT_NEAR(smooth::noise_gain(2 * j + 1), std::sqrt(squares), 1e-12) << j;
        const Signal smoothed = smooth::savitzky_golay(y, 2 * j + 1);
        const Signal& reference = out.at(fmt::format("s{}", j));
        ASSERT_EQ(reference.size(), y.size());
        for (std::size_t i = j; i + j < y.size(); ++i) // the ends are fitted differently
            ASSERT_NEAR(smoothed[i], reference[i], 1e-9 * (1 + std::fabs(reference[i]))) << i;
    }
}

TEST_F(Oracle, LocalMaximaAsFindPeaks) {
    Signal y = test_signal(1000, 5);
    for (double& v : y)
        v = std::round(v / 2); // flat tops of two and more samples
    y[999] = 1e6;              // a rise at the end is no maximum
    const auto out = run_oracle("save('p', signal.find_peaks(load('y'))[0])\n", {{"y", y}}, {"p"});
    const auto ours = peaks::local_maxima(y);
    ASSERT_EQ(ours.size(), out.at("p").size());
    for (std::size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(static_cast<double>(ours[i]), out.at("p")[i]);
}

TEST_F(Oracle, CharacteristicWidthFromPeakWidths) {
    for (unsigned seed : {1u, 2u, 9u}) {
        const Signal y = test_signal(1000, seed);
        const Signal p = smooth::savitzky_golay(y, 5);
        const auto out = run_oracle(
            "p = load('p')\n"
            "peaks = signal.find_peaks(p)[0]\n"
            "order = sorted(peaks, key=lambda i: (-p[i], i))[:50]\n"
            "peaks = np.array(order, dtype=int)\n"
            "prom = signal.peak_prominences(p, peaks)\n"
            "w = signal.peak_widths(p, peaks, rel_height=0.5, prominence_data=prom)[0]\n"
            "pairs = [(v, x) for v, x in zip(prom[0], w) if v > 0 and x > 0 and np.isfinite(x)]\n"
            "pairs.sort(key=lambda t: -t[0])\n"
            "save('w', np.median([x for _, x in pairs[:10]]))\n",
            {{"p", p}}, {"w"});
        const auto ours = peaks::characteristic_width(y, 0);
        ASSERT_TRUE(ours);
        EXPECT_NEAR(*ours, out.at("w").at(0), 1e-9 * *ours) << seed;
    }
}

TEST_F(Oracle, AreasAsTrapz) {
    const Signal y = test_signal(1000, 11);
    Signal t;
    for (std::size_t i = 0; i < y.size(); ++i)
        t.push_back(0.5 + static_cast<double>(i) * 0.002);
    peaks::PeakDetectionOptions o;
    o.min_snr = 20; // the four peaks, not the noise
    auto detection = peaks::detect_peaks(t, y, o);
    ASSERT_TRUE(detection);
    ASSERT_EQ(detection->peak_count, 4u);
    // Each peak's area is the trapezoid area of its samples above its baseline segment.
    Arrays in{{"t", t}, {"y", y}, {"ranges", {}}};
    for (const auto& p : detection->peaks) {
        const auto l =
            static_cast<double>(std::lower_bound(t.begin(), t.end(), p.start_min) - t.begin());
        const auto r =
            static_cast<double>(std::lower_bound(t.begin(), t.end(), p.end_min) - t.begin());
        in["ranges"].insert(in["ranges"].end(), {l, r, p.baseline_start, p.baseline_end});
    }
    in["manual"] = {t[100], t[260]};
    const auto out =
        run_oracle("t, y, r = load('t'), load('y'), load('ranges').reshape(-1, 4)\n"
                   "areas = []\n"
                   "for l, e, b0, b1 in r:\n"
                   "    l, e = int(l), int(e)\n"
                   "    line = b0 + (t[l:e + 1] - t[l]) * (b1 - b0) / (t[e] - t[l])\n"
                   "    areas.append(np.trapz(y[l:e + 1] - line, t[l:e + 1]))\n"
                   "save('areas', areas)\n"
                   "save('manual', np.trapz(y[100:261], t[100:261]))\n"
                   "save('apex', signal.find_peaks(y, prominence=40, distance=20)[0])\n",
                   in, {"areas", "manual", "apex"});
    const Signal& areas = out.at("areas");
    ASSERT_EQ(areas.size(), detection->peaks.size());
    for (std::size_t k = 0; k < areas.size(); ++k)
        EXPECT_NEAR(detection->peaks[k].area, areas[k], 1e-9 * std::fabs(areas[k])) << k;
    // The detected apexes are the prominent maxima find_peaks reports, within two samples.
    const Signal& apex = out.at("apex");
    ASSERT_EQ(apex.size(), detection->peaks.size());
    for (std::size_t k = 0; k < apex.size(); ++k)
        EXPECT_NEAR(detection->peaks[k].rt_min, t[static_cast<std::size_t>(apex[k])], 2 * 0.002)
            << k;
    auto manual = peaks::integrate_range(t, y, peaks::RegionBaseline::None, t[100], t[260], o);
    ASSERT_TRUE(manual);
    EXPECT_NEAR(manual->area, out.at("manual").at(0), 1e-9 * out.at("manual").at(0));
}

} // namespace
} // namespace tarnwhistle::quant
