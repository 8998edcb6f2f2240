#pragma once
// The one markup escaper of the XML documents we write (OME-XML, RDML): characters XML 1.0 cannot
// carry are dropped, markup characters become entities, and attribute values keep tabs and line
// breaks as character references (a parser would turn literal ones into spaces).

#include <string>
#include <string_view>

namespace tarnwhistle::core::xml {

// Drops the characters XML 1.0 forbids (controls other than tab, LF and CR; U+FFFE, U+FFFF).
// Bytes that are not UTF-8 are kept, for a final check to report.
std::string strip_invalid_chars(std::string_view text);

// Escapes & < > " ' (and, in attributes, tab, LF and CR as character references; CR also in text,
// which a parser would otherwise fold into LF). The text must already be stripped.
std::string escape_attr(std::string_view text);
std::string escape_text(std::string_view text);

// Text from any source made safe for an attribute or element: invalid UTF-8 becomes U+FFFD, the
// forbidden characters are dropped, the rest escaped.
std::string safe_attr(std::string_view text);
std::string safe_text(std::string_view text);

} // namespace tarnwhistle::core::xml
