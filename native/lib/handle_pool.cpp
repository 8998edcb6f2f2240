#include "lib/handle_pool.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <iterator>

#include <unistd.h>

#include <fmt/format.h>

#include "core/session/wrap_strict.hpp"

namespace tarnwhistle::native::pool {

namespace {

// The pools whose leases this thread holds, innermost last.
thread_local std::vector<const HandlePool*> t_leased;
// The input whose host callback this thread is running, if any.
thread_local const core::Fs* t_host_input = nullptr;

void forget_lease(const HandlePool* pool) {
    for (auto it = t_leased.rbegin(); it != t_leased.rend(); ++it) {
        if (*it != pool) continue;
        t_leased.erase(std::next(it).base());
        return;
    }
}

} // namespace

HostCallScope::HostCallScope(const core::Fs* input) : previous_(t_host_input) {
    t_host_input = input;
}

HostCallScope::~HostCallScope() {
    t_host_input = previous_;
}

std::uint64_t handle_limit(const char* env_value, long online_cpus) {
    const std::uint64_t fallback =
        online_cpus <= 0 ? 1 : std::min<std::uint64_t>(static_cast<std::uint64_t>(online_cpus), 4);
    if (env_value == nullptr) return fallback;
    std::string_view text(env_value);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return fallback;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return fallback;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return fallback;
        value = value * 10 + digit;
    }
    return value == 0 ? fallback : value;
}

std::uint64_t handle_limit_from_environment() {
    // Invalid UTF-8 cannot parse as digits, so it falls back to the default like any other text.
    return handle_limit(std::getenv("TARNWHISTLE_PY_HANDLES"), sysconf(_SC_NPROCESSORS_ONLN));
}

Lease::Lease(HandlePool& pool, core::DatasetPtr handle)
    : pool_(&pool), handle_(std::move(handle)), uncaught_at_start_(std::uncaught_exceptions()) {
    t_leased.push_back(pool_);
}

Lease::Lease(Lease&& other) noexcept
    : pool_(other.pool_), handle_(std::move(other.handle_)),
      uncaught_at_start_(other.uncaught_at_start_) {}

Lease::~Lease() {
    if (handle_)
        pool_->release(std::move(handle_), std::uncaught_exceptions() > uncaught_at_start_);
}

HandlePool::HandlePool(std::string path, std::string format, core::OpenRequest request,
                       core::DatasetPtr first, RegistryBuilder build_registry, std::uint64_t limit)
    : path_(std::move(path)), format_(std::move(format)), request_(std::move(request)),
      build_registry_(build_registry), limit_(limit) {
    idle_.push_back(std::move(first));
    open_count_ = 1;
}

HandlePool::~HandlePool() = default;

tl::expected<core::DatasetPtr, std::string> HandlePool::open_handle() const {
    const core::FormatRegistry registry = build_registry_();
    for (const auto& format : registry.formats()) {
        if (format->info().id != format_) continue;
        auto opened = format->open(request_);
        if (!opened) return tl::unexpected(core::error::display_error(opened.error()));
        core::DatasetPtr handle = std::move(*opened);
        if (registry.strict()) handle = core::session::wrap_strict(std::move(handle));
        return handle;
    }
    return tl::unexpected(fmt::format("format {} is not registered", format_));
}

tl::expected<Lease, std::string> HandlePool::lease(bool may_grow) {
    const auto poisoned_message = [&] {
        return fmt::format("tarnwhistle: dataset pool poisoned for {}", path_);
    };
    const auto closed_message = [&] {
        return fmt::format("I/O operation on closed file: {}", path_);
    };
    const bool reentrant = std::find(t_leased.begin(), t_leased.end(), this) != t_leased.end() ||
                           (t_host_input != nullptr && t_host_input == request_.fs.get());
    if (reentrant) {
        return tl::unexpected(
            fmt::format("re-entrant call on {}: it was made from inside another call on the same "
                        "file (for example from the file object's read()) and would wait for that "
                        "call forever",
                        path_));
    }
    std::unique_lock lock(mutex_);
    if (poisoned_) return tl::unexpected(poisoned_message());
    if (closed_) return tl::unexpected(closed_message());
    while (true) {
        if (!idle_.empty()) {
            core::DatasetPtr handle = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(handle));
        }
        const std::uint64_t open_now = open_count_.load();
        const bool open_further = open_now == 0 || transient_ || (may_grow && open_now < limit_);
        if (!open_further) {
            available_.wait(lock);
            if (poisoned_) return tl::unexpected(poisoned_message());
            if (closed_) return tl::unexpected(closed_message());
            continue;
        }
        const bool others_open = open_now > 0;
        ++open_count_;
        lock.unlock();
        auto opened = open_handle();
        if (opened) return Lease(*this, std::move(*opened));
        --open_count_;
        if (!others_open) return tl::unexpected(std::move(opened).error());
        // Another handle exists: wait for it instead of failing.
        lock.lock();
        if (poisoned_) return tl::unexpected(poisoned_message());
        if (closed_) return tl::unexpected(closed_message());
        may_grow = false;
    }
}

void HandlePool::release(core::DatasetPtr handle, bool unwinding) {
    forget_lease(this);
    if (unwinding) {
        handle.reset();
        --open_count_;
        available_.notify_all();
        return;
    }
    std::unique_lock lock(mutex_);
    if (poisoned_) {
        lock.unlock();
        available_.notify_one();
        return; // the handle closes here
    }
    if (closed_ || transient_) {
        --open_count_;
        lock.unlock();
        available_.notify_one();
        return;
    }
    try {
        idle_.push_back(std::move(handle));
    } catch (...) {
        // Failing while holding the lock leaves the pool in an unknown state: refuse from now on.
        poisoned_ = true;
        lock.unlock();
        available_.notify_all();
        throw;
    }
    lock.unlock();
    available_.notify_one();
}

void HandlePool::close_idle_locked() {
    if (poisoned_) return;
    open_count_ -= idle_.size();
    idle_.clear();
}

void HandlePool::close() {
    closed_ = true;
    {
        std::lock_guard lock(mutex_);
        close_idle_locked();
    }
    available_.notify_all();
}

void HandlePool::set_transient(bool on) {
    transient_ = on;
    if (!on) return;
    {
        std::lock_guard lock(mutex_);
        close_idle_locked();
    }
    available_.notify_all();
}

} // namespace tarnwhistle::native::pool
