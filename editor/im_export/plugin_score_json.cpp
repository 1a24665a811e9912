/*
 * Translates between score documents and the JSON a plug-in's script receives and returns. On
 * import, the payload builder offers the input bytes as text and as a buffer reference, and the
 * reply's tracks become casts and notes. On export, notes are grouped into tracks by channel, and
 * the reply is read as file bytes by trying its possible shapes in a fixed order, with indented
 * JSON text as the last resort. Replies are expected with buffer references already resolved to
 * binary values. The functions keep no state between calls.
 */
#include "editor/im_export/plugin_score_json.h"

#include "editor/plugins/script_setup.h"

#include "base/numeric.h"
#include "base/unicode.h"

#include <fmt/format.h>

#include <optional>
#include <set>

namespace editor::im_export {

namespace {

// Used when neither pitch member exists, and also when the one found is not a natural number.
constexpr std::uint8_t kDefaultPluginPitch = 60;
// Used only when the note gives neither a usable end tick nor a usable length.
constexpr std::uint32_t kDefaultPluginNoteLength = 480;

// A JSON integer of 0 or more, written without fraction or exponent.
std::optional<std::uint64_t> plugin_json_natural(const nlohmann::json& value) {
    // Tested first because values above the signed 64-bit maximum exist only in the unsigned form.
    // The signed test below is also true for unsigned values, so it relies on those having
    // returned here.
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>();
    }
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    }
    return std::nullopt;
}

// The member `name`, or `fallback` when `name` is missing (not when it has
// the wrong kind).
const nlohmann::json* plugin_member_or(const nlohmann::json& object, const char* name, const char* fallback) {
    auto found = object.find(name);
    if (found == object.end()) {
        found = object.find(fallback);
    }
    // The pointer refers into `object`, so it is valid only while that JSON value lives and is not
    // changed.
    return found == object.end() ? nullptr : &*found;
}

// The fallback is chosen by presence alone. For {"pitch": "C4", "midi": 64} the member "pitch" is
// found, is not a natural number, and the result is empty, so the caller takes its default of 60
// and not 64.
std::optional<std::uint64_t> plugin_integer_member(const nlohmann::json& object, const char* name,
                                                   const char* fallback) {
    const nlohmann::json* value = plugin_member_or(object, name, fallback);
    return value == nullptr ? std::nullopt : plugin_json_natural(*value);
}

// Several tracks can share a channel: tracks 15 and 20 both land on 15, where their notes mix and
// the later track's "castId" replaces the earlier one.
score::MidiChannel plugin_track_channel(std::size_t index) {
    if (index <= 15) {
        return score::MidiChannel{static_cast<std::uint8_t>(index)};
    }
    return score::MidiChannel{static_cast<std::uint8_t>(index <= 255 ? 15 : 0)};
}

// Reads one element of a track's "notes" and adds it to the score. An element that is not an
// object is treated as one without members, so it still asks for a note: pitch 60 from tick 0 to
// 480.
void add_plugin_note(score::ScoreDocument& score, const nlohmann::json& element, score::MidiChannel channel) {
    // Static, so the reference below can bind to an object that outlives the expression; with
    // lvalues on both sides of the choice, the element is not copied either.
    static const nlohmann::json kNoMembers = nlohmann::json::object();
    const nlohmann::json& note = element.is_object() ? element : kNoMembers;
    const auto pitch = plugin_integer_member(note, "pitch", "midi");
    // Masking wraps a large pitch into one byte: 316 is 256 + 60 and reads as 60.
    const std::uint8_t midi = pitch ? static_cast<std::uint8_t>(*pitch & 0xFF) : kDefaultPluginPitch;
    const auto start_value = plugin_integer_member(note, "startTick", "start");
    const std::uint32_t start = start_value ? static_cast<std::uint32_t>(*start_value) : 0;
    std::uint32_t end = 0;
    // The lookup is guarded by contains() because operator[] on a const JSON object requires the
    // key to exist. An "endTick" of the wrong kind counts as missing and leads to the length
    // members.
    const auto end_value = note.contains("endTick") ? plugin_json_natural(note["endTick"]) : std::nullopt;
    if (end_value) {
        end = static_cast<std::uint32_t>(*end_value);
    } else {
        const auto length = plugin_integer_member(note, "durationTick", "duration");
        // A start of 960 without a length ends at 1440. The sum saturates, so a start near the top
        // of the 32-bit range does not wrap to an end before it.
        end = base::saturating_add<std::uint32_t>(start, length ? static_cast<std::uint32_t>(*length)
                                                                : kDefaultPluginNoteLength);
    }
    // The score decides whether to take the note. When it gives no id the note is dropped silently
    // and the import goes on.
    const auto id = score.add_note_on_channel(start, end, midi, channel);
    if (!id) {
        return;
    }
    if (const auto lyric = note.find("lyric"); lyric != note.end() && lyric->is_string()) {
        score.find_note(*id)->lyric = lyric->get<std::string>();
    }
}

