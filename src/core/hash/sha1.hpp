#pragma once
// SHA-1 digests (FIPS 180-4), for the checksums that file formats record.

#include <array>
#include <cstdint>
#include <span>

namespace tarnwhistle::core::hash {

class Sha1 {
public:
    Sha1();
    void update(std::span<const std::uint8_t> bytes);
    // The digest; the object is spent afterwards.
    std::array<std::uint8_t, 20> finish();

private:
    void block(const std::uint8_t* p);

    std::array<std::uint32_t, 5> h_;
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t fill_ = 0;
    std::uint64_t length_ = 0;
};

std::array<std::uint8_t, 20> sha1(std::span<const std::uint8_t> bytes);

} // namespace tarnwhistle::core::hash
