// Peak detection, manual integration and the spectrum analysis over arbitrary samples: pairs of
// doubles in any order with any values, after two bytes that choose the options.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fuzz_support.hpp"
#include "quant/bands.hpp"
#include "quant/detect.hpp"

using namespace tarnwhistle;
namespace qp = tarnwhistle::quant::peaks;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto owned = fuzz::copy_bytes(fuzz::as_span(data, size));
    if (size < 2) return 0;
    const std::uint8_t mode = owned.data()[0];
    std::vector<double> t;
    std::vector<double> y;
    for (std::size_t at = 2; at + 16 <= size && t.size() < 4096; at += 16) {
        double a = 0;
        double b = 0;
        std::memcpy(&a, owned.data() + at, 8);
        std::memcpy(&b, owned.data() + at + 8, 8);
        t.push_back(a);
        y.push_back(b);
    }
    qp::PeakDetectionOptions o;
    o.baseline = static_cast<qp::BaselineMode>(mode % 4);
    if (mode & 4) o.smooth = owned.data()[1];
    if (mode & 8) o.noise = 0.5;
    if (mode & 16) o.min_width = 0.01;
    (void)qp::detect_peaks(t, y, o);
    if (t.size() >= 2)
        (void)qp::integrate_range(
            t, y, mode & 32 ? qp::RegionBaseline::None : qp::RegionBaseline::Linear, t[0], t[1], o);
    // A spectrum as the trace reader hands it over: finite pairs in axis order.
    quant::bands::TraceSpectrum spectrum;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (std::isfinite(t[i]) && std::isfinite(y[i])) {
            spectrum.x.push_back(t[i]);
            spectrum.y.push_back(y[i]);
        }
    std::sort(spectrum.x.begin(), spectrum.x.end());
    spectrum.bands_are_minima = mode & 64;
    (void)quant::bands::analyze_spectrum(spectrum, o, {{0.0, 1.0}}, qp::RegionBaseline::Linear);
    return 0;
}