// The bytes of the byte buffers (binary values) a reply holds.
std::size_t buffer_bytes(const nlohmann::json& value) {
    if (value.is_binary()) {
        return value.get_binary().size();
    }
    std::size_t total = 0;
    // Iterating an object visits its values, so arrays and objects share this branch. An object
    // with a 3-byte buffer and a list holding a 2-byte one gives 5; other scalars add nothing.
    if (value.is_structured()) {
        for (const nlohmann::json& element : value) {
            total += buffer_bytes(element);
        }
    }
    return total;
}

// Each byte buffer in `value` replaced by the array of numbers it stands for
// in JSON text.
void write_buffers_as_numbers(nlohmann::json& value) {
    if (value.is_binary()) {
        nlohmann::json numbers = nlohmann::json::array();
        // Works on the underlying vector because the JSON type has no reserve of its own.
        // Reserving the exact count avoids regrowth, which would hold two blocks at once and
        // exceed the 16 bytes per byte that the size check counts on.
        auto& elements = numbers.get_ref<nlohmann::json::array_t&>();
        elements.reserve(value.get_binary().size());
        for (const std::uint8_t byte : value.get_binary()) {
            elements.emplace_back(static_cast<std::uint64_t>(byte));
        }
        // Assigned only after the loop, since this replaces the buffer the loop reads from.
        value = std::move(numbers);
    } else if (value.is_structured()) {
        for (nlohmann::json& element : value) {
            write_buffers_as_numbers(element);
        }
    }
}

// A reply written as JSON text indented by two spaces, its byte buffers as
// arrays of numbers. Those take a JSON number's 16 bytes a byte, so buffers
// of more than a sixteenth of the script memory limit are refused.
std::expected<std::string, IoError> pretty_reply_text(const nlohmann::json& reply) {
    constexpr std::size_t kMaxBufferBytes = plugins::kScriptMemoryLimit / sizeof(nlohmann::json);
    const std::size_t held = buffer_bytes(reply);
    // Checked before anything is copied or expanded, so a refused reply costs only the walk that
    // counted it. With 16-byte values and a limit of 134217728 bytes, 8388608 buffer bytes still
    // pass and one more fails.
    if (held > kMaxBufferBytes) {
        return std::unexpected(IoError::failed(
            fmt::format("export response serialize: the reply's buffers hold more than {} bytes, which as "
                        "JSON numbers would take more than the {}-byte memory limit",
                        kMaxBufferBytes, plugins::kScriptMemoryLimit)));
    }
    try {
        if (held == 0) {
            return reply.dump(2);
        }
        // The reply is const, so the replacement works on a copy. Without it, dump would write a
        // binary value as an object with "bytes" and "subtype" instead of a plain array.
        nlohmann::json copy = reply;
        write_buffers_as_numbers(copy);
        return copy.dump(2);
    } catch (const nlohmann::json::exception& error) {
        // The dump throws, for one, when a string holds invalid UTF-8; the caller gets that as an
        // ordinary failure.
        return std::unexpected(IoError::failed(fmt::format("export response serialize: {}", error.what())));
    }
}

