#pragma once
// Reads through a function the host supplies (a Python file object). The function is never asked
// for bytes at or past the size, and a function that claims more bytes than asked is refused.

#include <functional>
#include <memory>
#include <string>

#include "core/source/source.hpp"

namespace tarnwhistle::core {

class CallbackSource final : public Source {
public:
    // Places up to buffer.size() bytes from the offset of the host's data at the start of the
    // buffer and answers their count; must tolerate concurrent calls.
    using ReadFn = std::function<IoResult<std::size_t>(std::uint64_t, std::span<std::uint8_t>)>;

    CallbackSource(std::string name, std::shared_ptr<const ReadFn> read, std::uint64_t size)
        : name_(std::move(name)), read_(std::move(read)), size_(size) {}

    std::string describe() const override;
    IoResult<std::uint64_t> len() const override { return size_; }
    IoResult<std::size_t> read_at(std::uint64_t offset,
                                  std::span<std::uint8_t> buffer) const override;
    std::string name() const override { return name_; }

private:
    std::string name_;
    std::shared_ptr<const ReadFn> read_;
    std::uint64_t size_;
};

} // namespace tarnwhistle::core
