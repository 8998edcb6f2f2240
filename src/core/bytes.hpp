#pragma once
// Owned and shared byte buffers.
//
// Bytes is a zero-filled owned buffer: its memory comes from calloc, so a large buffer costs
// nothing until it is written (the kernel hands out zero pages lazily). It can give its memory
// away (release) so the Python layer can hand it to NumPy without a copy.
//
// SharedBytes is an immutable view of bytes held by a reference-counted ByteOwner; copying a view
// copies the handle, not the bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>

namespace tarnwhistle::core {

class Bytes {
public:
    Bytes() = default;
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    Bytes(Bytes&& other) noexcept : data_(other.data_), size_(other.size_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    Bytes& operator=(Bytes&& other) noexcept {
        if (this != &other) {
            std::free(data_);
            data_ = other.data_;
            size_ = other.size_;
            other.data_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }
    ~Bytes() { std::free(data_); }

    // A zero-filled buffer of n bytes, or nothing when the memory cannot be had.
    static std::optional<Bytes> zeroed(std::size_t n);
    // A buffer of n bytes left as the allocator gives them, for decoders that write every byte
    // they hand out (the visible size is cut to what was written), or nothing when the memory
    // cannot be had. Skips the zeroing that costs as much as a fast decoder's own work.
    static std::optional<Bytes> for_overwrite(std::size_t n);
    // A copy of the given bytes, or nothing when the memory cannot be had.
    static std::optional<Bytes> copy_of(std::span<const std::uint8_t> bytes);

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::span<std::uint8_t> span() { return {data_, size_}; }
    std::span<const std::uint8_t> span() const { return {data_, size_}; }
    std::uint8_t& operator[](std::size_t i) { return data_[i]; }
    std::uint8_t operator[](std::size_t i) const { return data_[i]; }

    // Shrinks the visible size (the memory stays allocated); n above size() is ignored.
    void truncate(std::size_t n) {
        if (n < size_) size_ = n;
    }

    // Gives up ownership: the caller must free() the returned pointer.
    std::uint8_t* release() {
        std::uint8_t* p = data_;
        data_ = nullptr;
        size_ = 0;
        return p;
    }

private:
    Bytes(std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Something that holds bytes which never change for its whole life.
class ByteOwner {
public:
    virtual ~ByteOwner() = default;
    virtual std::span<const std::uint8_t> bytes() const = 0;
};

// A ByteOwner over an owned Bytes buffer.
class OwnedBytes final : public ByteOwner {
public:
    explicit OwnedBytes(Bytes bytes) : bytes_(std::move(bytes)) {}
    std::span<const std::uint8_t> bytes() const override { return bytes_.span(); }

private:
    Bytes bytes_;
};

class SharedBytes {
public:
    SharedBytes() = default;
    // A view of owner's bytes [start, end); both are clamped to the owner's length.
    SharedBytes(std::shared_ptr<const ByteOwner> owner, std::uint64_t start, std::uint64_t end);
    // A view of all of a buffer, which the view then owns.
    explicit SharedBytes(Bytes bytes);

    std::span<const std::uint8_t> span() const;
    const std::uint8_t* data() const { return span().data(); }
    std::size_t size() const { return static_cast<std::size_t>(end_ - start_); }
    bool empty() const { return start_ == end_; }
    std::uint64_t start() const { return start_; }
    std::uint64_t end() const { return end_; }
    const std::shared_ptr<const ByteOwner>& owner() const { return owner_; }

    // A narrower view of the same owner: [offset, offset + length) within this view, clamped.
    SharedBytes slice(std::uint64_t offset, std::uint64_t length) const;

private:
    std::shared_ptr<const ByteOwner> owner_;
    std::uint64_t start_ = 0;
    std::uint64_t end_ = 0;
};

} // namespace tarnwhistle::core
