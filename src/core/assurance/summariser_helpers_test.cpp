#include "core/assurance/summariser_helpers.hpp"

#include <gtest/gtest.h>

#include "core/text/name_before_version.hpp"
#include "core/vendor/value_texts.hpp"

namespace tarnwhistle::core::assurance {
namespace {

std::vector<std::string> labels(const VariantFeatures& f) {
    std::vector<std::string> out;
    for (const VariantRow& r : f.rows)
        out.push_back(std::string(variant_kind_name(r.kind)) + "=" + r.label);
    return out;
}

TEST(SummariserHelpers, ImageVariantsWriterAndInstrument) {
    FileInfo info;
    info.format_version = "2";
    info.images.resize(3);
    info.images[0].pixel_type = PixelType::Uint8;
    info.images[0].samples_per_pixel = 3;
    info.images[1].pixel_type = PixelType::Uint8;
    info.images[2].pixel_type = PixelType::DoubleComplex;
    info.images[1].instrument = InstrumentInfo{};
    info.images[1].instrument->model = "X1";
    info.images[2].instrument = InstrumentInfo{};
    info.images[2].instrument->software = "late"; // not the first instrument record
    info.spectra.resize(1);
    info.spectra[0].instrument = InstrumentInfo{{}, "S-model", "ZEN blue", "3.6.2.4", {}};
    VariantFeatures f;
    note_image_variants(f, info);
    note_writer_software(f, info);
    note_instrument_model(f, info);
    EXPECT_EQ(labels(f), (std::vector<std::string>{
                             "format_version=2", "sample_layout=uint8x3", "sample_layout=uint8",
                             "sample_layout=double-complex", "instrument=X1"}));
    EXPECT_EQ(f.rows[0].codes, (std::vector<OutputKind>{OutputKind::Metadata, OutputKind::Pixels}));

    info.images.clear();
    VariantFeatures g;
    note_writer_software(g, info);
    note_instrument_model(g, info);
    EXPECT_EQ(labels(g), (std::vector<std::string>{"writer=ZEN blue", "writer_version=ZEN blue 3.6",
                                                   "instrument=S-model"}));
}

TEST(SummariserHelpers, ExtraValuesInOrderOfFirstAppearance) {
    FileInfo info;
    info.images.resize(1);
    info.images[0].extra.emplace("mode", "abs");
    info.tables.resize(2);
    info.tables[0].extra.emplace("mode", 5);
    info.tables[1].extra.emplace("mode", "abs");
    info.traces.resize(1);
    info.traces[0].extra.emplace("mode", nullptr);
    EXPECT_EQ(extra_values(info, "mode"), (std::vector<std::string>{"abs", "5"}));
    EXPECT_TRUE(extra_values(info, "other").empty());
}

TEST(SummariserHelpers, VersionPartsAndNames) {
    struct Case {
        const char* text;
        std::size_t most;
        std::optional<std::string> parts;
    };
    const Case cases[] = {
        {"3.6.2.4", 2, "3.6"}, {"Version 10.04", 2, "10.4"}, {"2.5beta.7", 2, "2.5"},
        {"7", 2, "7"},         {"V 1.02.0003", 3, "1.2.3"},  {"no digits", 2, std::nullopt},
        {"1..2", 2, "1"},      {"000.5", 2, "0.5"},          {"1,2", 0, "1"}};
    for (const Case& c : cases)
        EXPECT_EQ(version_parts(c.text, c.most), c.parts) << c.text;
    EXPECT_EQ(text::name_before_version("ZEN blue 3.6"), "ZEN blue");
    EXPECT_EQ(text::name_before_version("Clampex version 10.7"), "Clampex");
    EXPECT_EQ(text::name_before_version("NIS-Elements AR"), "NIS-Elements AR");
    EXPECT_EQ(text::name_before_version(" 3.2 "), "3.2");
    EXPECT_EQ(text::name_before_version("Tool - v2.1"), "Tool");
    EXPECT_EQ(text::name_before_version("vital  signs"), "vital signs");

    json::Object map;
    map.push_back("a", json::Array{1, nullptr, "x"});
    map.push_back("b", json::Object{});
    map.push_back("c", true);
    EXPECT_EQ(vendor::value_texts(map, "a"), (std::vector<std::string>{"1", "x"}));
    EXPECT_TRUE(vendor::value_texts(map, "b").empty());
    EXPECT_EQ(vendor::value_texts(map, "c"), std::vector<std::string>{"true"});
    EXPECT_TRUE(vendor::value_texts(map, "d").empty());
}

} // namespace
} // namespace tarnwhistle::core::assurance
