#include "core/session/detect.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/source/capped_read.hpp"
#include "core/source/input_metadata.hpp"
#include "core/source/local_fs.hpp"

namespace tarnwhistle::core::session {

namespace {
constexpr std::array<std::uint8_t, 4> kAppleDouble{0x00, 0x05, 0x16, 0x07};
constexpr std::array<std::uint8_t, 4> kAppleSingle{0x00, 0x05, 0x16, 0x00};

bool starts_with(std::span<const std::uint8_t> head, const std::array<std::uint8_t, 4>& magic) {
    return head.size() >= magic.size() && std::equal(magic.begin(), magic.end(), head.begin());
}

// The head of a file: up to kHeadBytes read from offset 0, accepting short reads. Interrupted
// reads are not retried.
Result<std::vector<std::uint8_t>> read_head(const OpenRequest& request) {
    TW_TRY(source, source::open_input(request));
    std::vector<std::uint8_t> head(kHeadBytes);
    std::size_t filled = 0;
    while (filled < head.size()) {
        std::span<std::uint8_t> rest(head.data() + filled, head.size() - filled);
        auto n = source->read_at(filled, rest);
        if (!n) return fail(error::io_error(request.path, std::move(n).error()));
        if (*n == 0) break;
        filled += std::min(*n, rest.size());
    }
    if (filled == 0) return fail(error::corrupt_error("input", "the file is empty (0 bytes)", 0));
    head.resize(filled);
    return head;
}

std::optional<Detected> choose_format(std::span<const FormatPtr> formats,
                                      std::span<const std::uint8_t> head,
                                      const OpenRequest& request) {
    std::optional<Detected> best;
    for (const FormatPtr& format : formats) {
        if (!format) continue;
        auto match = format->detect(head, request);
        if (!match) continue;
        // Smaller confidence is stronger; an equal or weaker later match keeps the earlier one.
        if (!best || match->confidence < best->match.confidence) {
            best = Detected{format, std::move(*match)};
        }
        if (best->match.confidence == DetectConfidence::Definite) break;
    }
    return best;
}
} // namespace

Result<Detected> detect(std::span<const FormatPtr> formats, const OpenRequest& request) {
    TW_TRY(metadata, source::input_metadata(request));
    std::vector<std::uint8_t> head;
    if (!metadata.is_dir) {
        TW_TRY(bytes, read_head(request));
        head = std::move(bytes);
        if (starts_with(head, kAppleDouble) || starts_with(head, kAppleSingle)) {
            return fail(UnknownFormatError{request.path});
        }
    }
    auto best = choose_format(formats, head, request);
    if (!best) return fail(UnknownFormatError{request.path});
    return std::move(*best);
}

Result<Detected> detect_path(std::span<const FormatPtr> formats, const std::string& path) {
    return detect(formats, OpenRequest{path, LocalFs::shared()});
}

} // namespace tarnwhistle::core::session
