/*
 * Turns a score file into a repaired document. The path's extension decides which parser sees the
 * text first, and a parsed document passes through the repair step before it is returned. Read and
 * parse failures share one error type, whose kind selects the member that supplies the message.
 */
#include "editor/score/score_load.h"

#include "base/numeric.h"
#include "base/read_file.h"
#include "base/unicode.h"
#include "editor/score/legacy_json_score.h"
#include "editor/score/score_text.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace editor::score {

namespace {

// The smallest positive float step above 1, below which a tone weight
// counts as zero.
constexpr float kToneWeightEpsilon = 1.1920929e-7f;

// The extension of the path's last component: after its last ".", unless
// that dot begins the name; none for "..", "." and names without a dot.
std::string_view extension_of(const std::string& path) {
    std::string_view rest = path;
    while (true) {
        while (!rest.empty() && rest.back() == '/') {
            rest.remove_suffix(1);
        }
        // Only the dot goes here; the next round strips the slash it exposes. "a/b.json/./"
        // becomes "a/b.json/.", then "a/b.json/", then "a/b.json", which yields "json".
        if (rest.ends_with("/.") || rest == ".") {
            rest.remove_suffix(1);
            continue;
        }
        break;
    }
    const std::size_t slash = rest.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    if (name == "..") {
        return {};
    }
    // A file named just ".json" has no extension, so it is tried as score text first.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return name.substr(dot + 1);
}

ScoreLoadError json_error(base::JsonError error) {
    ScoreLoadError e;
    e.kind = ScoreLoadError::Kind::Json;
    e.json = std::move(error);
    return e;
}

} // namespace

std::string ScoreLoadError::text() const {
    return kind == Kind::Io ? io.message : json.text();
}

std::expected<ScoreDocument, ScoreLoadError> load_score(const std::filesystem::path& path) {
    auto text = base::read_text_file(path, kScoreFileLimit);
    if (!text) {
        return std::unexpected(
            ScoreLoadError{.kind = ScoreLoadError::Kind::Io, .io = std::move(text.error()), .json = {}});
    }
    std::expected<ScoreDocument, base::JsonError> document;
    if (base::ascii_iequals(extension_of(path.native()), "json")) {
        document = score_from_json_str(*text);
    } else if (auto from_text = read_score_text(*text)) {
        document = std::move(*from_text);
    } else {
        // The object-notation error is dropped: the JSON reading reports.
        document = score_from_json_str(*text);
    }
    if (!document) {
        return std::unexpected(json_error(std::move(document.error())));
    }
    normalize_loaded(*document);
    return std::move(*document);
}

void normalize_loaded(ScoreDocument& score) {
    if (score.casts.size() < kChannelCount) {
        std::vector<VocalCast> casts = default_casts();
        // Loaded casts overwrite the defaults from the front: with 3 loaded, entries 0 to 2 are
        // theirs and the rest stay default. A list of 16 or more skips this block.
        std::move(score.casts.begin(), score.casts.end(), casts.begin());
        score.casts = std::move(casts);
    }

    if (score.notes.empty()) {
        score.next_id = 1;
    } else {
        std::uint64_t largest = 0;
        for (const Note& note : score.notes) {
            largest = std::max(largest, note.id.value);
        }
        // Ids 3 and 9 give 10. At the largest 64-bit value the counter stays there, and
        // allocate_note_id then hands out nothing.
        score.next_id = base::saturating_add<std::uint64_t>(largest, 1);
    }

    // Must run before overlaps are resolved: a note brought down from channel 20 to 15 can collide
    // with notes already there.
    for (Note& note : score.notes) {
        note.channel.value = std::min<std::uint8_t>(note.channel.value, kChannelCount - 1);
    }

    for (VocalCast& cast : score.casts) {
        // A weight that is no number is reset by the loaded numbers' bound and
        // turns nothing on.
        if (!cast.pitch_influence_policy && std::isfinite(cast.vietnamese_tone_weight) &&
            std::fabs(cast.vietnamese_tone_weight) > kToneWeightEpsilon) {
            cast.pitch_influence_enabled = true;
            // A weight of 1.5 gives an amount of 1. The weight itself is left unchanged.
            cast.pitch_influence_amount = std::clamp(cast.vietnamese_tone_weight, 0.0f, 1.0f);
        }
    }

    // Resolving can change start ticks but not list order, so sorting has to come afterwards.
    score.resolve_all_overlaps();
    if (score.notes.size() >= 2) {
        score.sort_notes();
    }
}

} // namespace editor::score
