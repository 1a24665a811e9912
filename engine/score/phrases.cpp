/*
 * Cuts a label list into consecutive ranges in one pass that tracks whether singing is on and
 * whether a breath is waiting. Each range starts where the one before it ended, which leaves no
 * gaps.
 */
#include "engine/score/phrases.h"

#include "engine/score/phone_set.h"

namespace engine::score {

namespace {

enum class LabelClass { Sung, Pause, Breath };

// An index outside the phone set has an empty name and therefore counts as sung.
LabelClass classify(const Label& label) {
    const std::string_view name = phone_set_name(label.phoneme);
    if (name == "pau" || name == "sil") {
        return LabelClass::Pause;
    }
    if (name == "br") {
        return LabelClass::Breath;
    }
    return LabelClass::Sung;
}

} // namespace

std::vector<Phrase> inference_phrases(std::span<const Label> labels) {
    std::vector<Phrase> phrases;
    if (labels.empty()) {
        return phrases;
    }
    // Taking the state from the first label keeps an empty phrase from being closed at index 0.
    bool singing = classify(labels[0]) == LabelClass::Sung;
    bool breath_pending = false;
    std::size_t phrase_start = 0;
    auto close_at = [&](std::size_t i, bool voiced) {
        phrases.push_back(Phrase{phrase_start, i, voiced});
        phrase_start = i;
    };

    for (std::size_t i = 0; i < labels.size(); ++i) {
        switch (classify(labels[i])) {
        case LabelClass::Breath:
            breath_pending = true;
            break;
        case LabelClass::Pause:
            // Drops a waiting breath, which stays in the sung phrase: "a br pau a" gives 0..2
            // voiced, 2..3 silent and 3..4 voiced.
            breath_pending = false;
            if (singing) {
                close_at(i, true);
                singing = false;
            }
            break;
        case LabelClass::Sung:
            if (!singing) {
                close_at(i, false);
                singing = true;
                breath_pending = false;
            } else if (breath_pending) {
                close_at(i, true); // the breath stays at the end of the closed phrase
                breath_pending = false;
            }
            break;
        }
    }
    // No later label closes the last phrase, so it is added here with the state the pass ended in.
    if (phrase_start < labels.size()) {
        phrases.push_back(Phrase{phrase_start, labels.size(), singing});
    }
    return phrases;
}

} // namespace engine::score
