#pragma once
// Parsed qPCR files shared between the data sets opened on one unchanged local file (the handle
// pool opens several per file; each would otherwise parse a file of up to 2 GiB again).
//
// Entries are weak: a parsed file lives as long as some data set holds it, so the cache itself
// keeps no memory beyond the open data sets. A file is known by device, inode, size and
// modification time, taken before and after reading; a file that changed meanwhile is not shared.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "core/source/fs.hpp"

namespace tarnwhistle::qpcr::dataset {

struct QpcrContent;

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_s = 0;
    std::int64_t modified_ns = 0;
    std::string_view format{}; // static text
    bool operator==(const FileIdentity&) const = default;
};

// The identity of a request's input on the local file system; none for other inputs (bytes,
// file objects) and when the file cannot be examined.
std::optional<FileIdentity> file_identity(const core::OpenRequest& request,
                                          std::string_view format);

// The content parsed from that identity while some data set still holds it.
std::shared_ptr<const QpcrContent> shared_content(const FileIdentity& identity);

// Offers a parsed content for sharing under its identity.
void share_content(const FileIdentity& identity, const std::shared_ptr<const QpcrContent>& content);

} // namespace tarnwhistle::qpcr::dataset
