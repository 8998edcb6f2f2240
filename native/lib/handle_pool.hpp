#pragma once
// The open data sets ("handles") of one opened input, leased to calls that run at the same time.
// Further handles are opened from the kept request with the format's own open; a closed pool
// refuses every lease. Python-free: the module calls it with the interpreter lock released.
// A data set serves one call at a time and takes no lock of its own: the pool is what keeps that
// true, since a handle belongs to one lease until it is returned. The pool's own state is behind
// its mutex or atomic.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "core/dataset.hpp"
#include "core/registry.hpp"
#include "core/source/fs.hpp"

namespace tarnwhistle::native::pool {

// Builds a fresh registry; the pool uses it to find its format again when it opens a handle.
using RegistryBuilder = core::FormatRegistry (*)();

// The limit of handles a growing lease opens: TARNWHISTLE_PY_HANDLES when it is an unsigned
// decimal above 0 (an optional leading "+", nothing else), else min(online CPUs, 4), else 1.
std::uint64_t handle_limit(const char* env_value, long online_cpus);
std::uint64_t handle_limit_from_environment();

class HandlePool;

// Marks the current thread as running a host callback (a Python file object's read) for the input
// reached through `input`. A call on that input's pool from inside the callback would wait for
// the very lease that is reading, so the pool refuses it instead.
class HostCallScope {
public:
    explicit HostCallScope(const core::Fs* input);
    ~HostCallScope();
    HostCallScope(const HostCallScope&) = delete;
    HostCallScope& operator=(const HostCallScope&) = delete;

private:
    const core::Fs* previous_;
};

// A leased handle; going out of scope returns it to its pool.
class Lease {
public:
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    ~Lease();

    core::Dataset& operator*() const { return *handle_; }
    core::Dataset* operator->() const { return handle_.get(); }

private:
    friend class HandlePool;
    Lease(HandlePool& pool, core::DatasetPtr handle);
    HandlePool* pool_;
    core::DatasetPtr handle_;
    int uncaught_at_start_;
};

class HandlePool {
public:
    HandlePool(std::string path, std::string format, core::OpenRequest request,
               core::DatasetPtr first, RegistryBuilder build_registry,
               std::uint64_t limit = handle_limit_from_environment());
    HandlePool(const HandlePool&) = delete;
    HandlePool& operator=(const HandlePool&) = delete;
    ~HandlePool();

    // A handle for one call, or the message of why none can be had. may_grow (read_plane only)
    // lets the pool open handles up to its limit while others are in use. A lease asked for from
    // inside one of this pool's own leases on the same thread, or from a host callback reading
    // this pool's input, is refused: it could wait for itself forever.
    tl::expected<Lease, std::string> lease(bool may_grow);

    // Refuses every later lease and closes the idle handles; leased ones close when returned.
    void close();
    // With transient mode on, every returned handle is closed; turning it on closes idle ones.
    void set_transient(bool on);

    bool closed() const { return closed_.load(); }
    std::uint64_t handle_count() const { return open_count_.load(); }
    std::uint64_t limit() const { return limit_; }
    const std::string& path() const { return path_; }
    const std::string& format() const { return format_; }
    const core::OpenRequest& request() const { return request_; }

private:
    friend class Lease;
    void release(core::DatasetPtr handle, bool unwinding);
    tl::expected<core::DatasetPtr, std::string> open_handle() const;
    void close_idle_locked();

    std::string path_;
    std::string format_;
    core::OpenRequest request_;
    RegistryBuilder build_registry_;
    std::uint64_t limit_;

    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<core::DatasetPtr> idle_; // a stack: the last returned is leased first
    bool poisoned_ = false;              // under mutex_
    std::atomic<std::uint64_t> open_count_{0};
    std::atomic<bool> closed_{false};
    std::atomic<bool> transient_{false};
};

} // namespace tarnwhistle::native::pool
