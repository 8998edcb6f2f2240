#pragma once
// Errors keep their format id as static text; the export names the input's own format, which it
// only has as a string of the file summary. This gives that id a process-lifetime copy.

#include <string_view>

namespace tarnwhistle::ometiff {

std::string_view lasting_format_id(std::string_view id);

} // namespace tarnwhistle::ometiff
