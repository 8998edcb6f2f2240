#pragma once
// The byte layout of a DCIMG file as the open parses it: the file header, the session header
// (with its camera and stored-pixel blocks in the newer version), the footer tables of the older
// version, and the readers of per-frame counters, time stamps and stored pixels.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "core/source/fs.hpp"
#include "core/source/source.hpp"

namespace tarnwhistle::dcimg::layout {

inline constexpr std::string_view kFormat = "dcimg";
inline constexpr std::uint32_t kVersionPacked = 7;
inline constexpr std::uint32_t kVersionFramed = 0x1000000;

// Something the parse noticed and could live with.
struct DcimgIssue {
    std::optional<std::uint64_t> offset{};
    std::string message{};
    std::string code{};
};

struct FrameStamp {
    std::uint32_t counter = 0;
    std::uint32_t seconds = 0;
    std::uint32_t microseconds = 0;
};

// The camera overwrites `count` pixels from (row, column) of every frame and keeps the values it
// replaced, in each frame's trailer or in a footer table.
struct StoredInTrailer {
    std::uint32_t row = 0, column = 0, count = 0;
};
struct StoredInFooter {
    std::uint64_t table = 0; // absolute position
    std::uint32_t row = 0, column = 0, count = 0;
};
using StoredPixels = std::variant<std::monostate, StoredInTrailer, StoredInFooter>;

struct SensorSubArray {
    std::uint16_t x = 0, width = 0, y = 0, height = 0;
};

struct Footer {
    std::uint64_t position = 0;
    std::optional<std::uint64_t> size{};
};

struct DcimgLayout {
    std::optional<Footer> footer{};
    std::optional<std::uint64_t> counter_table{};
    std::optional<std::uint64_t> stamp_table{};
    StoredPixels stored_pixels{};
    std::vector<std::string> camera_versions{};
    std::optional<std::string> camera_model{};
    std::optional<std::string> camera_serial{};
    std::vector<DcimgIssue> issues{};
    std::uint64_t header_size = 0;
    std::uint64_t declared_size = 0;
    std::uint64_t file_length = 0;
    std::uint64_t session_size = 0;
    std::uint64_t bytes_per_frame = 0;
    std::uint64_t data_offset = 0; // absolute
    std::uint64_t frame_stride = 0;
    std::uint64_t trailer_size = 0;
    std::uint32_t version = 0;
    std::uint32_t session_count = 0;
    std::uint32_t frame_count = 0;
    std::uint32_t bytes_per_pixel = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bytes_per_row = 0;
    std::optional<SensorSubArray> sub_array{};
    bool framed = false;
};

// The parsed layout and the open source it was read from.
struct Parsed {
    DcimgLayout layout;
    core::SourcePtr source;
    std::optional<FrameStamp> first_stamp;
    std::optional<FrameStamp> last_stamp;
};

[[nodiscard]] core::Result<Parsed> open_file(const core::OpenRequest& request);

// The stamps of frames first … first + count − 1, stopping at the first one that cannot be read
// whole.
[[nodiscard]] core::Result<std::vector<FrameStamp>>
frame_stamps(const DcimgLayout& layout, const core::SourcePtr& source, std::string_view name,
             std::uint32_t first, std::uint32_t count);

// The bytes the camera stored for its overwritten pixels in frame `frame`, when the file has them.
[[nodiscard]] core::Result<std::optional<std::vector<std::uint8_t>>>
read_stored_pixels(const DcimgLayout& layout, const core::Source& source, std::string_view name,
                   std::uint32_t frame);

// "YYYY-MM-DDTHH:MM:SS.ffffffZ" (UTC).
std::string timestamp_text(std::uint32_t seconds, std::uint32_t microseconds);

// Frames whose pixels lie wholly inside the file (a framed frame counts even when its trailer is
// cut off), at most the frame count.
std::uint32_t complete_frames(const DcimgLayout& layout);

// At most n bytes at the offset; none at or past the file's end.
[[nodiscard]] core::Result<std::vector<std::uint8_t>>
read_at_most(const core::Source& source, std::string_view name, std::uint64_t offset,
             std::uint64_t n, std::uint64_t file_length);

} // namespace tarnwhistle::dcimg::layout
