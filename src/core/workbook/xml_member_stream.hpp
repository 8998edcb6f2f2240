#pragma once
// XML events of a ZIP member, inflated window by window into the pull reader: the member is
// never held whole, so a large worksheet costs a fixed buffer however big it decodes.

#include <memory>
#include <string>

#include <zlib.h>

#include "core/result.hpp"
#include "core/xml/pull_reader.hpp"
#include "core/zip/archive.hpp"

namespace tarnwhistle::core::workbook {

class XmlMemberStream {
public:
    // Checks the member (not encrypted, stored or deflated, within the archive's member cap).
    [[nodiscard]] static Result<std::unique_ptr<XmlMemberStream>>
    open(const zip::ZipArchive& archive, const zip::ZipMember& member);
    ~XmlMemberStream();
    XmlMemberStream(const XmlMemberStream&) = delete;
    XmlMemberStream& operator=(const XmlMemberStream&) = delete;

    // The next event, never NeedMore; its views stay valid until the next call. At the end of the
    // member the decoded length and CRC-32 are checked before EndOfInput is given.
    [[nodiscard]] Result<xml::Event> next();

    const std::string& member_name() const { return member_.name; }

private:
    XmlMemberStream(const zip::ZipArchive& archive, zip::ZipMember member, std::uint64_t start);
    [[nodiscard]] Result<void> refill();
    [[nodiscard]] Result<std::size_t> produce(char* out, std::size_t room);
    Error corrupt(std::string detail) const;

    const zip::ZipArchive& archive_;
    zip::ZipMember member_;
    std::uint64_t data_start_;
    std::uint64_t in_pos_ = 0;  // compressed bytes read
    std::uint64_t out_pos_ = 0; // decoded bytes produced
    std::uint32_t crc_ = 0;
    bool stream_end_ = false;
    z_stream z_{};
    bool z_ready_ = false;
    std::string in_;  // compressed bytes not yet given to zlib
    std::string buf_; // the reader's current window
    xml::PullReader reader_;
};

} // namespace tarnwhistle::core::workbook
