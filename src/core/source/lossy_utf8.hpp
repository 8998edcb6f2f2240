#pragma once
// Names from the file system and from file content shown as text: each maximal part that is not
// UTF-8 becomes one U+FFFD.

#include <string>
#include <string_view>

namespace tarnwhistle::core::source {

std::string lossy_utf8(std::string_view text);

} // namespace tarnwhistle::core::source
