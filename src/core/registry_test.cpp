#include "core/registry.hpp"

#include <gtest/gtest.h>

#include "core/strict_setting.hpp"

namespace tarnwhistle::core {
namespace {

class SpecFormat final : public Format {
public:
    explicit SpecFormat(const FormatSpec* spec) : spec_(spec) {}
    FormatDescriptor info() const override { return {}; }
    std::optional<FormatMatch> sniff(std::span<const std::uint8_t>,
                                     std::string_view) const override {
        return std::nullopt;
    }
    Result<DatasetPtr> open(const OpenRequest&) const override {
        return fail(error::other_error("not used"));
    }
    const FormatSpec* spec() const override { return spec_; }

private:
    const FormatSpec* spec_;
};

constexpr CorpusRow kOldRows[] = {{"1.0", 3, 2, 4, VariantKind::FormatVersion}};
constexpr CorpusRow kNewRows[] = {{"2.0", 5, 1, 5, VariantKind::FormatVersion},
                                  {"ZEN blue", 1, 1, 1, VariantKind::Writer}};
constexpr FormatSpec kOld{"registry-test", kOldRows, nullptr, 0, ReaderConfidence::High};
constexpr FormatSpec kNew{"registry-test", kNewRows, nullptr, 1, ReaderConfidence::Low};

TEST(Registry, ReAddingAnIdReplacesItsSpecAndKeepsBothFormats) {
    auto registry = FormatRegistry(true)
                        .with_format(std::make_shared<SpecFormat>(&kOld))
                        .with_format(std::make_shared<SpecFormat>(nullptr))
                        .with_format(std::make_shared<SpecFormat>(&kNew));
    EXPECT_TRUE(registry.strict());
    EXPECT_EQ(registry.formats().size(), 3u);
    auto spec = registry::descriptor_by_id("registry-test");
    ASSERT_TRUE(spec.has_value());
    EXPECT_EQ(spec->corpus_rows.size(), 2u);
    EXPECT_EQ(spec->reader_confidence, ReaderConfidence::Low);
    EXPECT_FALSE(registry::descriptor_by_id("never-added").has_value());
}

TEST(StrictSetting, OnlyUnsetEmptyZeroAndFalseTurnItOff) {
    struct Case {
        const char* value;
        bool on;
    };
    const Case cases[] = {
        {nullptr, false}, {"", false},        {"0", false},
        {"false", false}, {"FALSE", false},   {"fAlSe", false},
        {"1", true},      {"true", true},     {"off", true},
        {"no", true},     {" 0", true},       {"0 ", true},
        {"00", true},     {"falsey", true},   {"\xff", false},
        {"f\xc3", false}, {"\xc3\xa9", true}, {"\xed\xa0\x80", false}, // a surrogate is not UTF-8
    };
    for (const auto& c : cases) {
        EXPECT_EQ(assurance::strict_from_value(c.value), c.on) << (c.value ? c.value : "(unset)");
    }
}

} // namespace
} // namespace tarnwhistle::core
