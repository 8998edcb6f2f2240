// Opening a ChemStation folder or signal file: the walk, the header of every top-level signal
// file, the decoded chromatogram bodies and the record index of every spectra file.
#include <fmt/format.h>

#include "chrom/chemstation_dataset.hpp"
#include "chrom/chemstation_text.hpp"
#include "chrom/chemstation_walk.hpp"
#include "chrom/read_span.hpp"
#include "core/byte_cursor.hpp"
#include "core/bytes.hpp"
#include "core/checked_math.hpp"
#include "core/error.hpp"
#include "core/io_error.hpp"
#include "core/source/lossy_utf8.hpp"
#include "core/source/paths.hpp"
#include "core/text/ascii.hpp"

namespace tarnwhistle::chrom {

namespace {

using chemstation_report::ChemStationWalkEntry;
constexpr std::string_view kFormat = "chemstation";

core::Error too_large(std::uint64_t size) {
    return core::error::unsupported_error(
        fmt::format("{} bytes in one file", size),
        fmt::format("Files above {} bytes are not loaded whole; report this file so a streaming "
                    "reader can be added.",
                    kMaxSignalFileBytes),
        kFormat);
}

core::Result<SignalBody> decode_samples(const core::Fs& fs, const ChemStationWalkEntry& file,
                                        const ChemStationHeader& header, std::uint64_t& total_read,
                                        std::uint64_t total_cap) {
    if (header.header_len == 0 || header.header_len > file.size) {
        DecodedBody empty;
        empty.end = BodyEnd{EndKind::Truncated, 0, {}};
        return SignalBody{std::move(empty)};
    }
    auto meta = fs.metadata(file.path);
    if (!meta) return core::fail(core::error::io_error(file.path, std::move(meta).error()));
    if (meta->len > kMaxSignalFileBytes) return core::fail(too_large(meta->len));
    // Bodies are decoded at open and held as doubles: the folder as a whole is capped too.
    total_read = core::saturating_add(total_read, meta->len);
    if (total_read > total_cap) {
        return core::fail(core::error::unsupported_error(
            fmt::format("more than {} bytes of signal files in one data set", total_cap),
            "Open the signal files of this folder one at a time.", kFormat));
    }
    auto source = fs.open(file.path);
    if (!source) return core::fail(core::error::io_error(file.path, std::move(source).error()));
    // One read into one buffer: the size is known and capped, so nothing grows or is copied.
    auto buffer = core::Bytes::zeroed(static_cast<std::size_t>(meta->len));
    if (!buffer)
        return core::fail(core::error::io_error(
            file.path,
            core::IoError::with_message(core::IoErrorKind::Other, "no memory for the file")));
    std::size_t have = 0;
    while (have < buffer->size()) {
        auto got = (*source)->read_at(have, buffer->span().subspan(have));
        if (!got) {
            if (got.error().is_interrupted()) continue;
            return core::fail(core::error::io_error(file.path, std::move(got).error()));
        }
        if (*got == 0) break;
        have += *got;
    }
    DecodedBody body;
    if (header.header_len > have) {
        // The file shrank between the size query and the read.
        body.end = BodyEnd{EndKind::Truncated, 0, {}};
        return SignalBody{std::move(body)};
    }
    const std::span<const std::uint8_t> data =
        buffer->span().subspan(static_cast<std::size_t>(header.header_len),
                               have - static_cast<std::size_t>(header.header_len));
    switch (header.encoding) {
    case BodyEncoding::DeltaRecords:
        body = chemstation_header::decode_delta_records(data);
        break;
    case BodyEncoding::SecondDifference:
        body = chemstation_header::decode_second_difference(data, header.version == "181");
        break;
    default:
        body = chemstation_header::decode_float64(data);
        break;
    }
    return SignalBody{std::move(body)};
}

core::Result<SignalBody> index_records(const core::Fs& fs, const ChemStationWalkEntry& file,
                                       const ChemStationHeader& header) {
    const bool uv = header.encoding == BodyEncoding::SpectrumRecords;
    const std::uint64_t header_size = uv ? 22 : 18;
    const std::uint64_t size = file.size;
    ChemStationRecordIndex index;
    if (header.header_len == 0 || header.header_len > size) {
        index.end = BodyEnd{EndKind::Truncated, 0, {}};
        return SignalBody{std::move(index)};
    }
    auto source = fs.open(file.path);
    if (!source) return core::fail(core::error::io_error(file.path, std::move(source).error()));
    if (header.declared_records && *header.declared_records == 0) {
        index.end = BodyEnd{EndKind::Complete, 0, {}};
        return SignalBody{std::move(index)};
    }
    std::uint64_t offset = header.header_len;
    std::uint8_t buf[22];
    while (true) {
        const std::uint64_t position = offset - header.header_len;
        if (offset >= size) {
            index.end = BodyEnd{EndKind::FileEnd, position, {}};
            break;
        }
        if (offset + header_size > size) {
            index.end = BodyEnd{EndKind::Truncated, position, {}};
            break;
        }
        const std::span<std::uint8_t> head(buf, static_cast<std::size_t>(header_size));
        if (auto r = (*source)->read_exact_at(offset, head); !r)
            return core::fail(core::error::io_error(file.path, std::move(r).error()));
        ChemStationSpectrumRecord record;
        record.offset = offset;
        if (uv) {
            const std::uint16_t tag = *core::load_u16_le(head, 0);
            record.length = *core::load_u16_le(head, 2);
            record.time = *core::load_u32_le(head, 4);
            if (tag != 67 && tag != 70) {
                index.end = (tag == 0 && record.length == 0)
                                ? BodyEnd{EndKind::Complete, position, {}}
                                : BodyEnd{EndKind::Invalid, position, "record tag is not 67 or 70"};
                break;
            }
            record.first = *core::load_u16_le(head, 8);
            record.last = *core::load_u16_le(head, 10);
            record.step = *core::load_u16_le(head, 12);
            record.float_points = tag == 70;
            record.point_count =
                (record.step != 0 && record.last >= record.first)
                    ? static_cast<std::uint16_t>((record.last - record.first) / record.step) + 1u
                    : 0u;
        } else {
            record.length = std::uint64_t{*core::load_u16_be(head, 0)} * 2;
            record.time = *core::load_u32_be(head, 2);
            record.point_count = *core::load_u16_be(head, 12);
        }
        if (record.length < header_size) {
            index.end = (record.length == 0 && record.time == 0)
                            ? BodyEnd{EndKind::Complete, position, {}}
                            : BodyEnd{EndKind::Invalid, position,
                                      fmt::format("record length {} is shorter than its header",
                                                  record.length)};
            break;
        }
        if (offset + record.length > size) {
            index.end = BodyEnd{EndKind::Truncated, position, {}};
            break;
        }
        index.records.push_back(record);
        offset += record.length;
        if (header.declared_records && index.records.size() == *header.declared_records) {
            index.end = BodyEnd{EndKind::Complete, offset - header.header_len, {}};
            break;
        }
    }
    return SignalBody{std::move(index)};
}

// A small companion file read whole; the size was checked against its cap by the caller.
core::Result<std::vector<std::uint8_t>> read_whole(const core::Fs& fs,
                                                   const ChemStationWalkEntry& file) {
    return chemstation_report::read_head(fs, file.path, static_cast<std::size_t>(file.size));
}

// The method facts of acqmeth.txt and the vendor reports at the top of a folder. Only unreadable
// printed reports fail the open; a method text or Result.xml that cannot be used is passed over.
core::Result<void> read_companions(const core::Fs& fs,
                                   const std::vector<ChemStationWalkEntry>& files,
                                   ChemStationDatasetContent& content) {
    for (const ChemStationWalkEntry& file : files) {
        if (!core::text::equals_ignore_ascii_case(file.name, "acqmeth.txt")) continue;
        if (file.size > kMaxMethodTextBytes) continue;
        if (auto bytes = read_whole(fs, file))
            if (auto text = chemstation_report::decode_text(*bytes))
                content.method_file = chemstation_report::parse_acq_method(*text);
        break;
    }
    if (!content.folder) return {};
    bool result_tables = false;
    for (const ChemStationWalkEntry& file : files) {
        if (!core::text::equals_ignore_ascii_case(file.name, "result.xml")) continue;
        if (file.size > kMaxReportBytes) continue;
        if (auto bytes = read_whole(fs, file)) {
            const std::string text = chemstation_report::decode_report_text(*bytes);
            content.result_modules = chemstation_report::parse_result_modules(text);
            if (auto tables = chemstation_report::parse_result_xml(text)) {
                result_tables = true;
                for (auto& table : *tables)
                    content.vendor_tables.push_back(std::move(table));
            }
        }
        break;
    }
    for (const ChemStationWalkEntry& file : files) {
        if (file.name.find('/') != std::string::npos || file.size > kMaxReportBytes) continue;
        const bool csv = core::text::equals_ignore_ascii_case(file.name, "results.csv");
        const bool txt =
            !result_tables && core::text::equals_ignore_ascii_case(file.name, "report.txt");
        if (!csv && !txt) continue;
        TW_TRY(bytes, read_whole(fs, file));
        const std::string text = chemstation_report::decode_report_text(bytes);
        auto tables = csv ? chemstation_report::parse_results_csv(text)
                          : chemstation_report::parse_report_txt(text);
        for (auto& table : tables)
            content.vendor_tables.push_back(std::move(table));
    }
    return {};
}

// The digits of a version text at byte 0, without the file-type test.
std::optional<std::string> probe_version(std::span<const std::uint8_t> head) {
    return version_text(head);
}

} // namespace

core::Result<std::unique_ptr<ChemStationDataset>>
ChemStationDataset::open(const core::OpenRequest& request) {
    return open(request, kMaxSignalBodyTotal);
}

core::Result<std::unique_ptr<ChemStationDataset>>
ChemStationDataset::open(const core::OpenRequest& request, std::uint64_t body_total_cap) {
    const core::Fs& fs = *request.fs;
    auto meta = fs.metadata(request.path);
    if (!meta) return core::fail(core::error::io_error(request.path, std::move(meta).error()));
    ChemStationDatasetContent content;
    content.name = request.path;
    content.fs = request.fs;
    content.folder = meta->is_dir;
    std::vector<ChemStationWalkEntry> files;
    if (content.folder) {
        TW_CHECK(chemstation_report::walk_folder(fs, request.path, request.path, 0, files));
    } else {
        std::string_view path = request.path;
        while (path.size() > 1 && path.back() == '/')
            path.remove_suffix(1);
        const std::size_t slash = path.rfind('/');
        std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (last == "." || last == "..") last = {};
        files.push_back({core::source::lossy_utf8(last), request.path, meta->len});
    }
    std::uint64_t total_read = 0;
    for (const ChemStationWalkEntry& file : files) {
        TW_TRY(probe, chemstation_report::read_head(fs, file.path, 8));
        const auto version = probe_version(probe);
        content.listed_files.push_back({file.name, version, file.size});
        content.total_bytes = core::saturating_add(content.total_bytes, file.size);
        if (file.name.find('/') != std::string::npos || !version) continue;
        if (content.folder && !core::source::has_extension(file.path, {"ch", "uv", "ms"})) continue;
        TW_TRY(head, chemstation_report::read_head(fs, file.path, 6144));
        if (!chemstation_header::sniff_version(head)) continue;
        auto header = chemstation_header::parse(head);
        if (!header) continue;
        SignalBody body = NotDecoded{};
        switch (header->encoding) {
        case BodyEncoding::DeltaRecords:
        case BodyEncoding::SecondDifference:
        case BodyEncoding::Float64: {
            TW_TRY(decoded, decode_samples(fs, file, *header, total_read, body_total_cap));
            body = std::move(decoded);
            break;
        }
        case BodyEncoding::SpectrumRecords:
        case BodyEncoding::MassSpectrumRecords: {
            TW_TRY(indexed, index_records(fs, file, *header));
            body = std::move(indexed);
            break;
        }
        case BodyEncoding::NotDecoded:
            break;
        }
        if (content.folder && header->kind == SignalKind::Other) continue;
        content.signal_files.push_back(
            {std::move(*header), file.name, file.path, std::move(body), file.size});
    }
    if (content.signal_files.empty()) {
        return core::fail(core::error::corrupt_error(
            kFormat, content.folder ? "no ChemStation signal file (.ch, .uv, .ms) with a readable "
                                      "header in this directory"
                                    : "no ChemStation version string at byte 0"));
    }
    TW_CHECK(read_companions(fs, files, content));
    return std::unique_ptr<ChemStationDataset>(new ChemStationDataset(std::move(content)));
}

} // namespace tarnwhistle::chrom
