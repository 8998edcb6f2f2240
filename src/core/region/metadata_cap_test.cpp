#include "core/region/metadata_cap.hpp"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

namespace tarnwhistle::core::region {
namespace {

using error::display_error;

// One file of the given bytes whose metadata may claim another length.
class OneFileFs final : public Fs {
public:
    OneFileFs(std::string bytes, std::uint64_t claimed_len)
        : bytes_(std::move(bytes)), claimed_len_(claimed_len) {}

    std::string describe() const override { return "OneFileFs"; }
    IoResult<SourcePtr> open(const std::string& name) const override {
        if (name != "meta.xml") return io_fail(IoError::from_os(2));
        return SourcePtr(std::make_shared<StringSource>(bytes_));
    }
    IoResult<FsMetadata> metadata(const std::string& name) const override {
        if (name != "meta.xml") return io_fail(IoError::from_os(2));
        FsMetadata m;
        m.len = claimed_len_;
        return m;
    }
    IoResult<std::vector<DirEntry>> read_dir(const std::string&) const override {
        return std::vector<DirEntry>{};
    }
    bool is_local() const override { return false; }

private:
    class StringSource final : public Source {
    public:
        explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
        std::string describe() const override { return "StringSource"; }
        IoResult<std::uint64_t> len() const override { return bytes_.size(); }
        IoResult<std::size_t> read_at(std::uint64_t offset,
                                      std::span<std::uint8_t> buffer) const override {
            if (offset >= bytes_.size()) return std::size_t{0};
            const std::size_t n = std::min<std::size_t>(buffer.size(), bytes_.size() - offset);
            std::memcpy(buffer.data(), bytes_.data() + offset, n);
            return n;
        }
        std::string name() const override { return "meta.xml"; }

    private:
        std::string bytes_;
    };

    std::string bytes_;
    std::uint64_t claimed_len_;
};

TEST(MetadataCap, ReadsWholeCompanionUnderTheCap) {
    const OneFileFs fs("<OME/>", 6);
    auto bytes = read_metadata_capped(fs, "meta.xml");
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::string(bytes->span().begin(), bytes->span().end()), "<OME/>");
}

TEST(MetadataCap, CompanionRefusals) {
    const OneFileFs big("", kMetadataCapBytes + 1);
    auto refused = read_metadata_capped(big, "meta.xml");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(display_error(refused.error()),
              "tiff: corrupt file: meta.xml is 536870913 bytes; refusing to load more than "
              "536870912 bytes of metadata");

    auto missing = read_metadata_capped(big, "other.xml");
    ASSERT_FALSE(missing.has_value());
    ASSERT_EQ(missing.error().kind(), ErrorKind::Io);
    EXPECT_EQ(missing.error().as<IoFailure>()->path, "other.xml");

    // A file shorter than its metadata said fails as an I/O error, not with zeros.
    const OneFileFs shrunk("abc", 10);
    auto short_read = read_metadata_capped(shrunk, "meta.xml");
    ASSERT_FALSE(short_read.has_value());
    EXPECT_EQ(display_error(short_read.error()),
              "I/O error on meta.xml: source ends inside the read");
}

TEST(MetadataCap, DeclaredLengths) {
    struct Case {
        std::uint64_t declared, available;
        const char* message; // null: accepted
    };
    const Case cases[] = {
        {536870912, 536870912, nullptr},
        {0, 0, nullptr},
        {536870913, 600000000,
         "czi: corrupt file: segment XML declares 536870913 bytes of metadata (limit 536870912); "
         "refusing to load it"},
        {101, 100,
         "czi: corrupt file: segment XML declares 101 bytes but only 100 are available (truncated "
         "or corrupt length field)"},
    };
    for (const auto& c : cases) {
        auto r = check_metadata_len("czi", c.declared, c.available, "segment XML");
        if (c.message == nullptr) {
            ASSERT_TRUE(r.has_value());
            EXPECT_EQ(*r, c.declared);
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(display_error(r.error()), c.message);
            EXPECT_FALSE(r.error().as<CorruptError>()->offset.has_value());
        }
    }
}

} // namespace
} // namespace tarnwhistle::core::region
