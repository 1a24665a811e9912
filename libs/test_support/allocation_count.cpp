/*
 * Replaces the global operator new and delete with versions that keep count and take their memory
 * from malloc. The forms of new lead to allocate and the forms of delete to release, which update
 * shared atomic totals; a thread-local flag decides whether a call also enters the counted total.
 * The atomics are relaxed because they order no other data, so values read one after another are
 * not a snapshot of one moment.
 */
#include "test_support/allocation_count.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> g_news{0};
std::atomic<std::uint64_t> g_counted{0};
std::atomic<std::size_t> g_held{0};
std::atomic<std::size_t> g_peak{0};
thread_local bool t_counted = false;

// When the exchange fails, it reloads peak, so the loop ends once another thread has stored a
// higher one. With now = 124 and peak = 110 it stores 124, unless a rival has stored 130 first.
void note_held(void* p) {
    const std::size_t size = malloc_usable_size(p);
    const std::size_t now = g_held.fetch_add(size, std::memory_order_relaxed) + size;
    std::size_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void* allocate(std::size_t size, std::size_t alignment = 0) {
    g_news.fetch_add(1, std::memory_order_relaxed);
    if (t_counted) {
        g_counted.fetch_add(1, std::memory_order_relaxed);
    }
    // A request for zero bytes must still give a unique non-null pointer.
    if (size == 0) {
        size = 1;
    }
    // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become (100 + 63) / 64 * 64
    // = 128.
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    note_held(p);
    return p;
}

void release(void* p) noexcept {
    if (p == nullptr) {
        return;
    }
    if (t_counted) {
        g_counted.fetch_add(1, std::memory_order_relaxed);
    }
    // The size must be read before the free, and by the same function as in note_held, so that the
    // two cancel out.
    g_held.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}

void* allocate_nothrow(std::size_t size) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

} // namespace

namespace test_support::allocation_count {

std::uint64_t news() {
    return g_news.load(std::memory_order_relaxed);
}

std::uint64_t counted_calls() {
    return g_counted.load(std::memory_order_relaxed);
}

void count_this_thread(bool on) {
    t_counted = on;
}

std::size_t bytes_held() {
    return g_held.load(std::memory_order_relaxed);
}

std::size_t peak_bytes_held() {
    return g_peak.load(std::memory_order_relaxed);
}

// Starts from the held bytes, not zero, because blocks still alive belong to the next peak too.
void reset_peak() {
    g_peak.store(g_held.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

} // namespace test_support::allocation_count

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_nothrow(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_nothrow(size);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
