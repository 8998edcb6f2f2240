#include "core/source/content_names.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "core/source/capped_read.hpp"
#include "core/source/local_file.hpp"
#include "core/source/local_fs.hpp"
#include "core/source/lossy_utf8.hpp"
#include "core/source/path_parts.hpp"

namespace tarnwhistle::core::source {

namespace {

Error outside_folder(std::string_view name, std::string_view format, std::string_view what) {
    return error::unsupported_error(
        fmt::format("{} name {:?} leads outside the data set's folder", what, lossy_utf8(name)),
        "Companion files are read only from the data set's own folder; place the file there "
        "under a plain name.",
        format);
}

// The name's components when it is acceptable in the given form.
std::optional<std::vector<std::string_view>> plain_components(std::string_view name,
                                                              NameForm form) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    if (form == NameForm::Plain && name.find_first_of("/\\") != std::string_view::npos)
        return std::nullopt;
    if (name.front() == '/') return std::nullopt;
    auto parts = path_parts(name);
    for (const auto part : parts)
        if (part == "..") return std::nullopt;
    if (parts.empty()) return std::nullopt;
    return parts;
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

// For the local disk: the real path of the companion, checked to lie under the real folder.
Result<std::string> resolve_local(const std::string& joined, std::string_view folder,
                                  std::string_view name, std::string_view format,
                                  std::string_view what) {
    const auto real_folder = real_path(folder.empty() ? std::string(".") : std::string(folder));
    if (!real_folder) return fail(error::io_error(folder, IoError::from_os(errno)));
    const auto real = real_path(joined);
    if (!real) return fail(error::io_error(joined, IoError::from_os(errno)));
    if (!lies_under(*real, *real_folder)) return fail(outside_folder(name, format, what));
    return *real;
}

} // namespace

std::string folder_of(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::string();
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

namespace {

struct Opened {
    std::string path;
    SourcePtr source;
};

Result<std::string> lexical_path(std::string_view folder, std::string_view name, NameForm form,
                                 std::string_view format, std::string_view what) {
    const auto parts = plain_components(name, form);
    if (!parts) return fail(outside_folder(name, format, what));
    std::string joined(folder);
    for (const auto part : *parts)
        joined = join_path(joined, part);
    return joined;
}

Result<Opened> open_checked(const Fs& fs, std::string_view folder, std::string_view name,
                            NameForm form, std::string_view format, std::string_view what) {
    TW_TRY(joined, lexical_path(folder, name, form, format, what));
    if (!fs.is_local()) {
        auto source = fs.open(joined);
        if (!source) return fail(error::io_error(joined, std::move(source).error()));
        return Opened{std::move(joined), std::move(*source)};
    }
    // Open the resolved path itself, not following a last link, so that what was checked is what
    // is read; the open never waits on a FIFO.
    TW_TRY(real, resolve_local(joined, folder, name, format, what));
    auto file = LocalFile::open(real, joined, /*no_follow=*/true);
    if (!file) return fail(error::io_error(joined, std::move(file).error()));
    auto regular = (*file)->is_regular();
    if (!regular) return fail(error::io_error(joined, std::move(regular).error()));
    if (!*regular)
        return fail(error::io_error(
            joined, IoError::with_message(IoErrorKind::InvalidInput, "not a regular file")));
    return Opened{std::move(joined), SourcePtr(std::move(*file))};
}

} // namespace

Result<std::string> content_path(const Fs& fs, std::string_view folder, std::string_view name,
                                 NameForm form, std::string_view format, std::string_view what) {
    TW_TRY(joined, lexical_path(folder, name, form, format, what));
    if (fs.is_local()) TW_CHECK(resolve_local(joined, folder, name, format, what));
    return joined;
}

Result<SourcePtr> open_content_file(const Fs& fs, std::string_view folder, std::string_view name,
                                    NameForm form, std::string_view format, std::string_view what) {
    TW_TRY(opened, open_checked(fs, folder, name, form, format, what));
    return std::move(opened.source);
}

Result<Bytes> read_content_file(const Fs& fs, std::string_view folder, std::string_view name,
                                NameForm form, std::uint64_t cap, std::string_view format,
                                std::string_view what) {
    TW_TRY(opened, open_checked(fs, folder, name, form, format, what));
    return read_capped(*opened.source, opened.path, cap, format, what);
}

} // namespace tarnwhistle::core::source
