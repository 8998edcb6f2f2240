#pragma once
// Names taken from file content (a companion or member named inside the main file) are hostile
// input: they resolve only under the data set's own folder. No "..", no absolute path, no
// separator where one plain name is expected, no symbolic link that leads out of the folder; a
// companion is opened only when it is a regular file (never a FIFO or device), and read whole
// only within a size cap. Every reader reaches such names through these helpers.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/source/fs.hpp"

namespace tarnwhistle::core::source {

enum class NameForm : std::uint8_t {
    Plain,    // one file name: no "/" or "\" at all
    Relative, // a relative path of plain names separated by "/"
};

// The folder that holds a data set's main file: the path without its last component ("" for a
// bare name, "/" for a file at the root).
std::string folder_of(std::string_view path);

// The path under `folder` that a name from file content stands for, or the unsupported-feature
// error "{what} name {name} leads outside the data set's folder" (empty names, NUL bytes, absolute
// paths, "..", separators in a plain name, and on the local disk links that resolve outside).
[[nodiscard]] Result<std::string> content_path(const Fs& fs, std::string_view folder,
                                               std::string_view name, NameForm form,
                                               std::string_view format, std::string_view what);

// Opens the companion a name from file content stands for; it must be a regular file.
[[nodiscard]] Result<SourcePtr> open_content_file(const Fs& fs, std::string_view folder,
                                                  std::string_view name, NameForm form,
                                                  std::string_view format, std::string_view what);

// The whole companion a name from file content stands for, refused above `cap` bytes as
// read_small_file refuses it.
[[nodiscard]] Result<Bytes> read_content_file(const Fs& fs, std::string_view folder,
                                              std::string_view name, NameForm form,
                                              std::uint64_t cap, std::string_view format,
                                              std::string_view what);

} // namespace tarnwhistle::core::source
