#pragma once
// TIFF tag numbers by name, so code reads `tags::kTileWidth` instead of 322. Baseline and
// extension tags first, then the private tags of the vendors whose files we read.

#include <cstdint>

namespace tarnwhistle::tiff::tags {

// Baseline and extensions
inline constexpr std::uint16_t kNewSubfileType = 254;
inline constexpr std::uint16_t kImageWidth = 256;
inline constexpr std::uint16_t kImageLength = 257;
inline constexpr std::uint16_t kBitsPerSample = 258;
inline constexpr std::uint16_t kCompression = 259;
inline constexpr std::uint16_t kPhotometricInterpretation = 262;
inline constexpr std::uint16_t kFillOrder = 266;
inline constexpr std::uint16_t kImageDescription = 270;
inline constexpr std::uint16_t kStripOffsets = 273;
inline constexpr std::uint16_t kSamplesPerPixel = 277;
inline constexpr std::uint16_t kRowsPerStrip = 278;
inline constexpr std::uint16_t kStripByteCounts = 279;
inline constexpr std::uint16_t kXResolution = 282;
inline constexpr std::uint16_t kYResolution = 283;
inline constexpr std::uint16_t kPlanarConfiguration = 284;
inline constexpr std::uint16_t kResolutionUnit = 296;
inline constexpr std::uint16_t kSoftware = 305;
inline constexpr std::uint16_t kDateTime = 306;
inline constexpr std::uint16_t kPredictor = 317;
inline constexpr std::uint16_t kTileWidth = 322;
inline constexpr std::uint16_t kTileLength = 323;
inline constexpr std::uint16_t kTileOffsets = 324;
inline constexpr std::uint16_t kTileByteCounts = 325;
inline constexpr std::uint16_t kSubIfds = 330;
inline constexpr std::uint16_t kExtraSamples = 338;
inline constexpr std::uint16_t kSampleFormat = 339;
inline constexpr std::uint16_t kJpegTables = 347;

// Old-style JPEG (compression 6)
inline constexpr std::uint16_t kJpegProc = 512;
inline constexpr std::uint16_t kJpegInterchangeFormat = 513;
inline constexpr std::uint16_t kJpegRestartInterval = 515;
inline constexpr std::uint16_t kJpegQTables = 519;
inline constexpr std::uint16_t kJpegDcTables = 520;
inline constexpr std::uint16_t kJpegAcTables = 521;

// YCbCr
inline constexpr std::uint16_t kYCbCrCoefficients = 529;
inline constexpr std::uint16_t kYCbCrSubSampling = 530;
inline constexpr std::uint16_t kReferenceBlackWhite = 532;

// LERC compression parameters
inline constexpr std::uint16_t kLercParameters = 50674;

// Thermo Fisher EER: the bit widths of the run-length code
inline constexpr std::uint16_t kEerRleBits = 65007;
inline constexpr std::uint16_t kEerHorizontalSubBits = 65008;
inline constexpr std::uint16_t kEerVerticalSubBits = 65009;

// Hamamatsu NDPI
inline constexpr std::uint16_t kNdpiMcuStarts = 65426;
inline constexpr std::uint16_t kNdpiMcuStartsHighBytes = 65432;

} // namespace tarnwhistle::tiff::tags
