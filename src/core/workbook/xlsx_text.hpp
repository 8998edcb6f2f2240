#pragma once
// Office Open XML string escapes: a character that XML cannot carry is written _xHHHH_ (and a
// literal "_x" that would read as one is written _x005F_x...).

#include <string>
#include <string_view>

namespace tarnwhistle::core::workbook {

// Appends `text` with every _xHHHH_ replaced by its UTF-16 unit (surrogate pairs joined,
// unpaired ones as U+FFFD).
void append_unescaped(std::string& out, std::string_view text);

} // namespace tarnwhistle::core::workbook
