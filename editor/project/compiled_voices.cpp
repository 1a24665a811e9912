/*
 * Keeps the last compiled voice of each channel in one process-wide map behind a mutex. Callers
 * share ownership of an unchangeable answer, so one that is replaced stays valid for whoever still
 * holds it.
 */
#include "editor/project/compiled_voices.h"

#include <map>
#include <mutex>
#include <utility>

namespace editor::project {

namespace {

// One answer per voice channel, shared by the task lanes and the preview
// thread; an answer, once kept, is never changed.
struct Kept {
    std::mutex mutex;
    std::map<std::uint8_t, std::shared_ptr<const CompiledVoice>> voices;
};

Kept& kept() {
    static Kept answers;
    return answers;
}

} // namespace

std::shared_ptr<const CompiledVoice> compiled_voice(std::uint8_t channel, std::string_view package_digest,
                                                    std::string_view plan_key) {
    std::shared_ptr<const CompiledVoice> voice;
    {
        Kept& answers = kept();
        const std::lock_guard lock(answers.mutex);
        if (const auto found = answers.voices.find(channel); found != answers.voices.end()) {
            voice = found->second;
        }
    }
    // Compared after the lock is released: the shared pointer taken under it keeps the answer
    // alive even if the channel is overwritten meanwhile.
    if (voice && voice->package_digest == package_digest && voice->plan_key == plan_key) {
        return voice;
    }
    return nullptr;
}

void remember_compiled_voice(std::uint8_t channel, CompiledVoice voice) {
    // Allocated before locking, so the mutex is held only for the map change.
    auto shared = std::make_shared<const CompiledVoice>(std::move(voice));
    Kept& answers = kept();
    const std::lock_guard lock(answers.mutex);
    answers.voices.insert_or_assign(channel, std::move(shared));
}

} // namespace editor::project
