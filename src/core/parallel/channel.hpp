#pragma once
// A bounded channel between threads: blocking send and receive, and close.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace tarnwhistle::core::parallel {

// Holds at most `capacity` values in flight. Capacity 0 is a rendezvous: a send completes only
// once a receiver has taken its value. Any number of senders and receivers may use it.
//
// close() (from either side) makes every later or blocked send fail; receivers still get the
// values already held, then none. A blocked rendezvous send fails unless its value was taken.
// The waits block the thread: a pool task should only use a channel whose other side runs on a
// thread of its own (see thread_scope).
template <class T> class Channel {
public:
    explicit Channel(std::size_t capacity) : capacity_(capacity) {}
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Waits for room and hands `value` over; false when the channel is closed (value dropped).
    [[nodiscard]] bool send(T value) {
        std::unique_lock lk(mu_);
        const std::size_t room = capacity_ == 0 ? 1 : capacity_;
        not_full_.wait(lk, [&] { return closed_ || items_.size() < room; });
        if (closed_) return false;
        items_.push_back(std::move(value));
        const std::uint64_t ticket = pushed_++;
        not_empty_.notify_one();
        if (capacity_ != 0) return true;
        taken_cv_.wait(lk, [&] { return closed_ || taken_ > ticket; });
        if (taken_ > ticket) return true;
        // Closed before anyone took it: this sender's value is the one still held.
        items_.pop_back();
        --pushed_;
        not_full_.notify_one();
        return false;
    }

    // Waits for a value; none once the channel is closed and empty.
    [[nodiscard]] std::optional<T> recv() {
        std::unique_lock lk(mu_);
        not_empty_.wait(lk, [&] { return closed_ || !items_.empty(); });
        if (items_.empty()) return std::nullopt;
        std::optional<T> value(std::move(items_.front()));
        items_.pop_front();
        ++taken_;
        not_full_.notify_one();
        if (capacity_ == 0) taken_cv_.notify_all();
        return value;
    }

    // Idempotent; wakes every blocked sender and receiver.
    void close() {
        {
            std::lock_guard lk(mu_);
            closed_ = true;
        }
        not_full_.notify_all();
        not_empty_.notify_all();
        taken_cv_.notify_all();
    }

    [[nodiscard]] bool closed() const {
        std::lock_guard lk(mu_);
        return closed_;
    }

private:
    const std::size_t capacity_;
    mutable std::mutex mu_;
    std::condition_variable not_full_;
    std::condition_variable not_empty_;
    std::condition_variable taken_cv_; // rendezvous senders waiting for their value to be taken
    std::deque<T> items_;
    std::uint64_t pushed_ = 0; // values ever queued (less those withdrawn)
    std::uint64_t taken_ = 0;  // values ever received
    bool closed_ = false;
};

} // namespace tarnwhistle::core::parallel
