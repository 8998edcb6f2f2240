#include "core/assurance/assess.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/assurance/features.hpp"
#include "core/assurance/test_support.hpp"
#include "core/json/parse.hpp"

namespace tarnwhistle::core::assurance {
namespace {

using testing::register_spec;

FileInfo info_of(std::string id) {
    FileInfo info;
    info.format.id = std::move(id);
    info.format.confidence = ReaderConfidence::Medium;
    return info;
}

VariantFeatures rows(std::initializer_list<VariantRow> list) {
    VariantFeatures f;
    for (const VariantRow& r : list)
        push_variant_feature(f, r.kind, r.label, r.codes);
    return f;
}

std::vector<std::string> withheld_fields(const Assurance& a) {
    std::vector<std::string> out;
    for (const Withheld& w : a.strict_withholds)
        out.push_back(w.field);
    return out;
}

constexpr auto kFormatVersion = VariantKind::FormatVersion;
constexpr auto kWriter = VariantKind::Writer;
constexpr auto kWriterVersion = VariantKind::WriterVersion;
constexpr auto kCodec = VariantKind::Codec;
constexpr auto kField = VariantKind::Field;

TEST(Assess, FormatWithoutSpecIsUnvalidatedAndRefusesEverything) {
    auto features = rows({{"1.0", {OutputKind::Pixels}, kFormatVersion}});
    features.inferred.push_back({"tables[0].extra.mode", "label keywords", "d"});
    const Assurance a = assess(info_of("assess-no-spec"), features, {}, {});
    EXPECT_EQ(a.level, AssuranceLevel::Unvalidated);
    EXPECT_EQ(a.summary, "unvalidated: the assess-no-spec reader declares no validated variants, "
                         "so nothing says this file lies inside what it was tested on");
    EXPECT_EQ(a.reasons, std::vector<std::string>{"the assess-no-spec reader has no assurance "
                                                  "profile (no validated variant set)"});
    EXPECT_EQ(a.strict_refuses, (std::vector<OutputKind>{OutputKind::Metadata, OutputKind::Pixels,
                                                         OutputKind::Spectra, OutputKind::Traces,
                                                         OutputKind::Tables}));
    EXPECT_TRUE(a.strict_withholds.empty());
    ASSERT_EQ(a.variant.size(), 2u); // the row and the derivation row of the inferred note
    for (const VariantFeature& f : a.variant) {
        EXPECT_EQ(f.status, ValidationStatus::Unseen);
        EXPECT_EQ(f.corpus_files, 0u);
        EXPECT_EQ(f.sources, 0u);
    }
    ASSERT_EQ(a.inferred.size(), 1u);
    EXPECT_EQ(a.inferred[0].status, ValidationStatus::Unseen);
    EXPECT_EQ(a.fingerprint,
              "assess-no-spec|derivation=tables[].extra.mode by label keywords|format_version=1.0");
    EXPECT_EQ(a.reader_confidence, ReaderConfidence::Medium);
}

constexpr CorpusRow kValidatedRows[] = {
    {"1.0", 12, 3, 12, kFormatVersion},
    {"ZEN blue", 5, 7, 9, kWriter},
    {"ZEN blue 3.3", 2, 1, 2, kWriterVersion},
    {"ZEN blue 3.5", 4, 1, 4, kWriterVersion},
    {"ZEN blue 3.9", 0, 2, 4, kWriterVersion},
    {"ZEN black 2.1", 3, 1, 3, kWriterVersion},
    {"experiment.instrument.model", 2, 2, 2, kField},
};
constexpr FormatSpec kValidatedSpec{"assess-validated", kValidatedRows, nullptr, 0,
                                    ReaderConfidence::Low};

TEST(Assess, ValidatedRowsGiveTheLargestCountsEachFromItsOwnRow) {
    register_spec(kValidatedSpec);
    const Assurance a = assess(
        info_of("assess-validated"),
        rows({{"1.0", {OutputKind::Pixels}, kFormatVersion}, {"ZEN blue", {}, kWriter}}), {}, {});
    EXPECT_EQ(a.level, AssuranceLevel::Validated);
    EXPECT_TRUE(a.reasons.empty());
    EXPECT_EQ(a.summary, "validated: every variant feature of this file was read correctly in "
                         "development-corpus files confirmed by an independent reader (up to 12 "
                         "files from 7 sources)");
    ASSERT_EQ(a.variant.size(), 2u);
    EXPECT_EQ(a.variant[0].status, ValidationStatus::Validated);
    EXPECT_EQ(a.variant[0].corpus_files, 12u);
    EXPECT_EQ(a.variant[0].sources, 3u);
    EXPECT_EQ(a.variant[0].scope, std::vector<OutputKind>{OutputKind::Pixels});
    EXPECT_EQ(a.reader_confidence, ReaderConfidence::Low); // the FormatSpec's, not the descriptor's
    EXPECT_EQ(a.fingerprint, "assess-validated|format_version=1.0|writer=ZEN blue");
}

TEST(Assess, EachKindOfShortfallGivesItsReasonLevelAndRefusal) {
    register_spec(kValidatedSpec);
    struct Case {
        VariantRow row;
        AssuranceLevel level;
        std::vector<OutputKind> refuses;
        std::string reason;
    };
    const Case cases[] = {
        {{"ZEN blue 3.9", {}, kWriterVersion},
         AssuranceLevel::PartiallyValidated,
         {},
         "writer version ZEN blue 3.9: read in 4 development-corpus file(s), none confirmed by an "
         "independent reader"},
        {{"Velox", {}, kWriter},
         AssuranceLevel::PartiallyValidated,
         {},
         "writer Velox: not in the development corpus (descriptive; decoding does not depend on "
         "it)"},
        {{"ZEN blue 3.4", {OutputKind::Pixels}, kWriterVersion},
         AssuranceLevel::PartiallyValidated,
         {},
         "writer version ZEN blue 3.4: not in the development corpus, but between the validated "
         "versions ZEN blue 3.3 and ZEN blue 3.5"},
        // Only a lower validated neighbour: never seen.
        {{"ZEN blue 3.6", {OutputKind::Pixels}, kWriterVersion},
         AssuranceLevel::Unvalidated,
         {OutputKind::Pixels},
         "[pixels] writer version ZEN blue 3.6: never seen in a development-corpus file, so how it "
         "is decoded is unvalidated"},
        // Another prefix is no neighbour.
        {{"ZEN black 2.0", {OutputKind::Pixels}, kWriterVersion},
         AssuranceLevel::Unvalidated,
         {OutputKind::Pixels},
         "[pixels] writer version ZEN black 2.0: never seen in a development-corpus file, so how "
         "it is decoded is unvalidated"},
        {{"jpeg_xr", {OutputKind::Pixels, OutputKind::Traces}, kCodec},
         AssuranceLevel::Unvalidated,
         {OutputKind::Pixels, OutputKind::Traces},
         "[pixels,traces] codec jpeg_xr: never seen in a development-corpus file, so how it is "
         "decoded is unvalidated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.label);
        const Assurance a =
            assess(info_of("assess-validated"),
                   rows({{"1.0", {OutputKind::Pixels}, kFormatVersion}, c.row}), {}, {});
        EXPECT_EQ(a.level, c.level);
        EXPECT_EQ(a.strict_refuses, c.refuses);
        EXPECT_EQ(a.reasons, std::vector<std::string>{c.reason});
        if (c.level == AssuranceLevel::PartiallyValidated) {
            EXPECT_EQ(a.summary,
                      "partially validated: decoded along validated paths, but " + c.reason);
        }
    }
    const Assurance codec = assess(info_of("assess-validated"),
                                   rows({{"jpeg_xr", {OutputKind::Pixels}, kCodec}}), {}, {});
    EXPECT_EQ(codec.summary, "UNVALIDATED for pixels: codec jpeg_xr: never seen in a "
                             "development-corpus file, so how it is decoded is unvalidated; values "
                             "there may be wrong (--strict refuses them)");
    EXPECT_EQ(codec.variant[0].status, ValidationStatus::Unseen);
}

TEST(Assess, FieldRowsWithholdWithoutLoweringAValidatedFile) {
    register_spec(kValidatedSpec);
    const Assurance a = assess(info_of("assess-validated"),
                               rows({{"1.0", {}, kFormatVersion},
                                     {"images[].acquired_at", {}, kField},
                                     {"experiment.instrument.model", {}, kField}}),
                               {}, {});
    EXPECT_EQ(a.level, AssuranceLevel::Validated);
    EXPECT_EQ(withheld_fields(a), std::vector<std::string>{"images[].acquired_at"});
    EXPECT_EQ(a.strict_withholds[0].reason,
              "never compared with an independent reader on a development file of this format");
    EXPECT_EQ(a.reasons, std::vector<std::string>{
                             "images[].acquired_at: never compared with an independent reader on "
                             "a development file of this format; --strict withholds it"});
    EXPECT_EQ(a.fingerprint, "assess-validated|format_version=1.0"); // field rows left out

    const Assurance only_fields =
        assess(info_of("assess-validated"), rows({{"images[].acquired_at", {}, kField}}), {}, {});
    EXPECT_EQ(only_fields.level, AssuranceLevel::PartiallyValidated);
    EXPECT_EQ(only_fields.reasons.back(),
              "the reader's profile found no variant features to check");
    const Assurance nothing = assess(info_of("assess-validated"), {}, {}, {});
    EXPECT_EQ(nothing.level, AssuranceLevel::PartiallyValidated);
    EXPECT_EQ(nothing.summary, "partially validated: decoded along validated paths, but the "
                               "reader's profile found no variant features to check");
    EXPECT_EQ(nothing.fingerprint, "assess-validated");
}

TEST(Assess, PartsNotDecodedCalibrationsAndAssumedValues) {
    register_spec(kValidatedSpec);
    VariantFeatures f = rows({{"1.0", {}, kFormatVersion}});
    f.undecoded = {{"overlay block", {OutputKind::Tables, OutputKind::Pixels}, "d"},
                   {"thumbnail", {}, "d"}};
    f.calibrations = {{"gain table", CalibrationStatus::NotApplied, {OutputKind::Traces}, "d"},
                      {"dark frame", CalibrationStatus::Available, {OutputKind::Pixels}, "d"}};
    f.assumed = {{"a", "x"}, {"b", "y"}};
    const Assurance a = assess(info_of("assess-validated"), f, {}, {});
    EXPECT_EQ(a.level, AssuranceLevel::Unvalidated);
    EXPECT_EQ(a.strict_refuses, (std::vector<OutputKind>{OutputKind::Pixels, OutputKind::Traces,
                                                         OutputKind::Tables}));
    EXPECT_EQ(a.reasons,
              (std::vector<std::string>{
                  "[tables,pixels] overlay block: present but not decoded; these outputs may be "
                  "incomplete or wrong",
                  "thumbnail: present but not decoded (left out)",
                  "[traces] gain table: vendor calibration not applied; values differ from the "
                  "vendor software's",
                  "2 value(s) assumed rather than read: a, b"}));
    EXPECT_EQ(withheld_fields(a), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(a.strict_withholds[1].reason, "assumed rather than read: y");
    EXPECT_EQ(a.summary, "UNVALIDATED for pixels,traces,tables: overlay block: present but not "
                         "decoded; these outputs may be incomplete or wrong; values there may be "
                         "wrong (--strict refuses them)");
    EXPECT_EQ(a.undecoded.size(), 2u);
    EXPECT_EQ(a.calibrations.size(), 2u);
}

constexpr CorpusRow kDerivationRows[] = {
    {"1.0", 1, 1, 1, kFormatVersion},
    {"tables[].extra.reads[].mode by label keywords", 1, 1, 13, VariantKind::Derivation},
    {"tables[].extra.reads[].mode", 58, 21, 74, kField},
};
constexpr FormatSpec kDerivationSpec{"assess-derivation", kDerivationRows, nullptr, 0,
                                     ReaderConfidence::High};

TEST(Assess, InferredValuesTakeTheStatusOfTheirRule) {
    register_spec(kDerivationSpec);
    VariantFeatures f = rows({{"1.0", {}, kFormatVersion}});
    f.inferred = {{"tables[0].extra.reads[1].mode", "label keywords", "from the well label"},
                  {"tables[0].extra.reads[2].mode", "detector code", "code 7"}};
    const Assurance a = assess(info_of("assess-derivation"), f, {}, {});
    ASSERT_EQ(a.inferred.size(), 2u);
    EXPECT_EQ(a.inferred[0].status, ValidationStatus::Validated);
    EXPECT_EQ(a.inferred[1].status, ValidationStatus::Unseen);
    EXPECT_EQ(withheld_fields(a), std::vector<std::string>{"tables[0].extra.reads[2].mode"});
    EXPECT_EQ(a.strict_withholds[0].reason, "derived by a rule (detector code) that no "
                                            "independent reader has confirmed on a development "
                                            "file");
    EXPECT_EQ(a.level, AssuranceLevel::PartiallyValidated);
    EXPECT_EQ(a.reasons, std::vector<std::string>{
                             "tables[].extra.reads[].mode: derived by a rule (detector code) that "
                             "no independent reader has confirmed on a development file; --strict "
                             "withholds it"});
}

TEST(Assess, TableReadsModeAddsAFieldRowUnlessCalculated) {
    static constexpr CorpusRow kRows[] = {{"1.0", 1, 1, 1, kFormatVersion}};
    static constexpr FormatSpec kSpec{"assess-reads", kRows, nullptr, 0, ReaderConfidence::High};
    register_spec(kSpec);
    for (const auto& [reads, withheld] :
         std::vector<std::pair<const char*, bool>>{{R"([{"calculated":true,"mode":"abs"}])", false},
                                                   {R"([{"calculated":false,"mode":"abs"}])", true},
                                                   {R"([1,{"mode":"fl"}])", true},
                                                   {R"([{"calculated":true}])", false}}) {
        FileInfo info = info_of("assess-reads");
        TableInfo t;
        t.extra.emplace("reads", *json::parse(reads));
        info.tables = {t};
        const Assurance a = assess(info, rows({{"1.0", {}, kFormatVersion}}), {}, {});
        EXPECT_EQ(withheld_fields(a).size(), withheld ? 1u : 0u) << reads;
        if (withheld) {
            EXPECT_EQ(a.strict_withholds[0].field, "tables[].extra.reads[].mode");
        }
    }
}

TEST(Assess, WithheldValuesCarryBetweenInfoAndExperimentFields) {
    register_spec(kValidatedSpec);
    Experiment e;
    e.acquisition = Acquisition{};
    e.acquisition->started_at = "2024-01-01T00:00:00";
    e.instrument = ExperimentInstrument{};
    e.instrument->model = "X1";
    e.provenance["acquisition.started_at"] = Origin{EvidenceKind::Spec, "images[0].acquired_at"};
    e.provenance["instrument.model"] = Origin{EvidenceKind::Inferred, "images[0].instrument.model"};
    e.provenance["sample.name"] = Origin{EvidenceKind::Inferred, "folder/name"};
    VariantFeatures f = rows({{"1.0", {}, kFormatVersion}});
    f.assumed = {{"images[].acquired_at", "clock of the writer"}};
    const Assurance a = assess(info_of("assess-validated"), f, {}, e);
    // The instrument model was confirmed by the corpus, so its field row withholds nothing; the
    // acquired_at assumption reaches the experiment's start time through its origin.
    EXPECT_EQ(withheld_fields(a), (std::vector<std::string>{"images[].acquired_at",
                                                            "experiment.acquisition.started_at"}));
    EXPECT_EQ(a.strict_withholds[1].reason, "assumed rather than read: clock of the writer");

    static constexpr CorpusRow kRows[] = {{"1.0", 1, 1, 1, kFormatVersion}};
    static constexpr FormatSpec kSpec{"assess-carry", kRows, nullptr, 0, ReaderConfidence::High};
    register_spec(kSpec);
    const Assurance b = assess(info_of("assess-carry"), rows({{"1.0", {}, kFormatVersion}}), {}, e);
    // Started_at has a spec origin: no field row. The inferred model is withheld, and carried to
    // the image field it came from.
    EXPECT_EQ(withheld_fields(b), (std::vector<std::string>{"experiment.instrument.model",
                                                            "images[].instrument.model"}));
}

VariantFeatures summarise_codec(const FileInfo&) {
    VariantFeatures f;
    push_variant_feature(f, VariantKind::Codec, "zstd", {OutputKind::Metadata});
    push_variant_feature(f, VariantKind::FormatVersion, "1.0");
    return f;
}

TEST(Assess, SummariserRowsComeFirstAndDataSetRowsMergeIntoThem) {
    static constexpr CorpusRow kRows[] = {{"1.0", 1, 1, 1, kFormatVersion}};
    static constexpr FormatSpec kSpec{"assess-summariser", kRows, summarise_codec, 0,
                                      ReaderConfidence::High};
    register_spec(kSpec);
    const Assurance a = assess(info_of("assess-summariser"),
                               rows({{"zstd", {OutputKind::Pixels}, kCodec}}), {}, {});
    ASSERT_EQ(a.variant.size(), 2u);
    EXPECT_EQ(a.variant[0].value, "zstd");
    EXPECT_EQ(a.variant[0].scope,
              (std::vector<OutputKind>{OutputKind::Metadata, OutputKind::Pixels}));
    EXPECT_EQ(a.strict_refuses,
              (std::vector<OutputKind>{OutputKind::Metadata, OutputKind::Pixels}));
}

TEST(Assess, InferredFieldsCountsAndKeepsTwelveExamples) {
    ProvenanceMap p;
    for (int i = 0; i < 50; ++i)
        p[fmt::format("f{:02}", i)] = i % 5 < 2 ? EvidenceKind::Inferred : EvidenceKind::Spec;
    const InferredFields f = inferred_fields(p);
    EXPECT_EQ(f.count, 20u);
    EXPECT_EQ(f.of, 50u);
    ASSERT_EQ(f.examples.size(), 12u);
    EXPECT_EQ(f.examples[0], "f00");
    EXPECT_EQ(f.examples[2], "f05");
}

TEST(Assess, FingerprintSortsAndDropsRepeats) {
    const std::vector<VariantRow> r = {{"ZEN blue", {}, kWriter},
                                       {"1.0", {}, kFormatVersion},
                                       {"x", {}, kField},
                                       {"ZEN blue", {OutputKind::Pixels}, kWriter}};
    EXPECT_EQ(variant_fingerprint("czi", r), "czi|format_version=1.0|writer=ZEN blue");
}

TEST(Assess, VersionKeys) {
    auto k = parse_version("ZEN blue 3.6");
    ASSERT_TRUE(k);
    EXPECT_EQ(k->prefix, "zen blue");
    EXPECT_EQ(k->numbers, (std::vector<std::uint64_t>{3, 6}));
    k = parse_version("2.1.0-rc4");
    ASSERT_TRUE(k);
    EXPECT_EQ(k->prefix, "");
    EXPECT_EQ(k->numbers, (std::vector<std::uint64_t>{2, 1, 0}));
    k = parse_version("v12");
    ASSERT_TRUE(k);
    EXPECT_EQ(k->prefix, "v");
    k = parse_version("1.99999999999999999999999.4.5");
    ASSERT_TRUE(k); // the oversized piece is dropped but still counts as one of the three
    EXPECT_EQ(k->numbers, (std::vector<std::uint64_t>{1, 4}));
    EXPECT_FALSE(parse_version("no digits"));
}

} // namespace
} // namespace tarnwhistle::core::assurance
