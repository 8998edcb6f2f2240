#include "tiff/format.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/source/paths.hpp"
#include "tiff/dataset_info.hpp"
#include "tiff/dataset_ome.hpp"
#include "tiff/ndpi_set.hpp"
#include "tiff/ome_companion.hpp"
#include "tiff/ome_parse.hpp"
#include "tiff/tiff_dataset.hpp"

namespace tarnwhistle::tiff::lib {
namespace {

using core::DetectConfidence;
using core::FormatMatch;

constexpr std::string_view kNdMarker = "\"NDInfoFile\"";
constexpr std::string_view kNdpiSetMarker = "[NanoZoomer Digital Pathology Image Set]";
constexpr std::size_t kOpenHeadBytes = 64;
constexpr std::size_t kCompanionTextBytes = 4096;

std::span<const std::uint8_t> skip_bom(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return bytes.subspan(3);
    return bytes;
}

std::span<const std::uint8_t> skip_white(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size() && (bytes[i] == 0x09 || bytes[i] == 0x0A || bytes[i] == 0x0C ||
                                bytes[i] == 0x0D || bytes[i] == 0x20))
        ++i;
    return bytes.subspan(i);
}

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view text) {
    return bytes.size() >= text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

bool is_ndpi_set_head(std::span<const std::uint8_t> head) {
    return starts_with(skip_white(skip_bom(head)), kNdpiSetMarker);
}

bool contains(std::span<const std::uint8_t> bytes, std::string_view text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// Leading byte-order marks and white space (ASCII, NEL, NBSP and the U+2000 block) dropped, the
// text must open an element and name an OME root somewhere in its first 4 KiB.
bool looks_like_ome_xml(std::span<const std::uint8_t> head) {
    auto text = head.first(std::min(head.size(), kCompanionTextBytes));
    while (true) {
        if (starts_with(text, "\xEF\xBB\xBF") || starts_with(text, "\xE2\x80\x80") ||
            starts_with(text, "\xE3\x80\x80")) {
            text = text.subspan(3);
        } else if (starts_with(text, "\xC2\x85") || starts_with(text, "\xC2\xA0")) {
            text = text.subspan(2);
        } else if (!text.empty() && (text[0] == 0x20 || (text[0] >= 0x09 && text[0] <= 0x0D))) {
            text = text.subspan(1);
        } else {
            break;
        }
    }
    if (text.empty() || text[0] != '<') return false;
    return contains(text, "<OME ") || contains(text, "<OME>") || contains(text, ":OME ");
}

bool starts_nd_series(const core::Fs& fs, const std::string& path) {
    auto source = fs.open(path);
    if (!source) return false;
    std::array<std::uint8_t, 16> head{};
    auto got = (*source)->read_at(0, head);
    if (!got) return false;
    auto text = skip_bom(std::span<const std::uint8_t>(head.data(), *got));
    return starts_with(text, kNdMarker);
}

// A companion OME-XML file opened by the user: the document names the TIFF files of the set.
core::Result<void> open_companion(TiffRecord& record) {
    TW_TRY(text, ome::resolve_metadata_file(*record.fs, record.path));
    auto doc = ome::parse_ome_xml(text);
    if (!doc)
        return core::fail(
            core::error::corrupt_error("tiff", "companion file is not an OME-XML document"));
    MemberFile self;
    self.uuid = doc->uuid;
    self.path = record.path;
    self.name = files::file_name(record.path);
    self.metadata_only = true;
    record.files.push_back(std::move(self));
    record.flavour = TiffFlavour::OmeCompanion;
    record.ome_xml = OmeXmlSource{std::move(text), 0, std::nullopt};
    TW_CHECK(dataset::check_renamed(record, *doc, false, 0));
    dataset::build_vendor_tree(record, nullptr);
    return {};
}

class TiffFormat final : public core::Format {
public:
    core::FormatDescriptor info() const override { return format_info(); }
    std::optional<FormatMatch> sniff(std::span<const std::uint8_t> head,
                                     std::string_view name) const override {
        return tiff::lib::detect(head, name);
    }
    core::Result<core::DatasetPtr> open(const core::OpenRequest& request) const override {
        return tiff::lib::open(request);
    }
    const core::FormatSpec* spec() const override { return &format_spec(); }
};

} // namespace

bool is_tiff_signature(std::span<const std::uint8_t> head) {
    if (head.size() < 4) return false;
    if (head[0] == 'I' && head[1] == 'I') return (head[2] == 42 || head[2] == 43) && head[3] == 0;
    if (head[0] == 'M' && head[1] == 'M') return head[2] == 0 && (head[3] == 42 || head[3] == 43);
    return false;
}

bool is_companion_ome(std::string_view name) {
    std::string last = core::source::file_name(name);
    constexpr std::string_view kSuffix = ".companion.ome";
    if (last.size() < kSuffix.size()) return false;
    std::string tail = last.substr(last.size() - kSuffix.size());
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return tail == kSuffix;
}

std::optional<FormatMatch> detect(std::span<const std::uint8_t> head, std::string_view name) {
    if (is_tiff_signature(head)) return FormatMatch{"tiff", DetectConfidence::Definite, {}};
    if (core::source::has_extension(name, {"nd"})) {
        auto text = skip_bom(head);
        if (text.size() >= kNdMarker.size() && starts_with(text, kNdMarker))
            return FormatMatch{"tiff", DetectConfidence::Definite,
                               "MetaMorph .nd series file (the TIFF/STK files it names are read "
                               "as one data set)"};
    }
    if (is_ndpi_set_head(head))
        return FormatMatch{"tiff", DetectConfidence::Definite,
                           "Hamamatsu NDPI set (the NDPI files it lists are read as the channels "
                           "of one image)"};
    if ((is_companion_ome(name) || core::source::has_extension(name, {"ome", "xml"})) &&
        looks_like_ome_xml(head))
        return FormatMatch{"tiff", DetectConfidence::Definite,
                           "OME-XML companion file of a multi-file OME-TIFF set"};
    return std::nullopt;
}

core::Result<std::unique_ptr<TiffRecord>> open_dataset(const core::OpenRequest& request) {
    const core::Fs& fs = *request.fs;
    bool companion = is_companion_ome(request.path);
    bool tiff = false;
    if (!companion) {
        auto source = fs.open(request.path);
        if (!source) return core::fail(core::error::io_error(request.path, source.error()));
        std::array<std::uint8_t, 4> head{};
        auto got = (*source)->read_at(0, head);
        if (!got) return core::fail(core::error::io_error(request.path, got.error()));
        tiff = *got == head.size() && is_tiff_signature(head);
    }
    auto meta = fs.metadata(request.path);
    if (!meta) return core::fail(core::error::io_error(request.path, meta.error()));
    auto record = std::make_unique<TiffRecord>();
    record->path = request.path;
    record->fs = request.fs;
    record->size_bytes = meta->len;
    if (core::source::has_extension(request.path, {"nd"}) && starts_nd_series(fs, request.path))
        return core::fail(core::error::unsupported_error(
            "MetaMorph .nd series files", "Open the TIFF/STK files the series names one by one.",
            "tiff"));
    if (!tiff) {
        TW_CHECK(open_companion(*record));
        return record;
    }
    TW_CHECK(dataset::open_tiff_dataset(*record));
    return record;
}

core::Result<core::DatasetPtr> open(const core::OpenRequest& request) {
    std::array<std::uint8_t, kOpenHeadBytes> head{};
    std::size_t got = 0;
    if (auto source = request.fs->open(request.path)) {
        if (auto n = (*source)->read_at(0, head)) got = *n;
    }
    if (is_ndpi_set_head(std::span<const std::uint8_t>(head.data(), got)))
        return ndpis::open_ndpi_set(request);
    TW_TRY(record, open_dataset(request));
    return std::make_unique<TiffDataset>(std::move(record));
}

core::FormatPtr tiff_format() {
    return std::make_shared<TiffFormat>();
}

} // namespace tarnwhistle::tiff::lib
