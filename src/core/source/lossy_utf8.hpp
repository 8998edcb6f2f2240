#pragma once
// Names from the file system and from file content shown as text: every byte that starts no valid
// UTF-8 sequence becomes U+FFFD.

#include <string>
#include <string_view>

namespace tarnwhistle::core::source {

std::string lossy_utf8(std::string_view text);

} // namespace tarnwhistle::core::source
