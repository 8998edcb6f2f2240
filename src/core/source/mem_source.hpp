#pragma once
// Bytes in memory as a Source: an input given as bytes, or a member decompressed or assembled in
// memory. read_bytes shares the one buffer instead of copying.

#include <memory>
#include <string>

#include "core/source/source.hpp"

namespace tarnwhistle::core {

class MemSource final : public Source {
public:
    MemSource(std::string name, std::shared_ptr<const ByteOwner> data)
        : name_(std::move(name)), data_(std::move(data)) {}
    // A MemSource owning the given buffer.
    static std::shared_ptr<MemSource> from_bytes(std::string name, Bytes bytes);

    std::string describe() const override;
    IoResult<std::uint64_t> len() const override { return bytes().size(); }
    IoResult<std::size_t> read_at(std::uint64_t offset,
                                  std::span<std::uint8_t> buffer) const override;
    std::string name() const override { return name_; }
    // A view of the source's own buffer; nothing is copied.
    IoResult<SharedBytes> read_bytes(std::uint64_t offset, std::uint64_t length) const override;

private:
    std::span<const std::uint8_t> bytes() const {
        return data_ ? data_->bytes() : std::span<const std::uint8_t>();
    }
    std::string name_;
    std::shared_ptr<const ByteOwner> data_;
};

} // namespace tarnwhistle::core
