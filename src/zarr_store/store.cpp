#include "zarr_store/store.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/checked_math.hpp"
#include "core/error.hpp"
#include "core/parallel/parallel_map.hpp"
#include "core/source/lossy_utf8.hpp"
#include "core/text/utf8_decode.hpp"
#include "zarr_store/box_copy.hpp"
#include "zarr_store/chunk_codec.hpp"
#include "zarr_store/document.hpp"

namespace tarnwhistle::zarr_store {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMaxDocumentBytes = 67'108'864; // 64 MiB

core::Error os_error(const fs::path& path, int err) {
    return core::error::io_error(core::source::lossy_utf8(path.native()),
                                 core::IoError::from_os(err));
}

std::vector<std::string_view> components(std::string_view node) {
    std::vector<std::string_view> out;
    std::size_t at = 1;
    while (at <= node.size()) {
        const auto slash = node.find('/', at);
        const auto end = slash == std::string_view::npos ? node.size() : slash;
        out.push_back(node.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

core::Result<void> make_dirs(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return tl::unexpected(os_error(dir, ec.value()));
    return {};
}

// A buffer of `elements` copies of the fill value's bytes.
std::optional<core::Bytes> filled(std::uint64_t elements, const std::vector<std::uint8_t>& fill) {
    const std::size_t es = fill.size();
    const auto total = core::checked_mul<std::uint64_t>(elements, es);
    if (!total || *total > SIZE_MAX) return std::nullopt;
    const bool zero = std::all_of(fill.begin(), fill.end(), [](std::uint8_t b) { return b == 0; });
    if (zero) return core::Bytes::zeroed(static_cast<std::size_t>(*total));
    auto out = core::Bytes::for_overwrite(static_cast<std::size_t>(*total));
    if (!out) return std::nullopt;
    for (std::uint64_t i = 0; i < elements; ++i)
        std::memcpy(out->data() + i * es, fill.data(), es);
    return out;
}

// Every chunk coordinate whose chunk meets the box, row-major.
std::vector<std::vector<std::uint64_t>> chunks_of_box(const ArrayMeta& meta,
                                                      std::span<const std::uint64_t> start,
                                                      std::span<const std::uint64_t> extent) {
    const std::size_t n = meta.shape.size();
    std::vector<std::uint64_t> first(n), last(n);
    for (std::size_t d = 0; d < n; ++d) {
        if (extent[d] == 0) return {};
        first[d] = start[d] / meta.chunks[d];
        last[d] = (start[d] + extent[d] - 1) / meta.chunks[d];
    }
    std::vector<std::vector<std::uint64_t>> out;
    std::vector<std::uint64_t> at = first;
    while (true) {
        out.push_back(at);
        std::size_t d = n;
        while (d > 0) {
            --d;
            if (at[d] < last[d]) {
                ++at[d];
                break;
            }
            at[d] = first[d];
            if (d == 0) return out;
        }
        if (n == 0) return out;
    }
}

core::Result<void> check_box(const ArrayMeta& meta, std::span<const std::uint64_t> start,
                             std::span<const std::uint64_t> extent) {
    if (start.size() != meta.shape.size() || extent.size() != meta.shape.size()) {
        return tl::unexpected(core::error::other_error(fmt::format(
            "a subset of {} dimensions for an array of {}", start.size(), meta.shape.size())));
    }
    for (std::size_t d = 0; d < start.size(); ++d) {
        if (start[d] > meta.shape[d] || extent[d] > meta.shape[d] - start[d]) {
            return tl::unexpected(core::error::other_error(
                fmt::format("a subset reaching {} along dimension {} of extent {}",
                            core::saturating_add(start[d], extent[d]), d, meta.shape[d])));
        }
    }
    return {};
}

struct ChunkBox {
    std::vector<std::uint64_t> origin; // first element of the chunk
    std::vector<std::uint64_t> lo, hi; // the part of the box inside the chunk
    bool covers_whole = true;          // the box holds every element of the chunk in the array
};

ChunkBox chunk_box(const ArrayMeta& meta, std::span<const std::uint64_t> coords,
                   std::span<const std::uint64_t> start, std::span<const std::uint64_t> extent) {
    const std::size_t n = coords.size();
    ChunkBox b;
    b.origin.resize(n);
    b.lo.resize(n);
    b.hi.resize(n);
    for (std::size_t d = 0; d < n; ++d) {
        const std::uint64_t o = coords[d] * meta.chunks[d];
        const std::uint64_t in_array = std::min(meta.chunks[d], meta.shape[d] - o);
        b.origin[d] = o;
        b.lo[d] = std::max(start[d], o);
        b.hi[d] = std::min(start[d] + extent[d], o + in_array);
        if (b.lo[d] != o || b.hi[d] != o + in_array) b.covers_whole = false;
    }
    return b;
}

// Whether the whole chunk at `origin` lies inside the array (no fill beyond its edge).
bool inside_array(const ArrayMeta& meta, std::span<const std::uint64_t> origin) {
    for (std::size_t d = 0; d < origin.size(); ++d)
        if (meta.shape[d] - origin[d] < meta.chunks[d]) return false;
    return true;
}

std::vector<std::uint64_t> minus(std::span<const std::uint64_t> a,
                                 std::span<const std::uint64_t> b) {
    std::vector<std::uint64_t> out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        out[i] = a[i] - b[i];
    return out;
}

// The first error of a parallel run, in chunk order.
core::Result<void> first_error(std::vector<std::optional<core::Error>>& errors) {
    for (auto& e : errors)
        if (e) return tl::unexpected(std::move(*e));
    return {};
}

} // namespace

core::Result<void> check_node_path(std::string_view node) {
    if (node.empty() || node.front() != '/') {
        return tl::unexpected(core::error::other_error(
            fmt::format("node path \"{}\" does not start with \"/\"", node)));
    }
    if (node == "/") return {};
    for (const auto part : components(node)) {
        if (part.empty() || part == "." || part == ".." ||
            part.find('\0') != std::string_view::npos) {
            return tl::unexpected(core::error::other_error(
                fmt::format("node path \"{}\" holds the component \"{}\"",
                            core::source::lossy_utf8(node), core::source::lossy_utf8(part))));
        }
    }
    return {};
}

core::Result<std::shared_ptr<Store>> Store::open(fs::path root) {
    if (!core::text::is_valid_utf8(root.native())) {
        return tl::unexpected(core::error::other_error(fmt::format(
            "the store path {} is not valid UTF-8", core::source::lossy_utf8(root.native()))));
    }
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) return tl::unexpected(os_error(root, errno));
    if (!S_ISDIR(st.st_mode)) {
        return tl::unexpected(core::error::other_error(
            fmt::format("{} is not a directory", core::source::lossy_utf8(root.native()))));
    }
    return std::shared_ptr<Store>(new Store(std::move(root)));
}

core::Result<fs::path> Store::node_dir(std::string_view node) const {
    TW_CHECK(check_node_path(node));
    fs::path dir = root_;
    if (node == "/") return dir;
    for (const auto part : components(node))
        dir /= std::string(part);
    return dir;
}

core::Result<void> Store::write_group(std::string_view node,
                                      const core::json::Object& attributes) const {
    TW_TRY(dir, node_dir(node));
    TW_CHECK(make_dirs(dir));
    const std::string text = pretty_json(group_document(attributes));
    return write_file(dir / "zarr.json",
                      {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

core::Result<void> Store::write_file(const fs::path& path,
                                     std::span<const std::uint8_t> bytes) const {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return tl::unexpected(os_error(path, errno));
    std::size_t done = 0;
    int err = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (n == 0) {
            err = EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) return tl::unexpected(os_error(path, err));
    return {};
}

core::Result<std::vector<std::uint8_t>> Store::read_file(const fs::path& path, std::uint64_t limit,
                                                         bool& found) const {
    found = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return std::vector<std::uint8_t>{};
        return tl::unexpected(os_error(path, errno));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return tl::unexpected(os_error(path, errno));
    if (!S_ISREG(st.st_mode)) {
        return tl::unexpected(core::error::other_error(
            fmt::format("{} is not a regular file", core::source::lossy_utf8(path.native()))));
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > limit) {
        return tl::unexpected(core::error::other_error(
            fmt::format("{} holds {} bytes, more than the {} expected",
                        core::source::lossy_utf8(path.native()), size, limit)));
    }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return tl::unexpected(os_error(path, errno));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    found = true;
    return out;
}

core::Result<Array> Array::create(std::shared_ptr<const Store> store, std::string node,
                                  ArrayMeta meta) {
    TW_TRY(dir, store->node_dir(node));
    TW_CHECK(check_meta(meta));
    if (meta.zarr_format != 3) {
        return tl::unexpected(core::error::other_error("only v3 arrays are created"));
    }
    Array a;
    a.store_ = std::move(store);
    a.node_ = std::move(node);
    a.dir_ = std::move(dir);
    a.meta_ = std::move(meta);
    return a;
}

core::Result<Array> Array::open(std::shared_ptr<const Store> store, std::string node) {
    TW_TRY(dir, store->node_dir(node));
    bool found = false;
    TW_TRY(v3, store->read_file(dir / "zarr.json", kMaxDocumentBytes, found));
    Array a;
    if (found) {
        auto meta = parse_v3_array({reinterpret_cast<const char*>(v3.data()), v3.size()});
        if (!meta) {
            return tl::unexpected(
                core::error::other_error(fmt::format("{}/zarr.json: {}", node == "/" ? "" : node,
                                                     core::error::display_error(meta.error()))));
        }
        a.meta_ = std::move(*meta);
    } else {
        TW_TRY(v2, store->read_file(dir / ".zarray", kMaxDocumentBytes, found));
        if (!found) {
            return tl::unexpected(core::error::other_error(
                fmt::format("no array at {} (neither zarr.json nor .zarray)", node)));
        }
        bool attrs_found = false;
        TW_TRY(attrs, store->read_file(dir / ".zattrs", kMaxDocumentBytes, attrs_found));
        std::optional<std::string_view> attrs_text;
        if (attrs_found)
            attrs_text =
                std::string_view(reinterpret_cast<const char*>(attrs.data()), attrs.size());
        auto meta =
            parse_v2_array({reinterpret_cast<const char*>(v2.data()), v2.size()}, attrs_text);
        if (!meta) {
            return tl::unexpected(
                core::error::other_error(fmt::format("{}/.zarray: {}", node == "/" ? "" : node,
                                                     core::error::display_error(meta.error()))));
        }
        a.meta_ = std::move(*meta);
    }
    a.store_ = std::move(store);
    a.node_ = std::move(node);
    a.dir_ = std::move(dir);
    return a;
}

core::Result<void> Array::store_metadata() const {
    TW_CHECK(make_dirs(dir_));
    const std::string text = pretty_json(array_document(meta_));
    return store_->write_file(dir_ / "zarr.json",
                              {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

core::Result<core::Bytes> Array::load_chunk(std::span<const std::uint64_t> coords,
                                            bool& found) const {
    const std::uint64_t raw = meta_.chunk_elements() * meta_.element_size();
    // Deflate can grow incompressible data by a few bytes per 64 KiB block.
    const std::uint64_t limit = raw + raw / 64 + 4096;
    TW_TRY(stored, store_->read_file(dir_ / chunk_key(meta_, coords), limit, found));
    if (!found) return core::Bytes{};
    auto decoded = decode_chunk(meta_, stored);
    if (!decoded) {
        return tl::unexpected(core::error::other_error(
            fmt::format("chunk {} of {}: {}", chunk_key(meta_, coords), node_,
                        core::error::display_error(decoded.error()))));
    }
    return std::move(*decoded);
}

core::Result<void> Array::store_subset(std::span<const std::uint64_t> start,
                                       std::span<const std::uint64_t> extent,
                                       std::span<const std::uint8_t> data) const {
    TW_CHECK(check_box(meta_, start, extent));
    const std::size_t es = meta_.element_size();
    std::uint64_t elements = 1;
    for (const auto e : extent)
        elements *= e; // within the array's shape, checked above
    if (data.size() / es != elements || data.size() % es != 0) {
        return tl::unexpected(core::error::other_error(fmt::format(
            "{} bytes given for a subset of {} elements of {} bytes", data.size(), elements, es)));
    }
    const auto coords = chunks_of_box(meta_, start, extent);
    if (coords.empty()) return {};
    // Chunk directories first, on this thread: the encoders then only create files.
    std::set<std::string> dirs;
    for (const auto& c : coords) {
        const std::string key = chunk_key(meta_, c);
        const auto slash = key.rfind('/');
        dirs.insert(slash == std::string::npos ? std::string() : key.substr(0, slash));
    }
    for (const auto& d : dirs)
        TW_CHECK(make_dirs(d.empty() ? dir_ : dir_ / d));
    std::vector<std::optional<core::Error>> errors(coords.size());
    core::parallel::parallel_for(0, coords.size(), 1, [&](std::size_t i) {
        auto stored = [&]() -> core::Result<void> {
            const ChunkBox b = chunk_box(meta_, coords[i], start, extent);
            std::optional<core::Bytes> buffer;
            if (!b.covers_whole) {
                bool found = false;
                TW_TRY(existing, load_chunk(coords[i], found));
                if (found) buffer = std::move(existing);
            }
            if (!buffer && b.covers_whole && inside_array(meta_, b.origin)) {
                // Every byte is about to be copied in: no need to fill it first.
                buffer = core::Bytes::for_overwrite(
                    static_cast<std::size_t>(meta_.chunk_elements() * es));
            }
            if (!buffer) buffer = filled(meta_.chunk_elements(), meta_.fill_bytes);
            if (!buffer) return tl::unexpected(core::error::other_error("no memory for a chunk"));
            copy_box(data.data(), extent, minus(b.lo, start), buffer->data(), meta_.chunks,
                     minus(b.lo, b.origin), minus(b.hi, b.lo), es);
            TW_TRY(encoded, encode_chunk(meta_, buffer->span()));
            return store_->write_file(dir_ / chunk_key(meta_, coords[i]), encoded);
        }();
        if (!stored) errors[i] = std::move(stored).error();
    });
    return first_error(errors);
}

core::Result<core::Bytes> Array::retrieve_subset(std::span<const Range> ranges) const {
    const std::size_t n = meta_.shape.size();
    std::vector<std::uint64_t> start(n), extent(n);
    if (ranges.size() != n) {
        return tl::unexpected(core::error::other_error(
            fmt::format("a subset of {} dimensions for an array of {}", ranges.size(), n)));
    }
    std::uint64_t elements = 1;
    for (std::size_t d = 0; d < n; ++d) {
        if (ranges[d].end < ranges[d].start) {
            return tl::unexpected(
                core::error::other_error("a subset range that ends before it starts"));
        }
        start[d] = ranges[d].start;
        extent[d] = ranges[d].end - ranges[d].start;
        const auto next = core::checked_mul(elements, extent[d]);
        if (!next) return tl::unexpected(core::error::other_error("a subset too large to hold"));
        elements = *next;
    }
    TW_CHECK(check_box(meta_, start, extent));
    auto out = filled(elements, meta_.fill_bytes);
    if (!out) {
        return tl::unexpected(core::error::other_error(
            fmt::format("no memory for a subset of {} elements", elements)));
    }
    const auto coords = chunks_of_box(meta_, start, extent);
    std::vector<std::optional<core::Error>> errors(coords.size());
    const std::size_t es = meta_.element_size();
    core::parallel::parallel_for(0, coords.size(), 1, [&](std::size_t i) {
        bool found = false;
        auto chunk = load_chunk(coords[i], found);
        if (!chunk) {
            errors[i] = std::move(chunk).error();
            return;
        }
        if (!found) return;
        const ChunkBox b = chunk_box(meta_, coords[i], start, extent);
        copy_box(chunk->data(), meta_.chunks, minus(b.lo, b.origin), out->data(), extent,
                 minus(b.lo, start), minus(b.hi, b.lo), es);
    });
    TW_CHECK(first_error(errors));
    return std::move(*out);
}

} // namespace tarnwhistle::zarr_store
