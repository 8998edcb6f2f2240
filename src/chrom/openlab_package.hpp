#pragma once
// OpenLab CDS injection containers (.dx): the injection manifest, the ChemStation-format part of
// every listed signal, and the files of a result-set folder (.rslt) around them.
//
//   A .dx is a ZIP archive holding "injection.acmd" (XML, root ACMD: InjectionInfo with the
//   injection facts and Signals/Signal entries naming each part by its TraceId) and one member
//   per signal named {TraceId}.ch (detector signal), .it (instrument curve) or .uv (spectra).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "chrom/chemstation_body.hpp"
#include "chrom/chemstation_dataset.hpp"
#include "chrom/chemstation_header.hpp"
#include "core/format.hpp"
#include "core/result.hpp"
#include "core/source/fs.hpp"
#include "core/xml/document.hpp"

namespace tarnwhistle::core::zip {
class ZipArchive;
}

namespace tarnwhistle::chrom {

enum class Integrable : std::uint8_t { Unknown, True, False };

struct ManifestSignal {
    std::string trace_id{};
    std::string encoding{}; // e.g. "Agilent/Signal179"; empty when absent
    std::string channel_name{};
    std::optional<std::string> device_name{};
    std::optional<std::uint32_t> device_number{};
    std::optional<std::string> description{};
    std::optional<double> time_start{}, time_end{}, minimum{}, maximum{}, slope{};
    std::optional<std::uint64_t> number_of_values{}, number_of_records{};
    std::optional<std::string> units{};
    Integrable is_integrable = Integrable::Unknown;
};

struct InjectionManifest {
    std::optional<std::string> version{}, location{}, injection_source{};
    std::optional<double> injection_volume{};
    std::optional<std::string> injection_volume_units{};
    std::optional<std::uint32_t> sequence_line{}, replicate{};
    std::optional<std::string> sample_name{}, run_operator{}, barcode{}, run_date_time{},
        acquisition_method{};
    std::vector<ManifestSignal> signals{};
};

enum class PartKind : std::uint8_t { Signal, Curve, Spectra, Unknown };

struct PartMissing {};
struct PartNotDecoded {};
struct PartSpectra {
    std::size_t index = 0; // into the injection's spectra data sets
};
using PartContent =
    std::variant<DecodedBody, InstrumentCurve, PartSpectra, PartMissing, PartNotDecoded>;

struct SignalPart {
    ManifestSignal signal{};
    std::optional<ChemStationHeader> header{};
    std::optional<std::string> member{};
    std::uint64_t member_size = 0;
    PartContent content{PartMissing{}};
};

struct InjectionParts {
    std::vector<SignalPart> parts{};
    std::vector<std::shared_ptr<const ChemStationDataset>> spectra{};
    std::vector<std::string> notes{};
};

// All signal members of one container decoded together: more than this is refused.
inline constexpr std::uint64_t kMaxDecodedPartBytes = std::uint64_t{2} << 30;

// The name of a ZIP head's first member with ASCII letters lower-cased; none without one.
std::optional<std::string> zip_first_member_lower(std::span<const std::uint8_t> head);
// Whether that first member is one an OpenLab package starts with: the manifest, the result
// document, or a part named by its 36-character identifier (.ch, .it, .uv, .uvd).
bool is_openlab_first_member(std::span<const std::uint8_t> head);

namespace openlab_dataset {

// The XML parse shared by the OpenLab documents: texts above 64 MiB, document type declarations
// and more than 5,000,000 nodes are refused; the failure text is returned.
tl::expected<core::xml::Document, std::string> parse_xml(std::string_view text);
// The first element named `name` in document order in the subtree of `element`, itself included.
std::optional<core::xml::Node> first_element(core::xml::Node element, std::string_view name);
// The trimmed, non-empty text of the first element named `name` in the subtree of `element`
// (itself included), when that element's first child node is text.
std::optional<std::string> child_text(core::xml::Node element, std::string_view name);
std::optional<double> child_f64(core::xml::Node element, std::string_view name);
std::optional<std::uint32_t> child_u32(core::xml::Node element, std::string_view name);

// The manifest of "injection.acmd", or the failure message (after the member name).
tl::expected<InjectionManifest, std::string> parse_manifest(std::string_view text);

// The kind a manifest encoding names: by the start of its last "/"-separated segment.
PartKind part_kind(std::string_view encoding);

// Finds, reads and decodes the member of every listed signal. Each member is read and decoded
// once, however many signals name it; the bytes decoded for one container are capped. A member
// the archive cannot deliver is the archive's error; everything else is a note.
[[nodiscard]] core::Result<InjectionParts>
build_parts(const InjectionManifest& manifest, const core::zip::ZipArchive& archive,
            std::uint64_t decoded_cap = kMaxDecodedPartBytes);

// Whether a head and a name are an OpenLab CDS package (a .dx or .rx ZIP, or a result-set folder
// holding .dx files, which is recognised to be refused). Never fails; reads only the name's
// metadata and, for a folder, its listing.
std::optional<core::FormatMatch> detect(std::span<const std::uint8_t> head,
                                        const core::OpenRequest& request);

// The names of the .dx files of a folder, sorted by their bytes; empty when it cannot be listed.
std::vector<std::string> list_injection_files(const core::Fs& fs, const std::string& folder);
// The file beside `path` with the same stem and the given two-letter extension: the direct
// guess first, then the folder's listing ignoring ASCII case.
std::optional<std::string> find_sibling(const core::Fs& fs, const std::string& path,
                                        std::string_view extension);
// The refusal of a result-set folder, whose hint names its injections and the batch command.
core::Error result_set_refusal(const core::Fs& fs, const std::string& folder);
// The text as one POSIX shell word inside single quotes (quotes inside it closed and escaped).
std::string single_quoted_body(std::string_view text);

} // namespace openlab_dataset

} // namespace tarnwhistle::chrom
