#include "core/session/detect.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "core/registry.hpp"
#include "core/session/open.hpp"
#include "core/source/capped_read.hpp"
#include "core/source/mem_fs.hpp"
#include "core/source/mem_source.hpp"
#include "core/source/temp_dir_for_tests.hpp"

namespace tarnwhistle::core::session {
namespace {

using error::display_error;

// Bytes in memory that answer reads in chunks of at most `chunk` bytes.
class ChunkedSource final : public Source {
public:
    ChunkedSource(std::string name, std::vector<std::uint8_t> bytes, std::size_t chunk)
        : name_(std::move(name)), bytes_(std::move(bytes)), chunk_(chunk) {}
    std::string describe() const override { return "ChunkedSource"; }
    IoResult<std::uint64_t> len() const override { return bytes_.size(); }
    IoResult<std::size_t> read_at(std::uint64_t offset,
                                  std::span<std::uint8_t> buffer) const override {
        if (offset >= bytes_.size()) return 0;
        const std::size_t n = std::min({buffer.size(), chunk_, bytes_.size() - offset});
        std::memcpy(buffer.data(), bytes_.data() + offset, n);
        return n;
    }
    std::string name() const override { return name_; }

private:
    std::string name_;
    std::vector<std::uint8_t> bytes_;
    std::size_t chunk_;
};

// A file system of a few named files and directories, for the tests only.
class TestFs final : public Fs {
public:
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::set<std::string> dirs;
    std::size_t chunk = SIZE_MAX;
    bool fail_reads = false;

    std::string describe() const override { return "TestFs"; }
    IoResult<SourcePtr> open(const std::string& name) const override {
        auto it = files.find(name);
        if (it == files.end())
            return io_fail(IoError::with_message(IoErrorKind::NotFound, "absent"));
        if (fail_reads) return SourcePtr(std::make_shared<FailingSource>());
        return SourcePtr(std::make_shared<ChunkedSource>(name, it->second, chunk));
    }
    IoResult<FsMetadata> metadata(const std::string& name) const override {
        if (dirs.count(name)) return FsMetadata{std::nullopt, 0, true};
        auto it = files.find(name);
        if (it == files.end())
            return io_fail(IoError::with_message(IoErrorKind::NotFound, "absent"));
        return FsMetadata{std::nullopt, it->second.size(), false};
    }
    IoResult<std::vector<DirEntry>> read_dir(const std::string&) const override {
        return std::vector<DirEntry>{};
    }
    bool is_local() const override { return false; }

private:
    class FailingSource final : public Source {
    public:
        std::string describe() const override { return "FailingSource"; }
        IoResult<std::uint64_t> len() const override { return 10; }
        IoResult<std::size_t> read_at(std::uint64_t, std::span<std::uint8_t>) const override {
            return io_fail(IoError::with_message(IoErrorKind::Interrupted, "interrupted"));
        }
        std::string name() const override { return "failing"; }
    };
};

class StubDataset final : public Dataset {
public:
    Result<FileInfo> info() const override { return FileInfo{}; }
    Result<JsonValue> vendor() const override { return JsonValue{}; }
    ProvenanceMap provenance() const override { return {}; }
    Result<std::vector<LsEntry>> entries() const override { return std::vector<LsEntry>{}; }
    Result<Plane> read_plane(std::uint32_t, PlaneIndex) const override {
        return fail(error::usage_error("no images"));
    }
    Result<CheckReport> check() const override { return CheckReport{}; }
    Result<CheckReport> check_structure() const override { return CheckReport{}; }
    std::optional<Assurance> assurance() const override { return std::nullopt; }
};

// A format that answers a fixed confidence (or no match) and counts how often it is asked.
class StubFormat final : public Format {
public:
    StubFormat(std::string_view id, std::optional<DetectConfidence> answer)
        : id_(id), answer_(answer) {}

    mutable int asked = 0;
    mutable std::size_t head_seen = 0;
    std::optional<Error> open_error;
    const FormatSpec* spec_ = nullptr;

