#include "mzml_writer/read_back.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/hash/sha1.hpp"
#include "core/io_error.hpp"
#include "core/parallel/parallel_map.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/xml/pull_reader.hpp"

namespace tarnwhistle::mzml_writer {
namespace {

constexpr std::size_t kTail = 4096;
constexpr std::size_t kBlock = std::size_t{1} << 20;
constexpr std::size_t kBatchElements = 256;
constexpr std::uint64_t kBatchBytes = 16'777'215;

std::string os_error() {
    return core::IoError::from_os(errno).text();
}

class File {
public:
    explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Reads up to `size` bytes at `offset`, retrying interruptions; answers the count (short at the
// end of the file) or none after an error.
std::optional<std::size_t> read_at(int fd, std::uint64_t offset, std::uint8_t* out,
                                   std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool starts_with_at(int fd, std::uint64_t offset, std::string_view tag) {
    std::string got(tag.size(), '\0');
    auto n = read_at(fd, offset, reinterpret_cast<std::uint8_t*>(got.data()), got.size());
    return n && *n == tag.size() && got == tag;
}

struct Element {
    std::vector<std::optional<std::string>> arrays;
    std::uint64_t index = 0;
    bool chromatogram = false;
};

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    int have = 0, pad = 0;
    for (const char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '\t' || c == '\n' || c == '\r' || c == ' ')
            continue;
        else if (c == '=')
            v = -2;
        else
            return std::nullopt;
        if (v == -2) {
            ++pad;
            group <<= 6;
        } else {
            if (pad > 0) return std::nullopt; // data after padding
            group = group << 6 | static_cast<std::uint32_t>(v);
        }
        if (++have == 4) {
            if (pad > 2) return std::nullopt;
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            if (pad < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
            if (pad < 1) out.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            have = 0;
            if (pad > 0) pad = 3; // nothing may follow a padded group
        }
    }
    if (have != 0) return std::nullopt;
    return out;
}

// Inflates a zlib stream onto the end of `out`.
std::optional<std::string> inflate_into(const std::vector<std::uint8_t>& in,
                                        std::vector<std::uint8_t>& out) {
    z_stream s{};
    if (inflateInit(&s) != Z_OK) return std::string("zlib: cannot start the decompressor");
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    std::uint8_t block[65536];
    while (rc == Z_OK) {
        s.next_out = block;
        s.avail_out = sizeof block;
        rc = inflate(&s, Z_NO_FLUSH);
        out.insert(out.end(), block, block + (sizeof block - s.avail_out));
        if (rc == Z_BUF_ERROR && s.avail_in == 0) break;
    }
    inflateEnd(&s);
    if (rc == Z_STREAM_END) return std::nullopt;
    if (rc == Z_BUF_ERROR || rc == Z_OK) return std::string("zlib: incomplete deflate stream");
    return std::string("zlib: corrupt deflate stream");
}

std::optional<std::string> check_element_arrays(const Element& e, const MzmlWriteResult& w) {
    const char* kind = e.chromatogram ? "chromatogram" : "spectrum";
    if (!e.chromatogram && e.arrays.size() != 2)
        return fmt::format("spectrum {}: {} arrays", e.index, e.arrays.size());
    std::vector<std::uint8_t> decoded;
    for (const auto& a : e.arrays) {
        if (!a) continue;
        auto bytes = base64_decode(*a);
        if (!bytes) return std::string("bad base64");
        if (auto why = inflate_into(*bytes, decoded)) return why;
    }
    const auto& digests = e.chromatogram ? w.chromatogram_digests : w.spectrum_digests;
    if (e.index >= digests.size() || digest_of(decoded) != digests[e.index])
        return fmt::format("{} {}: arrays differ after writing", kind, e.index);
    return std::nullopt;
}

std::optional<std::string> verify_batch(const std::vector<Element>& batch,
                                        const MzmlWriteResult& w) {
    auto answers = core::parallel::parallel_map(
        batch.size(), [&](std::size_t k) { return check_element_arrays(batch[k], w); });
    for (auto& a : answers)
        if (a) return a;
    return std::nullopt;
}

} // namespace

std::optional<std::string> verify_written_document(const std::string& path,
                                                   const MzmlWriteResult& w) {
    File file(path);
    if (file.fd() < 0) return os_error();
    struct stat st {};
    if (::fstat(file.fd(), &st) != 0) return os_error();
    const auto size = static_cast<std::uint64_t>(st.st_size);

    const std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, kTail));
    std::string tail(tail_size, '\0');
    auto got = read_at(file.fd(), size - tail_size, reinterpret_cast<std::uint8_t*>(tail.data()),
                       tail_size);
    if (!got) return os_error();
    tail.resize(*got);
    const auto mark = tail.rfind("<fileChecksum>");
    if (mark == std::string::npos) return std::string("no fileChecksum element");
    const std::uint64_t hashed = size - tail_size + mark + 14;

