#pragma once
// The sample bodies of ChemStation chromatogram files, from the header's data offset to the end
// of the file, and their decoders. The decoders never fail: a damaged body gives the samples
// before the damage and an end state that says what happened.
//
//   delta_records (30, 130): records of [0x10, n] then n entries, each a big-endian i16 delta or
//     80 00 + i32 absolute value; 00 00 ends the body.
//   second_difference (81, 181): big-endian i16 second differences, 7F FF + i32 high + u16 low
//     sets an absolute 48-bit value; a final 00 00 ends a 181 body.
//   float64 (179): little-endian doubles.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnwhistle::chrom {

enum class EndKind : std::uint8_t { Complete, FileEnd, Truncated, Invalid };

struct BodyEnd {
    EndKind kind = EndKind::FileEnd;
    std::uint64_t position = 0; // of the end marker, the incomplete piece or the bad record
    std::string message{};      // for Invalid
};

struct DecodedBody {
    std::vector<double> values{}; // raw samples, before scale and offset
    BodyEnd end{};
    std::uint64_t escapes = 0;
    std::uint64_t records = 0;
};

struct InstrumentCurve {
    std::vector<double> times_ms{};
    std::vector<double> values{};
    BodyEnd end{};
};

namespace chemstation_header {

DecodedBody decode_delta_records(std::span<const std::uint8_t> body);
DecodedBody decode_second_difference(std::span<const std::uint8_t> body, bool version_181);
DecodedBody decode_float64(std::span<const std::uint8_t> body);
InstrumentCurve decode_instrument_curve(std::span<const std::uint8_t> body);

} // namespace chemstation_header
} // namespace tarnwhistle::chrom
