/*
 * Works out the name of a copied voice and writes the copy into the score document. The two
 * functions share no state: the name is handed to duplicate_voice as an argument.
 */
#include "editor/ui/editor/voice_rail/voice_duplicate.h"

#include "base/numeric.h"
#include "base/white_space.h"
#include "editor/ui/foundation/translate.h"

#include <vector>

namespace editor::ui::voice_rail {

std::string duplicate_name(const score::VocalCast& source, std::uint8_t source_channel,
                           settings::UiLanguage language) {
    const std::string_view trimmed = base::trim_white_space(source.name);
    if (!trimmed.empty()) {
        return foundation::tr_message(language, i18n::UiMessage("voice-copy-named").with("name", trimmed));
    }
    // Channels count from 0 but are shown from 1, so source_channel 0 is named as 1.
    return foundation::tr_message(
        language,
        i18n::UiMessage("voice-copy-default").with("channel", static_cast<unsigned>(source_channel) + 1u));
}

void duplicate_voice(score::ScoreDocument& document, std::uint8_t source, std::uint8_t target,
                     std::string name) {
    score::VocalCast copy = document.cast_for_reading(source);
    copy.name = std::move(name);
    // Collected first, because appending to document.notes while looping over it could invalidate
    // the loop's iterators.
    std::vector<score::Note> notes;
    for (const score::Note& note : document.notes) {
        if (note.channel.value == source) {
            notes.push_back(note);
        }
    }
    const score::MidiChannel target_channel(target);
    document.cast_mut(target_channel) = std::move(copy);
    for (score::Note& note : notes) {
        // With next_id 7 and three notes, the copies get 7, 8 and 9, and next_id ends at 10.
        note.id = score::NoteId{document.next_id};
        document.next_id = base::saturating_add<std::uint64_t>(document.next_id, 1);
        note.channel = target_channel;
        document.notes.push_back(std::move(note));
    }
    if (document.notes.size() >= 2) {
        document.sort_notes();
    }
    document.active_channel = target_channel;
}

} // namespace editor::ui::voice_rail
