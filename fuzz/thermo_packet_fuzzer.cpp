// Scan data packets: the input decoded as a standard packet (header, mass ranges, profile chunks,
// centroid segments, flag words) and as a bare peak list.

#include "fuzz_support.hpp"
#include "thermo/packet.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = fuzz::copy_bytes(fuzz::as_span(data, size));
    (void)thermo::packet::decode_standard_packet(bytes.span(), 4096, 1);
    (void)thermo::packet::decode_peak_list(bytes.span());
    return 0;
}
