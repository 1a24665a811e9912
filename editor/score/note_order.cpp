#include "editor/score/note_order.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

namespace editor::score {

void sort_in_copy_order(std::span<Note> notes) {
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
        return std::tie(a.start_tick, a.midi, a.id) < std::tie(b.start_tick, b.midi, b.id);
    });
}

void sort_in_demo_order(std::span<Note> notes) {
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
        return std::tie(a.start_tick, a.id) < std::tie(b.start_tick, b.id);
    });
}

namespace {

// A note's place in channel order, copied out of the note: sorting these
// reads no note again, where comparing through positions would reach into
// the large notes at every step.
struct OrderKey {
    std::uint32_t start_tick;
    NoteId id;
    std::size_t index;

    friend bool operator<(const OrderKey& a, const OrderKey& b) {
        return std::tie(a.start_tick, a.id, a.index) < std::tie(b.start_tick, b.id, b.index);
    }
};

std::vector<std::size_t> sorted_positions(std::vector<OrderKey>& keys) {
    // Notes in document order are already in this order within a channel.
    if (!std::is_sorted(keys.begin(), keys.end())) {
        std::sort(keys.begin(), keys.end());
    }
    std::vector<std::size_t> order;
    order.reserve(keys.size());
    for (const OrderKey& key : keys) {
        order.push_back(key.index);
    }
    return order;
}

} // namespace

std::vector<std::size_t> channel_order(std::span<const Note> notes, MidiChannel channel) {
    std::vector<OrderKey> keys;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (notes[i].channel == channel) {
            keys.push_back({notes[i].start_tick, notes[i].id, i});
        }
    }
    return sorted_positions(keys);
}

std::array<std::vector<std::size_t>, kChannelCount> channel_orders(std::span<const Note> notes) {
    std::array<std::vector<OrderKey>, kChannelCount> keys;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        keys[notes[i].channel.value].push_back({notes[i].start_tick, notes[i].id, i});
    }
    std::array<std::vector<std::size_t>, kChannelCount> orders;
    for (std::size_t c = 0; c < kChannelCount; ++c) {
        orders[c] = sorted_positions(keys[c]);
    }
    return orders;
}

} // namespace editor::score