// Scans the whole score for one channel, which keeps the notes in document order within the track.
nlohmann::json plugin_export_track(const score::ScoreDocument& score, std::uint8_t channel) {
    nlohmann::json notes = nlohmann::json::array();
    for (const score::Note& note : score.notes) {
        if (note.channel.value != channel) {
            continue;
        }
        // An end at or before the start gives 0. Plain unsigned subtraction would turn 480 to 400
        // into 4294967216.
        const std::uint32_t duration = note.end_tick > note.start_tick ? note.end_tick - note.start_tick : 0;
        // The pitch goes out under both names that add_plugin_note accepts, so a script may read
        // either one.
        notes.push_back({
            {"pitch", note.midi},
            {"midi", note.midi},
            {"startTick", note.start_tick},
            {"endTick", note.end_tick},
            {"durationTick", duration},
            {"lyric", note.lyric ? nlohmann::json(*note.lyric) : nlohmann::json(nullptr)},
        });
    }
    return {
        {"name", fmt::format("Voice {}", channel + 1)},
        {"channel", channel},
        {"castId", score.cast_for_reading(channel).cast_id},
        {"notes", std::move(notes)},
    };
}

} // namespace

// The extension is expected without its dot: "mid" gives "import.mid", while ".mid" would give two
// dots.
std::string plugin_import_file_name(std::span<const std::string> extensions) {
    return extensions.empty() ? std::string("import.bin") : "import." + extensions.front();
}

// The reference's id must stay 1, the number under which invoke_plugin_io lends the input. Scripts
// for binary formats need that reference, because the replacement of invalid UTF-8 makes "content"
// lossy.
nlohmann::json plugin_import_payload(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                     std::string_view format_id) {
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {
        {"content", base::utf8_lossy(raw)},
        {"filename", file_name},
        {"file", {{"name", file_name}, {"bytes", {{"_ref", "Uint8Array"}, {"_id", 1}}}}},
        {"format", format_id},
    };
}

// A reply that is not an object, or has neither member, gives an empty score and no error.
std::expected<score::ScoreDocument, IoError> score_from_plugin_reply(const nlohmann::json& reply) {
    nlohmann::json tracks = nlohmann::json::array();
    if (reply.is_object()) {
        // Presence decides here: "tracks" set to null fails even when a valid "track" stands
        // beside it.
        if (const auto found = reply.find("tracks"); found != reply.end()) {
            if (!found->is_array()) {
                return std::unexpected(
                    IoError::failed("Missing or invalid 'tracks' array in plugin response"));
            }
            tracks = *found;
        } else if (const auto track = reply.find("track"); track != reply.end()) {
            // Wrapped in a list so that one loop serves both forms; a single track therefore goes
            // to channel 0.
            tracks.push_back(*track);
        }
    }
    score::ScoreDocument score;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const nlohmann::json& track = tracks[i];
        // Skipped tracks still use up their index, so in [null, {...}] the second track goes to
        // channel 1.
        if (!track.is_object() || track.empty()) {
            continue;
        }
        const score::MidiChannel channel = plugin_track_channel(i);
        if (const auto cast_id = track.find("castId"); cast_id != track.end() && cast_id->is_string()) {
            score.cast_mut(channel).cast_id = cast_id->get<std::string>();
        }
        if (const auto notes = track.find("notes"); notes != track.end() && notes->is_array()) {
            for (const nlohmann::json& note : *notes) {
                add_plugin_note(score, note, channel);
            }
        }
    }
    return score;
}

