// The `abf` format: recognition by the "ABF " / "ABF2" signature, opening, and the static record
// the assurance assessment reads.

#include <array>

#include "abf/dataset.hpp"
#include "core/source/paths.hpp"

namespace tarnwhistle::abf::dataset {

using core::VariantKind;

namespace {

constexpr std::array<core::CorpusRow, 34> kCorpusRows{{
    {"episodic", 64, 15, 64, VariantKind::Acquisition},
    {"event-fixed-length", 2, 1, 2, VariantKind::Acquisition},
    {"event-variable-length", 2, 2, 2, VariantKind::Acquisition},
    {"gap-free", 17, 8, 17, VariantKind::Acquisition},
    {"experiment.acquisition.started_at", 34, 10, 84, VariantKind::Field},
    {"1.30", 3, 2, 3, VariantKind::FormatVersion},
    {"1.65", 1, 1, 1, VariantKind::FormatVersion},
    {"1.83", 10, 3, 10, VariantKind::FormatVersion},
    {"1.84", 7, 5, 7, VariantKind::FormatVersion},
    {"2.0.0.0", 17, 6, 17, VariantKind::FormatVersion},
    {"2.3.0.0", 4, 3, 4, VariantKind::FormatVersion},
    {"2.4.0.0", 2, 1, 2, VariantKind::FormatVersion},
    {"2.5.0.0", 2, 2, 2, VariantKind::FormatVersion},
    {"2.6.0.0", 26, 7, 26, VariantKind::FormatVersion},
    {"2.9.0.0", 13, 7, 13, VariantKind::FormatVersion},
    {"abf1", 21, 7, 21, VariantKind::Layout},
    {"abf2", 64, 19, 64, VariantKind::Layout},
    {"command waveform (epoch table)", 49, 13, 49, VariantKind::Record},
    {"float32", 12, 8, 12, VariantKind::SampleLayout},
    {"int16", 73, 18, 73, VariantKind::SampleLayout},
    {"AXENGN", 3, 1, 3, VariantKind::Writer},
    {"AxoScope", 2, 1, 2, VariantKind::Writer},
    {"Clampex", 72, 21, 72, VariantKind::Writer},
    {"Clampfit", 2, 1, 2, VariantKind::Writer},
    {"FETCHEX", 2, 2, 2, VariantKind::Writer},
    {"clampex", 3, 1, 3, VariantKind::Writer},
    {"AxoScope 10", 1, 1, 1, VariantKind::WriterVersion},
    {"AxoScope 9", 1, 1, 1, VariantKind::WriterVersion},
    {"Clampex 10", 53, 16, 53, VariantKind::WriterVersion},
    {"Clampex 11", 11, 4, 11, VariantKind::WriterVersion},
    {"Clampex 9", 8, 3, 8, VariantKind::WriterVersion},
    {"Clampfit 10", 2, 1, 2, VariantKind::WriterVersion},
    {"clampex 10", 2, 1, 2, VariantKind::WriterVersion},
    {"clampex 9", 1, 1, 1, VariantKind::WriterVersion},
}};

constexpr core::FormatSpec kSpec{"abf", kCorpusRows, &summarise, 2, core::ReaderConfidence::High};

class AbfFormat final : public core::Format {
public:
    core::FormatDescriptor info() const override { return descriptor(); }

    std::optional<core::FormatMatch> sniff(std::span<const std::uint8_t> head,
                                           std::string_view name) const override {
        if (head.size() >= 4 && head[0] == 'A' && head[1] == 'B' && head[2] == 'F' &&
            (head[3] == ' ' || head[3] == '2')) {
            return core::FormatMatch{"abf", core::DetectConfidence::Definite, std::nullopt};
        }
        if (head.size() < 4 && core::source::has_extension(name, {"abf"})) {
            return core::FormatMatch{"abf", core::DetectConfidence::ExtensionOnly,
                                     "ABF extension but no `ABF ` or `ABF2` signature at byte 0"};
        }
        return std::nullopt;
    }

    core::Result<core::DatasetPtr> open(const core::OpenRequest& request) const override {
        TW_TRY(parsed, file::parse_abf(request));
        return core::DatasetPtr(std::make_unique<AbfDataset>(std::move(parsed), request));
    }

    const core::FormatSpec* spec() const override { return &kSpec; }
};

} // namespace

core::FormatPtr abf_format() {
    return std::make_shared<AbfFormat>();
}

} // namespace tarnwhistle::abf::dataset
