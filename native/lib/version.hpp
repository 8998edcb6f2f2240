#pragma once

namespace tarnwhistle::native {

// The module's version, and the producer text written into exported files.
inline constexpr const char* kVersion = "0.3.0";
inline constexpr const char* kProducer = "tarnwhistle 0.3.0";

} // namespace tarnwhistle::native
