#include <gtest/gtest.h>

#include "core/assurance/fake_dataset_for_tests.hpp"
#include "core/registry.hpp"
#include "core/source/temp_dir_for_tests.hpp"
#include "core/workbook/test_support.hpp"
#include "qpcr/dataset.hpp"
#include "qpcr/formats.hpp"

namespace tarnwhistle::qpcr::dataset {
namespace {

// A stand-in for a format of another family: it claims files starting with "OTHER".
class OtherFormat final : public core::Format {
public:
    core::FormatDescriptor info() const override { return {.id = "czi"}; }
    std::optional<core::FormatMatch> sniff(std::span<const std::uint8_t> head,
                                           std::string_view) const override {
        if (head.size() >= 5 && std::equal(head.begin(), head.begin() + 5, "OTHER")) {
            return core::FormatMatch{"czi", core::DetectConfidence::Definite, std::nullopt};
        }
        return std::nullopt;
    }
    core::Result<core::DatasetPtr> open(const core::OpenRequest&) const override {
        return core::DatasetPtr(std::make_unique<core::assurance::testing::FakeDataset>(
            std::make_shared<core::assurance::testing::FakeState>()));
    }
};

core::FormatRegistry registry() {
    core::FormatRegistry r(false);
    r = std::move(r).with_format(std::make_shared<OtherFormat>());
    for (auto& f : qpcr_formats())
        r = std::move(r).with_format(std::move(f));
    return r;
}

TEST(LoadDocument, ReadsQpcrFilesAndRefusesOthers) {
    core::testing::TempDir dir;
    const auto rdml = dir.write("a.rdml", "<rdml version='1.1'/>");
    auto loaded = load_document(registry(), rdml);
    ASSERT_TRUE(loaded) << core::error::display_error(loaded.error());
    EXPECT_EQ((*loaded)->format_id(), "rdml");
    EXPECT_EQ((*loaded)->document().format_version, "1.1");

    const auto pcrd =
        dir.write("b.pcrd", core::workbook::testing::stored_zip({{"datafile.pcrd", "x"}}));
    auto refused = load_document(registry(), pcrd);
    ASSERT_FALSE(refused);
    EXPECT_EQ(core::error::display_error(refused.error()),
              "bio-rad-pcrd: unsupported feature: reading Bio-Rad CFX data files");

    const auto other = dir.write("c.czi", "OTHER bytes");
    auto not_qpcr = load_document(registry(), other);
    ASSERT_FALSE(not_qpcr);
    EXPECT_EQ(core::error::display_error(not_qpcr.error()),
              "qpcr: unsupported feature: qPCR analysis of a czi file");
}

} // namespace
} // namespace tarnwhistle::qpcr::dataset
