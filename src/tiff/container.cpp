#include "tiff/container.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include <fmt/format.h>

#include "core/byte_cursor.hpp"
#include "core/checked_math.hpp"

namespace tarnwhistle::tiff {

namespace {

constexpr std::string_view kFormat = "tiff";

// Memory a walk may hold per byte of file, plus a floor for tiny files. Sound files need under
// 8 bytes per byte (an entry of 12 bytes becomes one IfdEntry; SBYTE values widen eightfold).
constexpr std::uint64_t kBudgetPerFileByte = 16;
constexpr std::uint64_t kBudgetFloor = 1 << 20;

// Bytes one element of a field type takes once decoded.
std::uint64_t decoded_element_size(std::uint16_t field_type) {
    switch (field_type) {
    case 1:
    case 2:
    case 7:
        return 1;
    default:
        return 8;
    }
}

} // namespace

TiffReader::TiffReader(core::SourcePtr source, std::string path, std::uint64_t file_len)
    : source_(std::move(source)), path_(std::move(path)), file_len_(file_len) {
    budget_total_ = core::saturating_add(
        core::checked_mul(file_len, kBudgetPerFileByte).value_or(UINT64_MAX), kBudgetFloor);
    budget_left_ = budget_total_;
}

TiffReader TiffReader::from_bytes(core::SharedBytes bytes, std::string path) {
    const std::uint64_t len = bytes.size();
    TiffReader reader(nullptr, std::move(path), len);
    reader.memory_ = std::move(bytes);
    return reader;
}

bool TiffReader::take_budget(std::uint64_t n) {
    if (n > budget_left_) return false;
    budget_left_ -= n;
    return true;
}

namespace {
Result<void> check_range(std::uint64_t offset, std::uint64_t length, std::uint64_t file_len) {
    const auto end = core::checked_add(offset, length);
    if (!end || *end > file_len)
        return core::fail(core::error::corrupt_error(
            kFormat,
            fmt::format("{} bytes at offset {} run past the end of the file ({} bytes)", length,
                        offset, file_len),
            offset));
    return {};
}
} // namespace

Result<void> read_into_impl(const TiffReader& reader, std::uint64_t offset,
                            std::span<std::uint8_t> out) {
    const std::uint64_t length = out.size();
    TW_CHECK(check_range(offset, length, reader.file_len_));
    if (!reader.source_) {
        if (offset + length > reader.memory_.size())
            return core::fail(core::error::corrupt_error(kFormat, "read past the end", offset));
        if (length != 0) std::memcpy(out.data(), reader.memory_.data() + offset, length);
        return {};
    }
    if (auto r = reader.source_->read_exact_at(offset, out); !r)
        return core::fail(core::error::io_error(reader.path_, std::move(r).error()));
    return {};
}

Result<core::Bytes> read_bytes_at_impl(const TiffReader& reader, std::uint64_t offset,
                                       std::uint64_t length) {
    TW_CHECK(check_range(offset, length, reader.file_len_));
    auto buffer = core::Bytes::zeroed(length);
    if (!buffer) return core::fail(core::error::other_error("out of memory"));
    TW_CHECK(read_into_impl(reader, offset, buffer->span()));
    return std::move(*buffer);
}

namespace container {

Result<core::Bytes> read_bytes_at(const TiffReader& reader, std::uint64_t offset,
                                  std::uint64_t length) {
    return read_bytes_at_impl(reader, offset, length);
}

Result<void> read_into(const TiffReader& reader, std::uint64_t offset,
                       std::span<std::uint8_t> out) {
    return read_into_impl(reader, offset, out);
}

Result<Ifd> read_ifd(TiffReader& reader, std::uint64_t offset,
                     std::vector<ContainerIssue>& issues) {
    if (offset < 8)
        return core::fail(
            core::error::corrupt_error(kFormat, "IFD offset points into the header", offset));
    const auto endian = reader.big_endian ? core::Endian::Big : core::Endian::Little;
    const bool big = reader.big_tiff;
    const std::uint64_t count_size = big ? 8 : 2;
    TW_TRY(count_bytes, read_bytes_at(reader, offset, count_size));
    const std::uint64_t count = big ? *core::load<std::uint64_t>(count_bytes.span(), 0, endian)
                                    : *core::load<std::uint16_t>(count_bytes.span(), 0, endian);
    if (count == 0 || count > kMaxEntries)
        return core::fail(core::error::corrupt_error(
            kFormat, fmt::format("implausible IFD entry count {}", count), offset));
    const std::uint64_t entry_size = big ? 20 : 12;
    const std::uint64_t next_size = big ? 8 : 4;
    const std::uint64_t block_len = count * entry_size + next_size;
    TW_TRY(block, read_bytes_at(reader, offset + count_size, block_len));
    if (!reader.take_budget(sizeof(Ifd) + count * sizeof(IfdEntry)))
        return core::fail(core::error::corrupt_error(
            kFormat,
            fmt::format("the {} entries of this IFD pass the memory budget of {} bytes for a "
                        "file of {} bytes",
                        count, reader.budget_total(), reader.file_len()),
            offset));

    Ifd ifd;
    ifd.offset = offset;
    ifd.entries.reserve(count);
    const auto span = block.span();
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::size_t at = i * entry_size;
        const std::uint64_t entry_offset = offset + count_size + at;
        const std::uint16_t tag = *core::load<std::uint16_t>(span, at, endian);
        const std::uint16_t type = *core::load<std::uint16_t>(span, at + 2, endian);
        const std::uint64_t n = big ? *core::load<std::uint64_t>(span, at + 4, endian)
                                    : *core::load<std::uint32_t>(span, at + 4, endian);
        const std::uint32_t type_size = field_type_size(type);
        if (type_size == 0) continue;
        const auto size = core::checked_mul<std::uint64_t>(n, type_size);
        if (!size || *size > kMaxValueBytes) {
            issues.push_back({"bad_field",
                              fmt::format("tag {}: value of {} \u00d7 {} bytes is implausible", tag,
                                          n, type_size),
                              entry_offset});
            continue;
        }
        const std::size_t field_at = at + (big ? 12 : 8);
        const std::uint64_t inline_size = big ? 8 : 4;
        IfdEntry entry;
        entry.tag = tag;
        entry.field_type = type;
        entry.count = n;
        if (*size <= inline_size) {
            entry.value = decode_tag_value(type, span.data() + field_at, *size, reader.big_endian);
        } else {
            const std::uint64_t value_offset =
                big ? *core::load<std::uint64_t>(span, field_at, endian)
                    : *core::load<std::uint32_t>(span, field_at, endian);
            // Checked before the read, so a value claimed again and again is never read.
            if (!reader.take_budget(n * decoded_element_size(type))) {
                issues.push_back(
                    {"bad_field",
                     fmt::format("tag {} in IFD at {}: {}-byte value at offset {} passes the "
                                 "memory budget of {} bytes for a file of {} bytes",
                                 tag, offset, *size, value_offset, reader.budget_total(),
                                 reader.file_len()),
                     value_offset});
                continue;
            }
            auto bytes = read_bytes_at(reader, value_offset, *size);
            if (!bytes) {
                const bool past = core::saturating_add(value_offset, *size) > reader.file_len();
                issues.push_back(
                    {past ? "truncated" : "bad_field",
                     fmt::format("tag {} in IFD at {}: {}-byte value at offset {} runs past the "
                                 "end of the file",
                                 tag, offset, *size, value_offset),
                     value_offset});
                continue;
            }
            entry.value_offset = value_offset;
            entry.value = decode_tag_value(type, bytes->data(), *size, reader.big_endian);
        }
        ifd.entries.push_back(std::move(entry));
    }
    std::stable_sort(ifd.entries.begin(), ifd.entries.end(),
                     [](const IfdEntry& a, const IfdEntry& b) { return a.tag < b.tag; });
    ifd.entries.erase(
        std::unique(ifd.entries.begin(), ifd.entries.end(),
                    [](const IfdEntry& a, const IfdEntry& b) { return a.tag == b.tag; }),
        ifd.entries.end());
    const std::size_t next_at = count * entry_size;
    ifd.next_offset = big ? *core::load<std::uint64_t>(span, next_at, endian)
                          : *core::load<std::uint32_t>(span, next_at, endian);
    return ifd;
}

Result<TiffContainer> read_container(std::string name, TiffReader reader) {
    if (reader.file_len() <= 7)
        return core::fail(
            core::error::corrupt_error(kFormat, "file is shorter than a TIFF header"));
    TW_TRY(head, read_bytes_at(reader, 0, 8));
    const auto h = head.span();
    const bool ii = h[0] == 'I' && h[1] == 'I' && h[3] == 0 && (h[2] == 42 || h[2] == 43);
    const bool mm = h[0] == 'M' && h[1] == 'M' && h[2] == 0 && (h[3] == 42 || h[3] == 43);
    if (!ii && !mm)
        return core::fail(core::error::corrupt_error(
            kFormat, "missing TIFF signature (II*\\0, MM\\0*, II+\\0 or MM\\0+)"));
    reader.big_endian = mm;
    const auto endian = mm ? core::Endian::Big : core::Endian::Little;
    std::uint64_t first = 0;
    if (*core::load<std::uint16_t>(h, 2, endian) == 43) {
        reader.big_tiff = true;
        TW_TRY(big_head, read_bytes_at(reader, 0, 16));
        const auto b = big_head.span();
        if (*core::load<std::uint16_t>(b, 4, endian) != 8 ||
            *core::load<std::uint16_t>(b, 6, endian) != 0)
            return core::fail(core::error::corrupt_error(
                kFormat, "BigTIFF header: offset size must be 8 and the reserved field 0", 4));
        first = *core::load<std::uint64_t>(b, 8, endian);
    } else {
        first = *core::load<std::uint32_t>(h, 4, endian);
    }

    TiffContainer c{
        std::move(name),  {}, {}, first, reader.big_endian, reader.big_tiff, reader.file_len(),
        std::move(reader)};
    std::unordered_set<std::uint64_t> visited;
    std::uint64_t next = first;
    while (next != 0) {
        const std::uint64_t n = c.ifds.size();
        if (n > kMaxIfds - 1) {
            c.issues.push_back(
                {"too_many_ifds", fmt::format("stopped after {} IFDs", kMaxIfds), next});
            break;
        }
        if (!visited.insert(next).second) {
            c.issues.push_back(
                {"ifd_cycle",
                 fmt::format("IFD chain loops back to offset {} after {} IFDs", next, n), next});
            break;
        }
        auto ifd = read_ifd(c.reader, next, c.issues);
        if (!ifd) {
            c.issues.push_back(
                {next < c.file_len ? "bad_ifd_offset" : "truncated",
                 fmt::format("IFD #{} at offset {} cannot be read ({}); the file is {} bytes", n,
                             next, core::error::display_error(ifd.error()), c.file_len),
                 next});
            break;
        }
        next = ifd->next_offset;
        c.ifds.push_back(std::move(*ifd));
    }
    return c;
}

} // namespace container

namespace files {

core::Result<TiffReader> open_tiff_file(const core::Fs& fs, const std::string& path) {
    auto source = fs.open(path);
    if (!source) return core::fail(core::error::io_error(path, std::move(source).error()));
    auto len = (*source)->len();
    if (!len) return core::fail(core::error::io_error(path, std::move(len).error()));
    return TiffReader(std::move(*source), path, *len);
}

} // namespace files

} // namespace tarnwhistle::tiff
