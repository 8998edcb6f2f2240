#pragma once
// Which file on disk, and which version of it: two sources with equal identities read the same
// bytes. A file rewritten in place changes its size or modification time, so its identity.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tarnwhistle::core {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_seconds = 0;
    std::uint32_t modified_nanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct FileIdentityHash {
    std::size_t operator()(const FileIdentity& id) const noexcept {
        std::uint64_t h = 0xcbf29ce484222325u;
        for (std::uint64_t v :
             {id.device, id.inode, id.size, static_cast<std::uint64_t>(id.modified_seconds),
              static_cast<std::uint64_t>(id.modified_nanoseconds)})
            h = (h ^ v) * 0x100000001b3u;
        return static_cast<std::size_t>(h);
    }
};

} // namespace tarnwhistle::core
