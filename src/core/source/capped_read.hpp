#pragma once
// Opening a request's input, and whole-file reads that refuse files above a reader's cap before
// any parsing.

#include <cstdint>
#include <string_view>

#include "core/result.hpp"
#include "core/source/fs.hpp"

namespace tarnwhistle::core::source {

// The request's input, opened through its Fs; a failure is the I/O error on the request's path.
[[nodiscard]] Result<SourcePtr> open_input(const OpenRequest& request);

// The whole of a companion file of at most `cap` bytes. Reads at most cap + 1 bytes whatever the
// file's size; a larger file is the unsupported-feature error "{what} larger than {cap} bytes".
[[nodiscard]] Result<Bytes> read_small_file(const Fs& fs, const std::string& name,
                                            std::uint64_t cap, std::string_view format,
                                            std::string_view what);
// The same over an already opened source, shown under `name` in errors.
[[nodiscard]] Result<Bytes> read_capped(const Source& source, std::string_view name,
                                        std::uint64_t cap, std::string_view format,
                                        std::string_view what);

// The whole input when its length is at most `cap`; a longer one is refused before allocating
// with the unsupported-feature error "a {n} MiB file".
[[nodiscard]] Result<Bytes> check_file_size(const OpenRequest& request, std::string_view format,
                                            std::uint64_t cap);

} // namespace tarnwhistle::core::source
