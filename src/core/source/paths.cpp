#include "core/source/paths.hpp"

#include <cerrno>
#include <vector>

#include "core/source/local_fs.hpp"
#include "core/source/lossy_utf8.hpp"
#include "core/text/utf8_decode.hpp"

namespace tarnwhistle::core::source {

namespace {

constexpr int kMaxListingFailures = 16;

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The raw last component (see file_name), or none.
std::optional<std::string_view> last_plain_component(std::string_view path) {
    std::optional<std::string_view> last;
    bool first = true;
    std::size_t i = 0;
    const bool rooted = !path.empty() && path.front() == '/';
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        const std::string_view part = path.substr(i, j - i);
        i = j + 1;
        if (part.empty()) continue;
        // "." counts only as a leading component of a relative path.
        if (part == "." && !(first && !rooted)) {
            first = false;
            continue;
        }
        first = false;
        last = part;
    }
    if (!last || *last == "." || *last == "..") return std::nullopt;
    return last;
}

} // namespace

std::string file_name(std::string_view path) {
    const auto last = last_plain_component(path);
    return last ? std::string(*last) : std::string();
}

bool has_extension(std::string_view path, std::span<const std::string_view> extensions) {
    const auto last = last_plain_component(path);
    if (!last) return false;
    const std::size_t dot = last->rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view extension = last->substr(dot + 1);
    if (!text::is_valid_utf8(extension)) return false;
    for (const std::string_view wanted : extensions)
        if (equals_ignore_ascii_case(extension, wanted)) return true;
    return false;
}

bool is_file(const Fs& fs, const std::string& name) {
    const auto m = fs.metadata(name);
    return m && !m->is_dir;
}

bool is_dir(const Fs& fs, const std::string& name) {
    const auto m = fs.metadata(name);
    return m && m->is_dir;
}

std::optional<std::string> find_entry_ignore_case(const Fs& fs, std::string_view dir,
                                                  std::string_view wanted) {
    const std::string directory = dir.empty() ? std::string(".") : std::string(dir);
    const auto entries = fs.read_dir(directory);
    if (!entries) return std::nullopt;
    std::vector<std::string> names;
    names.reserve(entries->size());
    for (const auto& entry : *entries)
        names.push_back(file_name(entry.path()));
    for (const auto& name : names)
        if (!name.empty() && lossy_utf8(name) == wanted) return join_path(directory, name);
    for (const auto& name : names)
        if (!name.empty() && equals_ignore_ascii_case(lossy_utf8(name), wanted))
            return join_path(directory, name);
    return std::nullopt;
}

IoResult<VisibleEntries> VisibleEntries::open(const std::string& dir) {
    DIR* handle = ::opendir(dir.c_str());
    if (handle == nullptr) return io_fail(IoError::from_os(errno));
    return VisibleEntries(dir, handle);
}

std::optional<std::string> VisibleEntries::next() {
    int failures = 0;
    while (handle_) {
        errno = 0;
        const dirent* entry = ::readdir(handle_.get());
        if (entry == nullptr) {
            // An entry that cannot be read is skipped; a listing that keeps failing ends.
            if (errno != 0 && ++failures < kMaxListingFailures) continue;
            handle_.reset();
            break;
        }
        const std::string name = lossy_utf8(entry->d_name);
        constexpr std::string_view sidecar = ".tarnwhistle.json";
        if (name.empty() || name.front() == '.') continue;
        if (name.size() >= sidecar.size() &&
            name.compare(name.size() - sidecar.size(), sidecar.size(), sidecar) == 0)
            continue;
        return join_path(dir_, entry->d_name);
    }
    return std::nullopt;
}

std::optional<std::string> zip_first_member(std::span<const std::uint8_t> head) {
    if (head.size() < 4) return std::nullopt;
    auto starts_with = [&](std::size_t at, std::initializer_list<std::uint8_t> sig) {
        if (head.size() < at + sig.size()) return false;
        std::size_t i = at;
        for (auto b : sig)
            if (head[i++] != b) return false;
        return true;
    };
    std::size_t header = 0;
    if (starts_with(0, {0x50, 0x4B, 0x03, 0x04})) {
        header = 0;
    } else if (starts_with(0, {0x50, 0x4B, 0x07, 0x08}) &&
               starts_with(4, {0x50, 0x4B, 0x03, 0x04})) {
        header = 4;
    } else {
        return std::nullopt;
    }
    if (head.size() < header + 28) return std::nullopt;
    const std::size_t name_len = head[header + 26] | (std::size_t{head[header + 27]} << 8);
    const std::size_t start = header + 30;
    if (head.size() < start || head.size() - start < name_len) return std::nullopt;
    return lossy_utf8(
        std::string_view(reinterpret_cast<const char*>(head.data() + start), name_len));
}

bool is_zip_magic(std::span<const std::uint8_t> head) {
    if (head.size() < 4 || head[0] != 0x50 || head[1] != 0x4B) return false;
    if ((head[2] == 0x03 && head[3] == 0x04) || (head[2] == 0x05 && head[3] == 0x06)) return true;
    return head.size() >= 8 && head[2] == 0x07 && head[3] == 0x08 && head[4] == 0x50 &&
           head[5] == 0x4B && head[6] == 0x03 && head[7] == 0x04;
}

} // namespace tarnwhistle::core::source