std::vector<IoWarning> plugin_reply_warnings(const nlohmann::json& reply) {
    std::vector<IoWarning> warnings;
    if (!reply.is_object()) {
        return warnings;
    }
    const auto diagnostics = reply.find("diagnostics");
    if (diagnostics == reply.end() || !diagnostics->is_array()) {
        return warnings;
    }
    for (const nlohmann::json& element : *diagnostics) {
        // Starts from the defaults, and each text member found replaces its own part. An element
        // that is no object still yields a warning, with both defaults.
        IoWarning warning{"plugin", "plugin diagnostic"};
        if (element.is_object()) {
            if (const auto code = element.find("code"); code != element.end() && code->is_string()) {
                warning.code = code->get<std::string>();
            }
            if (const auto text = element.find("message"); text != element.end() && text->is_string()) {
                warning.message = text->get<std::string>();
            }
        }
        warnings.push_back(std::move(warning));
    }
    return warnings;
}

nlohmann::json plugin_export_payload(const score::ScoreDocument& score, std::string_view format_id) {
    // A set gives each used channel once and in ascending order: notes on 7, 2 and 7 make tracks
    // for 2 and 7.
    std::set<std::uint8_t> channels;
    for (const score::Note& note : score.notes) {
        channels.insert(note.channel.value);
    }
    nlohmann::json tracks = nlohmann::json::array();
    for (const std::uint8_t channel : channels) {
        tracks.push_back(plugin_export_track(score, channel));
    }
    if (tracks.empty()) {
        // Besides giving the script a track to work with, this keeps front() below valid, which an
        // empty array would not allow.
        tracks.push_back({{"name", "Voice 1"}, {"channel", 0}, {"notes", nlohmann::json::array()}});
    }
    // Braced elements are evaluated left to right, so the first track is copied before the list is
    // moved. Swapping these two members would read a moved-from array.
    return {{"track", tracks.front()}, {"tracks", std::move(tracks)}, {"format", format_id}};
}

// The order of the checks is the precedence: an object's text "content" wins over its "bytes", and
// members of other kinds are passed over. Whatever matches no shape ends up as JSON text, so a
// null reply exports the four bytes "null".
std::expected<std::vector<std::uint8_t>, IoError> export_bytes_from_reply(const nlohmann::json& reply) {
    const auto text_bytes = [](const std::string& text) {
        return std::vector<std::uint8_t>(text.begin(), text.end());
    };
    if (reply.is_string()) {
        return text_bytes(reply.get_ref<const std::string&>());
    }
    const auto buffer_copy = [](const nlohmann::json& buffer) {
        const nlohmann::json::binary_t& bytes = buffer.get_binary();
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    };
    if (reply.is_binary()) {
        return buffer_copy(reply);
    }
    // Set by either of the two array forms, so both share the conversion loop below.
    const nlohmann::json* elements = nullptr;
    if (reply.is_object()) {
        if (const auto content = reply.find("content"); content != reply.end() && content->is_string()) {
            return text_bytes(content->get_ref<const std::string&>());
        }
        if (const auto bytes = reply.find("bytes"); bytes != reply.end()) {
            if (bytes->is_binary()) {
                return buffer_copy(*bytes);
            }
            if (bytes->is_array()) {
                elements = &*bytes;
            }
        }
    } else if (reply.is_array()) {
        elements = &reply;
    }
    if (elements != nullptr) {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(elements->size());
        for (const nlohmann::json& element : *elements) {
            // One bad element fails the whole export. [65, 256, 66] gives the bytes 65, 0, 66,
            // while [65, -1] and [65.0] are errors.
            const auto value = plugin_json_natural(element);
            if (!value) {
                return std::unexpected(IoError::failed("export bytes array must contain numbers"));
            }
            bytes.push_back(*value <= 255 ? static_cast<std::uint8_t>(*value) : 0);
        }
        return bytes;
    }
    auto text = pretty_reply_text(reply);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    return text_bytes(*text);
}

} // namespace editor::im_export