    for (auto offset : w.spectrum_offsets)
        if (!starts_with_at(file.fd(), offset, "<spectrum"))
            return fmt::format("index offset {} does not point at a <spectrum> element", offset);
    for (auto offset : w.chromatogram_offsets)
        if (!starts_with_at(file.fd(), offset, "<chromatogram"))
            return fmt::format("index offset {} does not point at a <chromatogram> element",
                               offset);
    if (!starts_with_at(file.fd(), w.index_list_offset, "<indexList"))
        return std::string("indexListOffset does not point at <indexList>");

    core::hash::Sha1 sha1;
    std::uint64_t to_hash = hashed;
    std::uint64_t read_pos = 0;
    auto reader = core::xml::PullReader::streaming(core::xml::PullOptions{true, false, 4096});
    std::string window;
    bool last = false;
    std::uint64_t spectra = 0, chromatograms = 0;
    bool in_binary = false;
    std::vector<std::optional<std::string>> pending;
    std::vector<Element> batch;
    std::uint64_t batch_bytes = 0;
    while (true) {
        auto event = reader.next();
        if (!event)
            return fmt::format("XML error at {}: {}", reader.position(),
                               core::error::display_error(event.error()));
        if (event->kind == core::xml::EventKind::NeedMore) {
            if (last)
                return fmt::format("XML error at {}: the document ends early", reader.position());
            window.erase(0, reader.consumed());
            const auto keep = window.size();
            window.resize(keep + kBlock);
            auto n = read_at(file.fd(), read_pos,
                             reinterpret_cast<std::uint8_t*>(window.data()) + keep, kBlock);
            if (!n) return os_error();
            window.resize(keep + *n);
            const auto hash_now = static_cast<std::size_t>(std::min<std::uint64_t>(*n, to_hash));
            sha1.update(
                std::span(reinterpret_cast<const std::uint8_t*>(window.data()) + keep, hash_now));
            to_hash -= hash_now;
            read_pos += *n;
            last = *n < kBlock;
            reader.supply(window, last);
            continue;
        }
        if (event->kind == core::xml::EventKind::EndOfInput) break;
        switch (event->kind) {
        case core::xml::EventKind::StartElement:
            if (event->name == "binary") {
                if (event->self_closing) {
                    pending.emplace_back(std::nullopt);
                } else {
                    in_binary = true;
                    pending.emplace_back(std::string());
                }
            }
            break;
        case core::xml::EventKind::EndElement:
            if (event->name == "binary") {
                in_binary = false;
            } else if (event->name == "spectrum" || event->name == "chromatogram") {
                const bool chrom = event->name == "chromatogram";
                batch.push_back({std::move(pending), chrom ? chromatograms++ : spectra++, chrom});
                pending.clear();
                if (batch.size() >= kBatchElements || batch_bytes > kBatchBytes) {
                    if (auto why = verify_batch(batch, w)) return why;
                    batch.clear();
                    batch_bytes = 0;
                }
            }
            break;
        case core::xml::EventKind::Text:
            if (in_binary) {
                // A long text may come in several pieces: they make one array.
                if (!core::text::is_valid_utf8(event->text)) return std::string("bad base64");
                pending.back()->append(event->text);
                batch_bytes += event->text.size();
            }
            break;
        default:
            break;
        }
    }
    if (auto why = verify_batch(batch, w)) return why;
    if (to_hash != 0) return std::string("SHA-1 checksum does not match the content");
    std::string digest;
    for (auto b : sha1.finish())
        digest += fmt::format("{:02x}", b);
    if (digest != w.sha1) return std::string("SHA-1 checksum does not match the content");
    if (spectra != w.spectrum_digests.size())
        return fmt::format("{} spectra read back, {} written", spectra, w.spectrum_digests.size());
    if (chromatograms != w.chromatogram_digests.size())
        return fmt::format("{} chromatograms read back, {} written", chromatograms,
                           w.chromatogram_digests.size());
    return std::nullopt;
}

} // namespace tarnwhistle::mzml_writer
