// The `bruker-nmr` format: TopSpin experiment directories, recognised through the file system
// around the input (never by head bytes).
#include "nmr/bruker_dataset.hpp"
#include "nmr/summaries.hpp"

namespace tarnwhistle::nmr::bruker {
namespace {

using core::VariantKind;
constexpr core::CorpusRow kRows[] = {
    {"2D", 13, 11, 14, VariantKind::Acquisition},
    {"AQ_mod 1", 4, 4, 4, VariantKind::Acquisition},
    {"AQ_mod 3", 60, 35, 61, VariantKind::Acquisition},
    {"encoding Echo-Antiecho", 4, 4, 5, VariantKind::Acquisition},
    {"encoding QF", 2, 2, 2, VariantKind::Acquisition},
    {"encoding States-TPPI", 4, 4, 4, VariantKind::Acquisition},
    {"encoding undefined", 3, 2, 3, VariantKind::Acquisition},
    {"non-uniform sampling", 3, 3, 3, VariantKind::Acquisition},
    {"experiment.acquisition.started_at", 11, 6, 65, VariantKind::Field},
    {"experiment.instrument.model", 0, 0, 19, VariantKind::Field},
    {"fid", 51, 29, 51, VariantKind::Layout},
    {"ser", 13, 11, 14, VariantKind::Layout},
    {"group delay from DSPFVS/DECIM table", 7, 5, 7, VariantKind::Record},
    {"group delay from GRPDLY", 57, 33, 58, VariantKind::Record},
    {"processed_spectrum", 57, 34, 58, VariantKind::Record},
    {"time_domain", 64, 37, 65, VariantKind::Record},
    {"big-endian", 7, 5, 7, VariantKind::SampleLayout},
    {"float64", 11, 7, 11, VariantKind::SampleLayout},
    {"int32", 64, 37, 65, VariantKind::SampleLayout},
    {"little-endian", 61, 36, 62, VariantKind::SampleLayout},
    {"TopSpin", 61, 36, 62, VariantKind::Writer},
    {"XWIN-NMR", 3, 1, 3, VariantKind::Writer},
    {"TopSpin 1", 2, 2, 2, VariantKind::WriterVersion},
    {"TopSpin 2", 9, 3, 9, VariantKind::WriterVersion},
    {"TopSpin 3", 35, 22, 36, VariantKind::WriterVersion},
    {"TopSpin 4", 15, 10, 15, VariantKind::WriterVersion},
    {"XWIN-NMR 3", 3, 1, 3, VariantKind::WriterVersion},
};
constexpr core::FormatSpec kSpec{kFormatId, kRows, &summaries::summarize_bruker, 2,
                                 core::ReaderConfidence::High};

class BrukerNmrFormat final : public core::Format {
public:
    core::FormatDescriptor info() const override { return bruker_descriptor(); }

    // An experiment is a directory: neither head bytes nor a name alone can show one, and a sniff
    // must not look at the disk around a name that may not be a local path at all.
    std::optional<core::FormatMatch> sniff(std::span<const std::uint8_t>,
                                           std::string_view) const override {
        return std::nullopt;
    }

    std::optional<core::FormatMatch> detect(std::span<const std::uint8_t>,
                                            const core::OpenRequest& request) const override {
        const core::Fs& fs = *request.fs;
        if (resolve_experiment(fs, request.path))
            return core::FormatMatch{kFormatId, core::DetectConfidence::Definite, std::nullopt};
        const auto meta = fs.metadata(request.path);
        if (!meta || !meta->is_dir) return std::nullopt;
        const auto found = list_experiments(fs, request.path);
        if (found.empty()) return std::nullopt;
        return core::FormatMatch{kFormatId, core::DetectConfidence::Likely,
                                 "directory holds " + std::to_string(found.size()) +
                                     " Bruker experiment directories; open one of them (e.g. " +
                                     found.front().second + ")"};
    }

    core::Result<core::DatasetPtr> open(const core::OpenRequest& request) const override {
        TW_TRY(experiment, open_experiment(request));
        return core::DatasetPtr(std::make_unique<BrukerDataset>(std::move(experiment)));
    }

    const core::FormatSpec* spec() const override { return &kSpec; }
};

} // namespace

core::FormatDescriptor bruker_descriptor() {
    core::FormatDescriptor f;
    f.id = std::string(kFormatId);
    f.name = "Bruker TopSpin NMR";
    f.vendor = "Bruker";
    f.family = "nmr";
    f.can_read = true;
    f.can_write = false;
    f.confidence = core::ReaderConfidence::High;
    f.known_gaps = {
        "Input is an experiment directory (or its acqus/fid/ser, or a pdata/<n> directory), not "
        "a single file",
        "Processed data: 1D, 2D and 3D components are read; 4D+ processing is not decoded",
        "Time-domain values are scaled by 2^NC by analogy with nmrglue's NC_proc rule "
        "(inferred); the digital-filter group delay is reported, and removed only when the FID "
        "is processed (`analyze nmr-peaks`, `trace --process`; 1-D rows only)",
        "Non-uniformly sampled ser files are returned as acquired rows; nuslist indices are "
        "available as a table; NUS reconstruction is out of scope",
        "DTYPA/DTYPP values other than 0 (int32) and 2 (float64) are not decoded",
    };
    return f;
}

core::FormatPtr bruker_nmr_format() {
    return std::make_shared<const BrukerNmrFormat>();
}

} // namespace tarnwhistle::nmr::bruker
