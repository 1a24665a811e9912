// Multi-producer, single-consumer channels between threads.
//
// make_channel<T>() is unbounded; make_bounded_channel<T>(n) holds at most n
// values and makes senders wait while it is full. Either end notices when the
// other is gone: receiving from a channel whose senders have all been
// destroyed yields the values still queued and then Disconnected; sending to a
// channel whose receiver has been destroyed fails at once and hands the value
// back.
#pragma once

#include "base/monotonic_clock.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace base {

enum class RecvError { Empty, Timeout, Disconnected };
enum class SendError { Full, Disconnected };

namespace channel_detail {

template <class T> struct State {
    std::mutex mutex;
    std::condition_variable readable;
    std::condition_variable writable;
    std::deque<T> queue;
    std::size_t capacity = 0; // 0: unbounded
    std::size_t senders = 1;
    bool receiver_alive = true;

    bool full() const { return capacity != 0 && queue.size() >= capacity; }
};

} // namespace channel_detail

template <class T> class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { release(); }

    // Queues `value`, waiting for room on a full bounded channel. Fails with
    // the value handed back when the receiver is gone.
    std::expected<void, T> send(T value) const {
        if (!state_) {
            return std::unexpected(std::move(value));
        }
        std::unique_lock lock(state_->mutex);
        state_->writable.wait(lock, [&] { return !state_->receiver_alive || !state_->full(); });
        if (!state_->receiver_alive) {
            return std::unexpected(std::move(value));
        }
        state_->queue.push_back(std::move(value));
        lock.unlock();
        state_->readable.notify_one();
        return {};
    }

    // Queues `value` only if there is room now.
    std::expected<void, std::pair<SendError, T>> try_send(T value) const {
        if (!state_) {
            return std::unexpected(std::pair{SendError::Disconnected, std::move(value)});
        }
        std::unique_lock lock(state_->mutex);
        if (!state_->receiver_alive) {
            return std::unexpected(std::pair{SendError::Disconnected, std::move(value)});
        }
        if (state_->full()) {
            return std::unexpected(std::pair{SendError::Full, std::move(value)});
        }
        state_->queue.push_back(std::move(value));
        lock.unlock();
        state_->readable.notify_one();
        return {};
    }

    bool is_disconnected() const {
        if (!state_) {
            return true;
        }
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive;
    }

private:
    void release() {
        if (!state_) {
            return;
        }
        bool last;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) {
            state_->readable.notify_all();
        }
        state_.reset();
    }

    std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T> class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { release(); }

    // Waits for the next value; nullopt once every sender is gone and the
    // queue is drained.
    std::optional<T> recv() {
        if (!state_) {
            return std::nullopt;
        }
        std::unique_lock lock(state_->mutex);
        state_->readable.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop(lock);
    }

    std::expected<T, RecvError> try_recv() {
        if (!state_) {
            return std::unexpected(RecvError::Disconnected);
        }
        std::unique_lock lock(state_->mutex);
        if (state_->queue.empty()) {
            return std::unexpected(state_->senders == 0 ? RecvError::Disconnected : RecvError::Empty);
        }
        return *pop(lock);
    }

    template <class Rep, class Period>
    std::expected<T, RecvError> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
        return recv_until(MonotonicClock::now() + timeout);
    }

    std::expected<T, RecvError> recv_until(MonotonicInstant deadline) {
        if (!state_) {
            return std::unexpected(RecvError::Disconnected);
        }
        std::unique_lock lock(state_->mutex);
        bool ready = state_->readable.wait_until(
            lock, deadline, [&] { return !state_->queue.empty() || state_->senders == 0; });
        if (!ready) {
            return std::unexpected(RecvError::Timeout);
        }
        if (state_->queue.empty()) {
            return std::unexpected(RecvError::Disconnected);
        }
        return *pop(lock);
    }

    bool is_disconnected() const {
        if (!state_) {
            return true;
        }
        std::lock_guard lock(state_->mutex);
        return state_->senders == 0;
    }

private:
    std::optional<T> pop(std::unique_lock<std::mutex>& lock) {
        if (state_->queue.empty()) {
            return std::nullopt;
        }
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        lock.unlock();
        state_->writable.notify_one();
        return value;
    }

    void release() {
        if (!state_) {
            return;
        }
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            state_->queue.clear();
        }
        state_->writable.notify_all();
        state_.reset();
    }

    std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T> std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<channel_detail::State<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

// A channel holding at most `capacity` values (at least one).
template <class T> std::pair<Sender<T>, Receiver<T>> make_bounded_channel(std::size_t capacity) {
    auto state = std::make_shared<channel_detail::State<T>>();
    state->capacity = capacity == 0 ? 1 : capacity;
    return {Sender<T>(state), Receiver<T>(state)};
}

} // namespace base
