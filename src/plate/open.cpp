#include "plate/open.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/source/lossy_utf8.hpp"
#include "core/source/paths.hpp"
#include "plate/dispatch.hpp"
#include "plate/identify.hpp"
#include "plate/text.hpp"
#include "plate/vendors.hpp"
#include "plate/workbook.hpp"

namespace tarnwhistle::plate {

namespace {

constexpr std::array<std::uint8_t, 8> kCompoundFile{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::array<std::uint8_t, 4> kZip{0x50, 0x4B, 0x03, 0x04};

template <std::size_t N>
bool begins_with(std::span<const std::uint8_t> b, const std::array<std::uint8_t, N>& sig) {
    return b.size() >= N && std::equal(sig.begin(), sig.end(), b.begin());
}

bool is_softmax_document(std::span<const std::uint8_t> b) {
    if (b.size() < 16 || b[0] != 0x0B || std::memcmp(b.data() + 1, "Binary File", 11) != 0)
        return false;
    return b[12] == 1 && b[13] == 0 && b[14] == 0 && b[15] == 0;
}

bool is_gen5_protocol(std::span<const std::uint8_t> b) {
    return b.size() >= 20 && std::memcmp(b.data() + 3, "Gen5ExpTemplateID", 17) == 0;
}

core::Error unknown_format(const std::string& path) {
    return core::UnknownFormatError{path};
}

constexpr std::string_view kGen5Hint =
    "Export the plate from Gen5 as text or Excel (File > Export, or a Power Export) and read that "
    "file.";

// The .pda/.sda text guard: a SoftMax Pro text export saved under a document extension.
bool is_blocks_text(std::span<const std::uint8_t> b) {
    const auto head = text::decode_text(b.first(std::min<std::size_t>(b.size(), 4096)));
    return text::trim_start(text::strip_bom(head.text)).starts_with("##BLOCKS=");
}

[[nodiscard]] core::Result<core::Bytes> read_whole(const core::OpenRequest& request,
                                                   std::uint64_t length) {
    auto source = request.fs->open(request.path);
    if (!source) return tl::unexpected(core::error::io_error(request.path, source.error()));
    auto bytes = core::Bytes::zeroed(static_cast<std::size_t>(length));
    if (!bytes) {
        return tl::unexpected(core::error::io_error(
            request.path, core::IoError::with_message(core::IoErrorKind::Other, "out of memory")));
    }
    if (auto r = (*source)->read_exact_at(0, bytes->span()); !r) {
        return tl::unexpected(core::error::io_error(request.path, r.error()));
    }
    return std::move(*bytes);
}

} // namespace

core::Error unrecognised_softmax_document() {
    return core::error::unsupported_error(
        "SoftMax Pro binary document of an unrecognised layout",
        "Export the plate data from SoftMax Pro as text (File > Export, .txt, Plate or Time "
        "format) and read that file.",
        "plate");
}

core::Result<PlateFile> read_export(const core::OpenRequest& request) {
    const std::string& path = request.path;
    const auto metadata = request.fs->metadata(path);
    if (!metadata) return tl::unexpected(core::error::io_error(path, metadata.error()));
    if (metadata->len > MAX_EXPORT_BYTES) {
        return tl::unexpected(core::error::unsupported_error(
            fmt::format("a {} MiB export (larger than {} MiB)", metadata->len / 1'048'576,
                        MAX_EXPORT_BYTES / 1'048'576),
            "Plate-reader exports are small; this file is probably not one. Split it or open it "
            "with the vendor software.",
            "plate"));
    }
    TW_TRY(bytes, read_whole(request, metadata->len));
    const std::span<const std::uint8_t> b = bytes.span();

    // Vendor documents. Their readers are not part of this build: each is refused by name.
    if (core::source::has_extension(path, {"xpt"}) && begins_with(b, kCompoundFile)) {
        return tl::unexpected(vendors::missing_reader("Gen5 experiment files (.xpt)", kGen5Hint));
    }
    if (core::source::has_extension(path, {"prt"}) && is_gen5_protocol(b)) {
        return tl::unexpected(core::error::unsupported_error(
            "Gen5 protocol file (it holds the procedure, no plate data)",
            "Open the experiment (.xpt) run from this protocol, or its text/Excel export.",
            "plate"));
    }
    const auto softmax_refusal = [] {
        return vendors::missing_reader(
            "SoftMax Pro documents (.sda, .pda)",
            "Export the plate data from SoftMax Pro as text (File > Export, .txt, Plate or Time "
            "format) and read that file.");
    };
    if (is_softmax_document(b) || vendors::softmax_pda::starts_with_blocks(b)) {
        return tl::unexpected(softmax_refusal());
    }
    if (core::source::has_extension(path, {"pda", "sda"}) && !begins_with(b, kZip) &&
        !begins_with(b, kCompoundFile) && !is_blocks_text(b)) {
        return tl::unexpected(unrecognised_softmax_document());
    }

    const std::string file_name = core::source::lossy_utf8(core::source::file_name(path));
    PlateExport export_;
    if (begins_with(b, kZip) || begins_with(b, kCompoundFile)) {
        TW_TRY(sheets, sheet::load_workbook(request, std::move(bytes)));
        const auto dialect = identify_sheets(sheets.sheets);
        if (!dialect) return tl::unexpected(unknown_format(path));
        TW_TRY(parsed, dispatch_export(*dialect, sheets, file_name));
        export_ = std::move(parsed);
        note_unread_worksheets(sheets, export_);
    } else {
        TW_TRY(sheets, text::parse_delimited(b));
        auto dialect = identify_text(
            text::decode_text(b.first(std::min<std::size_t>(b.size(), 1'048'576))).text);
        if (!dialect) {
            if (!has_numeric_grid(sheets.sheets)) return tl::unexpected(unknown_format(path));
            dialect = PlateDialect::Generic;
        }
        bytes = core::Bytes();
        TW_TRY(parsed, dispatch_export(*dialect, sheets, file_name));
        export_ = std::move(parsed);
    }
    model::settle_plates(export_.plates);
    const bool any_value = std::any_of(export_.plates.begin(), export_.plates.end(),
                                       [](const ExportPlate& p) { return !p.values.empty(); });
    if (!any_value && export_.dialect == PlateDialect::Generic)
        return tl::unexpected(unknown_format(path));
    const auto after = request.fs->metadata(path);
    return PlateFile{path, std::move(export_), after ? after->len : 0};
}

} // namespace tarnwhistle::plate

namespace tarnwhistle::plate::vendors::softmax_pda {

bool starts_with_blocks(std::span<const std::uint8_t> bytes) {
    const std::size_t limit = std::min<std::size_t>(bytes.size(), 64);
    constexpr std::string_view kMark = "##BLOCKS=";
    for (std::size_t p = 1; p + kMark.size() <= bytes.size() && p < limit; ++p) {
        if (std::memcmp(bytes.data() + p, kMark.data(), kMark.size()) != 0) continue;
        return std::find(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(p), 0) !=
               bytes.begin() + static_cast<std::ptrdiff_t>(p);
    }
    return false;
}

} // namespace tarnwhistle::plate::vendors::softmax_pda
