#include "tiff/ome_companion.hpp"

#include <fmt/format.h>

#include "core/source/capped_read.hpp"
#include "core/text/utf8_decode.hpp"

namespace tarnwhistle::tiff::ome {

core::Result<std::string> resolve_metadata_file(const core::Fs& fs, const std::string& path) {
    TW_TRY(bytes, core::source::read_small_file(fs, path, kCompanionCap, "tiff",
                                                "companion OME-XML file"));
    std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t valid = core::text::valid_utf8_prefix(text);
    if (valid != text.size())
        return core::fail(core::error::io_error(
            path,
            core::IoError::with_message(core::IoErrorKind::InvalidData,
                                        fmt::format("invalid UTF-8 at byte offset {}", valid))));
    return text;
}

} // namespace tarnwhistle::tiff::ome
