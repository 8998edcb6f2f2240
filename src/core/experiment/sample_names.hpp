#pragma once
// Whether a name found in a file (a title, plate, table or image name, the file's own name) may
// stand for a sample: generic words that acquisition software writes by itself, processed copies
// and file names with their extension do not.

#include <span>
#include <string_view>

namespace tarnwhistle::core::experiment {

// True when the ASCII letters of the lower-cased text are one of the generic words ("Position
// 12", "pos_3", "XY01", "Untitled-1") or the text begins with "default".
bool is_generic_name(std::string_view text);

// True when the text, after its last "/" or "\" and trimmed, may be taken as a sample name:
// 2 to 48 bytes, no " #" nor ",", not a placeholder, no instrument file extension nor ".ome.",
// at most 3 words, at least one letter, not generic, no processing word ("crop", "mip", "copy" …).
bool name_stem(std::string_view text);

// The 32 instrument file extensions (".czi", ".lif" …), lower case.
std::span<const std::string_view> instrument_file_extensions();

} // namespace tarnwhistle::core::experiment
