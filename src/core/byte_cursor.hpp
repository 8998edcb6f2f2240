#pragma once
// The checked reader of binary file content: every read checks that the bytes are there, so
// format code never does pointer arithmetic on file bytes. Reads that fail leave the position
// where it was.

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace tarnwhistle::core {

enum class Endian : std::uint8_t { Little, Big };

namespace detail {

template <class T>
T byteswap_value(T v) {
    using U = std::make_unsigned_t<std::conditional_t<std::is_floating_point_v<T>,
                                                      std::conditional_t<sizeof(T) == 4, std::int32_t,
                                                                         std::int64_t>,
                                                      T>>;
    U u;
    std::memcpy(&u, &v, sizeof u);
    if constexpr (sizeof(U) == 2) u = static_cast<U>(__builtin_bswap16(u));
    else if constexpr (sizeof(U) == 4) u = __builtin_bswap32(u);
    else if constexpr (sizeof(U) == 8) u = __builtin_bswap64(u);
    std::memcpy(&v, &u, sizeof v);
    return v;
}

} // namespace detail

// The value of type T stored at `offset` of `data` in the given byte order, or nothing when the
// bytes are not all there.
template <class T>
std::optional<T> load(std::span<const std::uint8_t> data, std::size_t offset, Endian endian) {
    static_assert(std::is_arithmetic_v<T>);
    if (offset > data.size() || data.size() - offset < sizeof(T)) return std::nullopt;
    T v;
    std::memcpy(&v, data.data() + offset, sizeof(T));
    const bool native_little = std::endian::native == std::endian::little;
    if constexpr (sizeof(T) > 1) {
        if ((endian == Endian::Little) != native_little) v = detail::byteswap_value(v);
    }
    return v;
}

inline std::optional<std::uint16_t> load_u16_le(std::span<const std::uint8_t> d, std::size_t o) { return load<std::uint16_t>(d, o, Endian::Little); }
inline std::optional<std::uint32_t> load_u32_le(std::span<const std::uint8_t> d, std::size_t o) { return load<std::uint32_t>(d, o, Endian::Little); }
inline std::optional<std::uint64_t> load_u64_le(std::span<const std::uint8_t> d, std::size_t o) { return load<std::uint64_t>(d, o, Endian::Little); }
inline std::optional<std::uint16_t> load_u16_be(std::span<const std::uint8_t> d, std::size_t o) { return load<std::uint16_t>(d, o, Endian::Big); }
inline std::optional<std::uint32_t> load_u32_be(std::span<const std::uint8_t> d, std::size_t o) { return load<std::uint32_t>(d, o, Endian::Big); }
inline std::optional<std::uint64_t> load_u64_be(std::span<const std::uint8_t> d, std::size_t o) { return load<std::uint64_t>(d, o, Endian::Big); }

class ByteCursor {
public:
    ByteCursor() = default;
    explicit ByteCursor(std::span<const std::uint8_t> data, Endian endian = Endian::Little)
        : data_(data), endian_(endian) {}

    std::size_t position() const { return pos_; }
    std::size_t size() const { return data_.size(); }
    std::size_t remaining() const { return data_.size() - pos_; }
    bool at_end() const { return pos_ == data_.size(); }
    Endian endian() const { return endian_; }
    void set_endian(Endian endian) { endian_ = endian; }
    std::span<const std::uint8_t> data() const { return data_; }
    std::span<const std::uint8_t> rest() const { return data_.subspan(pos_); }

    // Moves to an absolute position; false (position unchanged) when it lies past the end.
    [[nodiscard]] bool seek(std::size_t pos) {
        if (pos > data_.size()) return false;
        pos_ = pos;
        return true;
    }
    [[nodiscard]] bool skip(std::size_t n) {
        if (n > remaining()) return false;
        pos_ += n;
        return true;
    }

    template <class T>
    std::optional<T> read(Endian endian) {
        auto v = load<T>(data_, pos_, endian);
        if (v) pos_ += sizeof(T);
        return v;
    }
    template <class T>
    std::optional<T> read() { return read<T>(endian_); }

    // The next n bytes as a view, or nothing when fewer remain.
    std::optional<std::span<const std::uint8_t>> read_bytes(std::size_t n) {
        if (n > remaining()) return std::nullopt;
        auto s = data_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    // The next n bytes as text (no decoding), or nothing when fewer remain.
    std::optional<std::string_view> read_text(std::size_t n) {
        auto s = read_bytes(n);
        if (!s) return std::nullopt;
        return std::string_view(reinterpret_cast<const char*>(s->data()), s->size());
    }

    std::optional<std::uint8_t> read_u8() { return read<std::uint8_t>(Endian::Little); }
    std::optional<std::int8_t> read_i8() { return read<std::int8_t>(Endian::Little); }
    // In the cursor's own byte order.
    std::optional<std::uint16_t> read_u16() { return read<std::uint16_t>(); }
    std::optional<std::uint32_t> read_u32() { return read<std::uint32_t>(); }
    std::optional<std::uint64_t> read_u64() { return read<std::uint64_t>(); }
    std::optional<std::int16_t> read_i16() { return read<std::int16_t>(); }
    std::optional<std::int32_t> read_i32() { return read<std::int32_t>(); }
    std::optional<std::int64_t> read_i64() { return read<std::int64_t>(); }
    std::optional<float> read_f32() { return read<float>(); }
    std::optional<double> read_f64() { return read<double>(); }
    // In a fixed byte order.
    std::optional<std::uint16_t> read_u16_le() { return read<std::uint16_t>(Endian::Little); }
    std::optional<std::uint32_t> read_u32_le() { return read<std::uint32_t>(Endian::Little); }
    std::optional<std::uint64_t> read_u64_le() { return read<std::uint64_t>(Endian::Little); }
    std::optional<std::int16_t> read_i16_le() { return read<std::int16_t>(Endian::Little); }
    std::optional<std::int32_t> read_i32_le() { return read<std::int32_t>(Endian::Little); }
    std::optional<std::int64_t> read_i64_le() { return read<std::int64_t>(Endian::Little); }
    std::optional<float> read_f32_le() { return read<float>(Endian::Little); }
    std::optional<double> read_f64_le() { return read<double>(Endian::Little); }
    std::optional<std::uint16_t> read_u16_be() { return read<std::uint16_t>(Endian::Big); }
    std::optional<std::uint32_t> read_u32_be() { return read<std::uint32_t>(Endian::Big); }
    std::optional<std::uint64_t> read_u64_be() { return read<std::uint64_t>(Endian::Big); }
    std::optional<std::int16_t> read_i16_be() { return read<std::int16_t>(Endian::Big); }
    std::optional<std::int32_t> read_i32_be() { return read<std::int32_t>(Endian::Big); }
    std::optional<std::int64_t> read_i64_be() { return read<std::int64_t>(Endian::Big); }
    std::optional<float> read_f32_be() { return read<float>(Endian::Big); }
    std::optional<double> read_f64_be() { return read<double>(Endian::Big); }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    Endian endian_ = Endian::Little;
};

} // namespace tarnwhistle::core
