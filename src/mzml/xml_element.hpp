#pragma once
// Element reading for mzML-family documents: a pull reader over a byte source that starts at any
// offset, and small element trees read from it. Documents that declare a Latin-1 style encoding
// are read with every byte above 0x7F turned into '?', so names and values stay ASCII.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "core/source/source.hpp"
#include "core/xml/pull_reader.hpp"

namespace tarnwhistle::mzml::xml {

inline constexpr std::size_t kSmallBuffer = 4096;
inline constexpr std::size_t kLargeBuffer = 262144;
inline constexpr std::size_t kIndexBuffer = 65536;
inline constexpr std::size_t kSampleBuffer = 1024;

// Nesting allowed inside one element read, the element itself included.
inline constexpr std::size_t kMaxElementDepth = 64;
// Elements and bytes (names, values, text) one element read may hold: the trees read here are
// headers and single spectra, whose only large part is the base64 text.
inline constexpr std::size_t kMaxElementNodes = 1'000'000;
inline constexpr std::uint64_t kMaxElementBytes = std::uint64_t{1} << 31;

struct XmlElement {
    std::string name; // local name
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<XmlElement> children;
    std::string text;
    bool truncated = false;

    // The first attribute with this local name.
    const std::string* attribute(std::string_view key) const;
    // The first child with this local name.
    const XmlElement* child(std::string_view child_name) const;
};

// The local part of a qualified name.
std::string_view local_name(std::string_view name);

// Whether the document's head declares a Latin-1 style encoding.
[[nodiscard]] core::IoResult<bool> declared_encoding(const core::Source& source);

// A pull reader fed from a source, window by window, from a start offset.
class SourceStream {
public:
    SourceStream(core::SourcePtr source, std::uint64_t offset, std::size_t buffer, bool latin1);
    // The next event; NeedMore never comes out. Views stay valid until the next call.
    [[nodiscard]] core::Result<core::xml::Event> next();
    // Absolute offset of the next unread byte.
    std::uint64_t position() const { return reader_.position(); }

private:
    core::Result<bool> refill();

    core::SourcePtr source_;
    std::uint64_t next_read_;
    std::size_t buffer_;
    bool latin1_;
    bool last_ = false;
    std::string window_;
    core::xml::PullReader reader_;
};

// The attributes of a start tag as (local name, value): malformed values are kept raw.
std::vector<std::pair<std::string, std::string>> read_attributes(const core::xml::Event& event);

// Reads the element whose start tag `start` was just read. A stop name or the end of input ends
// the read early with the open elements marked truncated.
[[nodiscard]] core::Result<XmlElement> read_element(SourceStream& stream,
                                                    const core::xml::Event& start,
                                                    const std::vector<std::string_view>& stop_names,
                                                    std::string_view format);

// Requires the element `name` at `offset` (blank text and comments may come first).
[[nodiscard]] core::Result<XmlElement> expect_start(const core::SourcePtr& source,
                                                    std::uint64_t offset, std::string_view name,
                                                    const std::vector<std::string_view>& stop_names,
                                                    bool small_buffer, std::string_view format);

// A numeric text: trimmed, an optional '+', decimal digits that fit 64 bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);

} // namespace tarnwhistle::mzml::xml