    FormatDescriptor info() const override { return FormatDescriptor{.id = std::string(id_)}; }
    std::optional<FormatMatch> sniff(std::span<const std::uint8_t> head,
                                     std::string_view) const override {
        ++asked;
        head_seen = head.size();
        if (!answer_) return std::nullopt;
        return FormatMatch{id_, *answer_, std::nullopt};
    }
    Result<DatasetPtr> open(const OpenRequest& request) const override {
        if (open_error) return fail(*open_error);
        TW_CHECK(source::open_input(request)); // reached through the request's own Fs
        return DatasetPtr(std::make_unique<StubDataset>());
    }
    const FormatSpec* spec() const override { return spec_; }

private:
    std::string_view id_;
    std::optional<DetectConfidence> answer_;
};

using Confidence = std::optional<DetectConfidence>;
constexpr Confidence kNone = std::nullopt;
constexpr Confidence kDefinite = DetectConfidence::Definite;
constexpr Confidence kLikely = DetectConfidence::Likely;
constexpr Confidence kExtension = DetectConfidence::ExtensionOnly;

struct Fixture {
    std::shared_ptr<TestFs> fs = std::make_shared<TestFs>();
    std::vector<std::shared_ptr<StubFormat>> stubs;
    std::vector<FormatPtr> formats;

    explicit Fixture(std::initializer_list<Confidence> answers) {
        static constexpr std::string_view kIds[] = {"first", "second", "third", "fourth"};
        std::size_t i = 0;
        for (Confidence answer : answers) {
            stubs.push_back(std::make_shared<StubFormat>(kIds[i++], answer));
            formats.push_back(stubs.back());
        }
        fs->files["sample.bin"] = std::vector<std::uint8_t>(100, 0x42);
    }
    OpenRequest request(std::string path = "sample.bin") const { return {std::move(path), fs}; }
};

TEST(Detect, StrongestMatchWinsAndATieKeepsTheEarlierFormat) {
    struct Case {
        std::initializer_list<Confidence> answers;
        std::string_view chosen;
        DetectConfidence confidence;
    };
    const Case cases[] = {
        {{kLikely, kLikely}, "first", DetectConfidence::Likely},
        {{kExtension, kLikely}, "second", DetectConfidence::Likely},
        {{kNone, kExtension, kExtension}, "second", DetectConfidence::ExtensionOnly},
        {{kLikely, kExtension, kNone}, "first", DetectConfidence::Likely},
        {{kExtension, kLikely, kDefinite}, "third", DetectConfidence::Definite},
    };
    for (const auto& c : cases) {
        Fixture f(c.answers);
        auto detected = detect(f.formats, f.request());
        ASSERT_TRUE(detected.has_value()) << display_error(detected.error());
        EXPECT_EQ(detected->match.format, c.chosen);
        EXPECT_EQ(detected->match.confidence, c.confidence);
        EXPECT_EQ(detected->format->info().id, c.chosen);
    }
}

TEST(Detect, DefiniteMatchEndsTheSearch) {
    Fixture f({kLikely, kDefinite, kDefinite, kLikely});
    auto detected = detect(f.formats, f.request());
    ASSERT_TRUE(detected.has_value());
    EXPECT_EQ(detected->match.format, "second");
    EXPECT_EQ(f.stubs[0]->asked, 1);
    EXPECT_EQ(f.stubs[1]->asked, 1);
    EXPECT_EQ(f.stubs[2]->asked, 0);
    EXPECT_EQ(f.stubs[3]->asked, 0);
}

TEST(Detect, NoMatchIsAnUnknownFormat) {
    Fixture f({kNone, kNone});
    auto detected = detect(f.formats, f.request());
    ASSERT_FALSE(detected.has_value());
    EXPECT_EQ(display_error(detected.error()), "unrecognized file format: sample.bin");
}

TEST(Detect, EmptyFileIsRefusedBeforeAnyFormatIsAsked) {
    Fixture f({kDefinite});
    f.fs->files["empty.czi"] = {};
    auto detected = detect(f.formats, f.request("empty.czi"));
    ASSERT_FALSE(detected.has_value());
    EXPECT_EQ(display_error(detected.error()), "input: corrupt file: the file is empty (0 bytes)");
    const auto* corrupt = detected.error().as<CorruptError>();
    ASSERT_NE(corrupt, nullptr);
    EXPECT_EQ(corrupt->offset, std::optional<std::uint64_t>(0));
    EXPECT_EQ(f.stubs[0]->asked, 0);
}

TEST(Detect, AppleDoubleAndAppleSingleAreUnknownFormats) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool refused;
    };
    const Case cases[] = {
        {{0x00, 0x05, 0x16, 0x07}, true},
        {{0x00, 0x05, 0x16, 0x00, 0x00, 0x02}, true},
        {{0x00, 0x05, 0x16}, false}, // fewer than 4 bytes
        {{0x00, 0x05, 0x16, 0x01}, false},
    };
    for (const auto& c : cases) {
        Fixture f({kExtension});
        f.fs->files["._x.czi"] = c.bytes;
        auto detected = detect(f.formats, f.request("._x.czi"));
        EXPECT_EQ(detected.has_value(), !c.refused);
        if (c.refused) {
            EXPECT_EQ(display_error(detected.error()), "unrecognized file format: ._x.czi");
            EXPECT_EQ(f.stubs[0]->asked, 0);
        }
    }
}

