#include "chrom/chemstation_walk.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/source/lossy_utf8.hpp"
#include "core/text/single_byte.hpp"
#include "core/text/utf16.hpp"
#include "core/text/utf8_decode.hpp"

namespace tarnwhistle::chrom::chemstation_report {

namespace {

std::string last_component(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last == "." || last == ".." || last == "/") return std::string();
    return core::source::lossy_utf8(last);
}

std::string relative_name(std::string_view path, std::string_view root) {
    std::string_view rest = path;
    if (rest.size() >= root.size() && rest.substr(0, root.size()) == root &&
        (rest.size() == root.size() || rest[root.size()] == '/' || root.ends_with('/'))) {
        rest.remove_prefix(root.size());
    }
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    std::string out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || rest[i] == '/') {
            if (i > start) {
                if (!out.empty()) out += '/';
                out += core::source::lossy_utf8(rest.substr(start, i - start));
            }
            start = i + 1;
        }
    }
    return out;
}

std::optional<std::string> real_path(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

bool lies_under(std::string_view path, std::string_view folder) {
    if (folder == "/") return path.size() > 1 && path.front() == '/';
    return path.size() > folder.size() + 1 && path.substr(0, folder.size()) == folder &&
           path[folder.size()] == '/';
}

enum class LocalKind : std::uint8_t { File, Directory, Skip };

// What a local entry is, examined without following a link; a link counts as the regular file it
// names only when that file lies inside the folder.
core::Result<LocalKind> local_kind(const std::string& path, const std::string& real_root) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return core::fail(core::error::io_error(path, core::IoError::from_os(errno)));
    if (S_ISDIR(st.st_mode)) return LocalKind::Directory;
    if (S_ISREG(st.st_mode)) return LocalKind::File;
    if (!S_ISLNK(st.st_mode)) return LocalKind::Skip;
    const auto real = real_path(path);
    if (!real || !lies_under(*real, real_root)) return LocalKind::Skip;
    struct stat target {};
    if (::stat(real->c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return LocalKind::Skip;
    return LocalKind::File;
}

struct WalkContext {
    const core::Fs& fs;
    std::string root;
    std::optional<std::string> real_root; // local disk only
    std::size_t seen = 0;
};

core::Result<void> walk(WalkContext& ctx, const std::string& dir, std::uint32_t depth,
                        std::vector<ChemStationWalkEntry>& entries) {
    auto listing = ctx.fs.read_dir(dir);
    if (!listing) return core::fail(core::error::io_error(dir, std::move(listing).error()));
    struct Keyed {
        std::string key;
        const core::DirEntry* entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(listing->size());
    for (const core::DirEntry& e : *listing)
        keyed.push_back({last_component(e.path()), &e});
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    for (const Keyed& k : keyed) {
        if (++ctx.seen > kMaxFolderEntries) {
            return core::fail(core::error::unsupported_error(
                fmt::format("a data folder of more than {} entries", kMaxFolderEntries),
                "Only the files of one acquisition are read from a .D folder; open the signal "
                "files themselves.",
                "chemstation"));
        }
        const std::string& path = k.entry->path();
        bool is_dir = false;
        std::uint64_t size = 0;
        if (ctx.real_root) {
            TW_TRY(kind, local_kind(path, *ctx.real_root));
            if (kind == LocalKind::Skip) continue;
            is_dir = kind == LocalKind::Directory;
        }
        auto meta = ctx.fs.metadata(path);
        if (!meta) return core::fail(core::error::io_error(path, std::move(meta).error()));
        if (!ctx.real_root) is_dir = meta->is_dir;
        size = meta->len;
        if (is_dir) {
            if (depth < kMaxWalkDepth) TW_CHECK(walk(ctx, path, depth + 1, entries));
            continue;
        }
        entries.push_back({relative_name(path, ctx.root), path, size});
    }
    return {};
}

} // namespace

core::Result<void> walk_folder(const core::Fs& fs, const std::string& dir, const std::string& root,
                               std::uint32_t depth, std::vector<ChemStationWalkEntry>& entries) {
    WalkContext ctx{fs, root, std::nullopt, 0};
    if (fs.is_local()) {
        ctx.real_root = real_path(root.empty() ? std::string(".") : root);
        if (!ctx.real_root)
            return core::fail(core::error::io_error(root, core::IoError::from_os(errno)));
    }
    return walk(ctx, dir, depth, entries);
}

core::Result<std::vector<std::uint8_t>> read_head(const core::Fs& fs, const std::string& path,
                                                  std::size_t limit) {
    auto source = fs.open(path);
    if (!source) return core::fail(core::error::io_error(path, std::move(source).error()));
    std::vector<std::uint8_t> out(limit);
    std::size_t have = 0;
    while (have < limit) {
        auto got =
            (*source)->read_at(have, std::span<std::uint8_t>(out.data() + have, limit - have));
        if (!got) {
            if (got.error().is_interrupted()) continue;
            return core::fail(core::error::io_error(path, std::move(got).error()));
        }
        if (*got == 0) break;
        have += *got;
    }
    out.resize(have);
    return out;
}

std::string decode_report_text(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        auto rest = bytes.subspan(2);
        if (rest.size() % 2 == 1) rest = rest.first(rest.size() - 1);
        return core::text::decode_utf16(rest, /*big_endian=*/false);
    }
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        bytes = bytes.subspan(3);
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (core::text::is_valid_utf8(view)) return std::string(view);
    return core::text::latin1_to_string(bytes);
}

} // namespace tarnwhistle::chrom::chemstation_report