TEST(Detect, HeadIsAtMost64KiBAndShortReadsAreJoined) {
    struct Case {
        std::size_t size;
        std::size_t chunk;
        std::size_t head;
    };
    const Case cases[] = {
        {100000, SIZE_MAX, 65536},
        {100000, 4093, 65536},
        {10, 3, 10},
        {65536, 65536, 65536},
    };
    for (const auto& c : cases) {
        Fixture f({kLikely});
        f.fs->chunk = c.chunk;
        f.fs->files["big.bin"] = std::vector<std::uint8_t>(c.size, 7);
        auto detected = detect(f.formats, f.request("big.bin"));
        ASSERT_TRUE(detected.has_value());
        EXPECT_EQ(f.stubs[0]->head_seen, c.head) << c.size << " in chunks of " << c.chunk;
    }
}

TEST(Detect, DirectoryGetsAnEmptyHeadAndIsNotRefusedAsEmpty) {
    Fixture f({kLikely});
    f.fs->dirs.insert("run.d");
    auto detected = detect(f.formats, f.request("run.d"));
    ASSERT_TRUE(detected.has_value());
    EXPECT_EQ(f.stubs[0]->head_seen, 0u);
}

TEST(Detect, InputFailuresAreIoErrorsNamingTheRequest) {
    Fixture f({kDefinite});
    auto missing = detect(f.formats, f.request("nowhere.bin"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(display_error(missing.error()), "I/O error on nowhere.bin: absent");

    f.fs->fail_reads = true; // an interrupted read is not retried
    auto unreadable = detect(f.formats, f.request());
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(display_error(unreadable.error()), "I/O error on sample.bin: interrupted");
    EXPECT_EQ(f.stubs[0]->asked, 0);
}

constexpr std::string_view kHint =
    "The file's first bytes do not look like this format, only its extension does: it may be "
    "another kind of file with the same extension, or damaged from the start. `tarnwhistle info "
    "--view format FILE` shows what was detected.";

TEST(Reword, ExtensionOnlyFailuresCarryTheNote) {
    auto corrupt = reword_extension_only(error::corrupt_error("czi", "bad segment", 512),
                                         DetectConfidence::ExtensionOnly);
    EXPECT_EQ(display_error(corrupt),
              "czi: corrupt file: bad segment (only the file extension matched this format)");
    ASSERT_NE(corrupt.as<CorruptError>(), nullptr);
    EXPECT_EQ(corrupt.as<CorruptError>()->offset, std::optional<std::uint64_t>(512));

    auto without_hint = reword_extension_only(UnsupportedError{"zstd tiles", std::nullopt, "tiff"},
                                              DetectConfidence::ExtensionOnly);
    EXPECT_EQ(
        display_error(without_hint),
        "tiff: unsupported feature: zstd tiles (only the file extension matched this format)");
    EXPECT_EQ(without_hint.as<UnsupportedError>()->hint, std::optional<std::string>(kHint));

    auto with_hint =
        reword_extension_only(error::unsupported_error("zstd tiles", "Convert it first.", "tiff"),
                              DetectConfidence::ExtensionOnly);
    EXPECT_EQ(with_hint.as<UnsupportedError>()->hint,
              std::optional<std::string>(std::string(kHint) + " Convert it first."));
}

TEST(Reword, OtherConfidencesAndKindsPassUnchanged) {
    for (auto confidence : {DetectConfidence::Definite, DetectConfidence::Likely}) {
        auto e = reword_extension_only(error::corrupt_error("czi", "bad segment"), confidence);
        EXPECT_EQ(display_error(e), "czi: corrupt file: bad segment");
        auto u = reword_extension_only(UnsupportedError{"x", std::nullopt, "tiff"}, confidence);
        EXPECT_FALSE(u.as<UnsupportedError>()->hint.has_value());
    }
    auto io = reword_extension_only(
        error::io_error("a.czi", IoError::with_message(IoErrorKind::Other, "gone")),
        DetectConfidence::ExtensionOnly);
    EXPECT_EQ(display_error(io), "I/O error on a.czi: gone");
    auto usage =
        reword_extension_only(error::usage_error("table 3"), DetectConfidence::ExtensionOnly);
    EXPECT_EQ(display_error(usage), "usage error: table 3");
}

FormatRegistry registry_of(const Fixture& f) {
    FormatRegistry registry(false);
    for (const auto& format : f.formats)
        registry = std::move(registry).with_format(format);
    return registry;
}

TEST(Open, OpensWithTheChosenFormatAndKeepsItsMatch) {
    Fixture f({kExtension, kLikely});
    auto opened = open(registry_of(f), f.request());
    ASSERT_TRUE(opened.has_value()) << display_error(opened.error());
    ASSERT_NE(opened->dataset, nullptr);
    EXPECT_EQ(opened->match.format, "second");
    EXPECT_EQ(opened->match.confidence, DetectConfidence::Likely);
}

TEST(Open, FailureAfterAnExtensionOnlyMatchIsReworded) {
    Fixture f({kExtension});
    f.stubs[0]->open_error = error::corrupt_error("first", "no header");
    auto opened = open(registry_of(f), f.request());
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(display_error(opened.error()),
              "first: corrupt file: no header (only the file extension matched this format)");

    Fixture g({kLikely});
    g.stubs[0]->open_error = error::corrupt_error("first", "no header");
    auto plain = open(registry_of(g), g.request());
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(display_error(plain.error()), "first: corrupt file: no header");
}

TEST(Open, DetectionErrorsComeFirst) {
    Fixture f({kDefinite});
    f.fs->files["empty.bin"] = {};
    auto opened = open(registry_of(f), f.request("empty.bin"));
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(display_error(opened.error()), "input: corrupt file: the file is empty (0 bytes)");
}

TEST(Open, InputGivenAsBytesGoesThroughTheSameChecks) {
    Fixture f({kLikely});
    auto empty =
        source::single_file_request("empty.bin", MemSource::from_bytes("empty.bin", Bytes{}));
    auto refused = open(registry_of(f), empty);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(display_error(refused.error()), "input: corrupt file: the file is empty (0 bytes)");

    auto bytes = Bytes::copy_of(std::vector<std::uint8_t>{1, 2, 3});
    ASSERT_TRUE(bytes.has_value());
    auto request =
        source::single_file_request("x.bin", MemSource::from_bytes("x.bin", std::move(*bytes)));
    auto opened = open(registry_of(f), request);
    ASSERT_TRUE(opened.has_value()) << display_error(opened.error());
    EXPECT_EQ(f.stubs[0]->head_seen, 3u);
}

TEST(OpenPath, LocalPathsAreDetectedAndOpenedThroughLocalFs) {
    testing::TempDir dir;
    const std::string file = dir.write("run.bin", "abcdef");
    Fixture f({kNone, kDefinite});
    auto opened = open_path(registry_of(f), file);
    ASSERT_TRUE(opened.has_value()) << display_error(opened.error());
    EXPECT_EQ(opened->match.format, "second");
    EXPECT_EQ(f.stubs[1]->head_seen, 6u);

    auto detected_dir = detect_path(f.formats, dir.path());
    ASSERT_TRUE(detected_dir.has_value());
    EXPECT_EQ(f.stubs[1]->head_seen, 0u);

    const std::string empty = dir.write("empty.bin", "");
    auto refused = open_path(registry_of(f), empty);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(display_error(refused.error()), "input: corrupt file: the file is empty (0 bytes)");

    auto missing = open_path(registry_of(f), dir / "absent.bin");
    ASSERT_FALSE(missing.has_value());
    const auto* io = missing.error().as<IoFailure>();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->path, dir / "absent.bin");
    EXPECT_TRUE(io->source.is_not_found());
}

} // namespace
} // namespace tarnwhistle::core::session
