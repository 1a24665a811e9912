// ProjectStore's audio rows: stems, the mix and reference audio as 16-bit
// FLAC streams in `audio_track`. Rows are never updated: audio is replaced by
// deleting rows and inserting new ones.

#include "project_store/audio_rows.h"

#include "base/blake3.h"
#include "base/numeric.h"
#include "project_store/bound_statement.h"
#include "project_store/flac_codec.h"
#include "project_store/project_store.h"

#include <fmt/core.h>

#include <cmath>
#include <limits>

namespace project_store {

namespace {

// The kind given to the corrupt errors raised below, when a row's frame count is out of range or
// its stream does not fit the row.
constexpr std::string_view kFlacKind = "FLAC";

// A row ready to insert: validated, encoded and named.
struct EncodedAudio {
    std::string audio_id;
    std::uint64_t frames = 0;
    std::vector<std::uint8_t> flac;
};

// Does the work of a write that needs no database. Both writing methods call it first, so bad
// audio fails before the table is touched and no transaction is held open during encoding.
std::expected<EncodedAudio, StoreError> encode_row(std::string_view track_id, AudioRole role,
                                                   std::uint32_t sample_rate, std::uint16_t channels,
                                                   std::string_view metadata_ron,
                                                   std::span<const float> samples) {
    // Must come before the division below: it leaves only 1 or 2 channels, so the divisor is not
    // zero and no samples remain over.
    if (auto valid = validate_audio(sample_rate, channels, samples); !valid) {
        return std::unexpected(std::move(valid.error()));
    }
    EncodedAudio row;
    // Samples are interleaved, so 96,000 of them in stereo are 48,000 frames.
    row.frames = samples.size() / channels;
    // No row is written that reading would refuse.
    if (row.frames > kMaxAudioFrames) {
        return std::unexpected(StoreError::invalid(fmt::format(
            "audio of {} frames is longer than the {} of an hour at 48 kHz", row.frames, kMaxAudioFrames)));
    }
    auto flac = encode_flac(samples, sample_rate, channels);
    if (!flac) {
        return std::unexpected(std::move(flac.error()));
    }
    row.flac = std::move(*flac);
    // The id is taken from the encoded bytes, not from the floats, so it can only be computed
    // after encoding. Inputs that encode to the same stream under the same track, role and
    // metadata share one id.
    row.audio_id = audio_id(track_id, role, metadata_ron, row.flac);
    return row;
}

// `verb` becomes part of the SQL text, so it has to be a fixed keyword sequence; the callers pass
// "INSERT OR IGNORE" and "INSERT". The other values are bound as parameters, in the order of the
// column list.
std::expected<void, StoreError> insert_row(sqlite::Connection& connection, std::string_view verb,
                                           std::string_view track_id, AudioRole role,
                                           std::uint32_t sample_rate, std::uint16_t channels,
                                           std::string_view metadata_ron, const EncodedAudio& row) {
    return run_bound(
        connection,
        std::string(verb) +
            " INTO audio_track( audio_id, track_id, role, sample_rate, channels, frames, metadata_ron, "
            "flac ) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        std::string_view(row.audio_id), track_id, audio_role_text(role), std::int64_t{sample_rate},
        std::int64_t{channels}, row.frames, metadata_ron, std::span<const std::uint8_t>(row.flac));
}

// The first text column of a single-row query's row, if it found one.
std::expected<std::optional<std::string>, StoreError>
first_text(std::expected<std::optional<sqlite::Statement>, StoreError> row) {
    // Three outcomes stay apart: a failed query is passed on as its error, a query without a row
    // is a success holding nothing, and a row gives its text.
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    if (!*row) {
        return std::nullopt;
    }
    auto text = (*row)->column_text(0);
    if (!text) {
        return sql_failure(std::move(text.error()));
    }
    return std::move(*text);
}

} // namespace

std::expected<void, StoreError> validate_audio_format(std::uint32_t sample_rate, std::uint16_t channels,
                                                      std::size_t sample_count) {
    // Zero channels must be refused here, because the next check takes a remainder by `channels`.
    if (sample_rate == 0 || (channels != 1 && channels != 2)) {
        return std::unexpected(StoreError::invalid(
            fmt::format("unsupported audio format {} Hz, {} channels", sample_rate, channels)));
    }
    // Five samples in two channels would leave half a frame. An empty input passes, as zero
    // frames.
    if (sample_count % channels != 0) {
        return std::unexpected(StoreError::invalid("audio sample count is not frame-aligned"));
    }
    return {};
}

std::expected<void, StoreError> validate_audio(std::uint32_t sample_rate, std::uint16_t channels,
                                               std::span<const float> samples) {
    // The format check costs nothing, so it goes before the scan that visits the samples.
    if (auto format = validate_audio_format(sample_rate, channels, samples.size()); !format) {
        return format;
    }
    // NaN and the infinities have no 16-bit value to be clamped to.
    if (!base::all_finite(samples)) {
        return std::unexpected(StoreError::invalid("audio contains non-finite sample"));
    }
    return {};
}

// Equal content gives an equal id, which is how put_audio recognises a repeat. The order of the
// updates and the role's text are part of the id: changing either would give audio that is already
// stored a different id when it is put again.
std::string audio_id(std::string_view track_id, AudioRole role, std::string_view metadata_ron,
                     std::span<const std::uint8_t> flac) {
    base::Blake3Hasher hasher;
    hasher.update(track_id);
    hasher.update(audio_role_text(role));
    hasher.update(metadata_ron);
    hasher.update(flac);
    return hasher.finalize_hex();
}

// Adds a row beside those the track and role already have; it does not remove any. Because a
// repeat keeps its old row id, it does not become the latest again: after putting A, then B, then
// A once more, B is still the newest row.
std::expected<std::string, StoreError> ProjectStore::put_audio(std::string_view track_id, AudioRole role,
                                                               std::uint32_t sample_rate,
                                                               std::uint16_t channels,
                                                               std::string_view metadata_ron,
                                                               std::span<const float> samples) {
    auto row = encode_row(track_id, role, sample_rate, channels, metadata_ron, samples);
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    // An identical row (same id) stays as it is, with its row id.
    if (auto inserted = insert_row(connection_, "INSERT OR IGNORE", track_id, role, sample_rate, channels,
                                   metadata_ron, *row);
        !inserted) {
        return std::unexpected(std::move(inserted.error()));
    }
    return std::move(row->audio_id);
}

// Leaves the new row as the only one of its track and role, whatever metadata the old rows had.
// Deletion and insertion share one transaction, so a failure in either keeps the old audio.
std::expected<std::string, StoreError> ProjectStore::replace_audio(std::string_view track_id, AudioRole role,
                                                                   std::uint32_t sample_rate,
                                                                   std::uint16_t channels,
                                                                   std::string_view metadata_ron,
                                                                   std::span<const float> samples) {
    // Encoding an hour of audio takes time, so it is finished before the transaction takes the
    // database's write lock.
    auto row = encode_row(track_id, role, sample_rate, channels, metadata_ron, samples);
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    // The transaction rolls back when it goes out of scope uncommitted.
    auto transaction = sqlite::Transaction::begin_immediate(connection_);
    if (!transaction) {
        return sql_failure(std::move(transaction.error()));
    }
    if (auto deleted = run_bound(connection_, "DELETE FROM audio_track WHERE track_id = ?1 AND role = ?2",
                                 track_id, audio_role_text(role));
        !deleted) {
        return std::unexpected(std::move(deleted.error()));
    }
    // A plain INSERT, unlike put_audio: the old rows of this track and role are gone by now, so a
    // conflict is a real failure and must undo the deletion instead of being ignored.
    if (auto inserted =
            insert_row(connection_, "INSERT", track_id, role, sample_rate, channels, metadata_ron, *row);
        !inserted) {
        return std::unexpected(std::move(inserted.error()));
    }
    // The id is handed out only after the commit, so a caller holding it knows that the
    // replacement took effect.
    if (auto committed = transaction->commit(); !committed) {
        return sql_failure(std::move(committed.error()));
    }
    return std::move(row->audio_id);
}

namespace {

// The fields of the row `audio_id`, its samples left undecoded; its FLAC
// stream into `flac` when one is given (a header alone never reads it).
std::expected<AudioTrack, StoreError>
read_audio_row(sqlite::Connection& connection, std::string_view audio_id, std::vector<std::uint8_t>* flac) {
    // The FLAC column is added at the end of the list, so columns 0 to 5 mean the same in both
    // forms of the query and the stream is column 6.
    auto row = query_row(connection,
                         std::string("SELECT track_id, role, sample_rate, channels, frames, metadata_ron") +
                             (flac != nullptr ? ", flac" : "") + " FROM audio_track WHERE audio_id = ?1",
                         audio_id);
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    // A missing row is an error of its own kind here, since the caller asked for one particular
    // id.
    if (!*row) {
        return std::unexpected(StoreError::not_found(fmt::format("audio `{}`", audio_id)));
    }
    // Refers into `row`, which has to stay alive until the last column is read.
    sqlite::Statement& st = **row;

    AudioTrack track;
    track.audio_id = std::string(audio_id);
    auto track_id = st.column_text(0);
    auto role_text = st.column_text(1);
    auto sample_rate = st.column_u32(2);
    auto channels = st.column_u32(3);
    auto frames = st.column_u64(4);
    auto metadata_ron = st.column_text(5);
    // The six columns are read first and checked together; the first failure in column order is
    // the one reported. The fields are dereferenced only after this loop.
    for (const sqlite::SqlError* error :
         {track_id ? nullptr : &track_id.error(), role_text ? nullptr : &role_text.error(),
          sample_rate ? nullptr : &sample_rate.error(), channels ? nullptr : &channels.error(),
          frames ? nullptr : &frames.error(), metadata_ron ? nullptr : &metadata_ron.error()}) {
        if (error != nullptr) {
            return sql_failure(*error);
        }
    }
    // The blob is fetched only once the other columns have been read without error. A later check
    // can still fail after `flac` is filled, so a caller may use it only when the call succeeds.
    if (flac != nullptr) {
        auto stream = st.column_blob(6);
        if (!stream) {
            return sql_failure(stream.error());
        }
        *flac = std::move(*stream);
    }
    // Read as 32 bits and checked before the cast below, which would otherwise turn a stored
    // 65,538 into 2 channels.
    if (*channels > std::numeric_limits<std::uint16_t>::max()) {
        return sql_failure(sqlite::SqlError{
            SQLITE_MISMATCH, SQLITE_MISMATCH,
            fmt::format("column 3 holds {}, which does not fit an unsigned 16-bit integer", *channels)});
    }
    const std::optional<AudioRole> role = audio_role_from_text(*role_text);
    // A role text this program does not know makes the row unreadable; it is not mapped to a
    // default role.
    if (!role) {
        return std::unexpected(StoreError::invalid(fmt::format("unknown audio role `{}`", *role_text)));
    }
    track.track_id = std::move(*track_id);
    track.role = *role;
    track.sample_rate = *sample_rate;
    track.channels = static_cast<std::uint16_t>(*channels);
    track.frames = *frames;
    track.metadata_ron = std::move(*metadata_ron);
    // A count longer than any audio a row holds is refused with the row.
    std::uint64_t samples = 0;
    // Only the overflow matters here, not the product: 2^62 frames of 4 channels would wrap to 0.
    // Having passed this, audio() can multiply the same two numbers without a check.
    if (__builtin_mul_overflow(track.frames, std::uint64_t{track.channels}, &samples)) {
        return std::unexpected(
            StoreError::corrupt(std::string(kFlacKind), track.audio_id, "audio frame count overflows"));
    }
    // The limit is 172,800,000 frames, the same one encode_row applies. It is enforced before the
    // count is used to size any decoding.
    if (track.frames > kMaxAudioFrames) {
        return std::unexpected(StoreError::corrupt(
            std::string(kFlacKind), track.audio_id,
            fmt::format("audio row declares {} frames, more than the {} of an hour at 48 kHz", track.frames,
                        kMaxAudioFrames)));
    }
    return track;
}

} // namespace

// The track comes back with `samples` empty. The row's fields pass the same checks as in audio(),
// but the stream is not compared with them.
std::expected<AudioTrack, StoreError> ProjectStore::audio_header(std::string_view audio_id) {
    return read_audio_row(connection_, audio_id, nullptr);
}

// Reads the row and its stream together, then decodes and compares the two. Errors from the row
// keep their own kind, while a stream that fails to decode is reported as corrupt under the row's
// id.
std::expected<AudioTrack, StoreError> ProjectStore::audio(std::string_view audio_id) {
    std::vector<std::uint8_t> flac;
    auto read = read_audio_row(connection_, audio_id, &flac);
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    // A reference into `read`, which therefore owns the track until it is moved out at the end.
    AudioTrack& track = *read;

    // The row's own frame count (checked with the row) decides how much of
    // the stream is decoded, before any of it is: frames past it would be
    // dropped (the silence that pads short audio is), so they are not
    // decoded at all.
    const std::uint64_t expected = track.frames * track.channels;
    // The count limits the work even when the stream is longer: a row of 100 frames decodes no
    // more than 100, however much padding follows.
    auto decoded = decode_flac_prefix(flac, track.frames);
    if (!decoded) {
        return std::unexpected(
            StoreError::corrupt(std::string(kFlacKind), track.audio_id, std::move(decoded.error())));
    }
    // Rate and channels must agree exactly, and the stream must supply every frame the row
    // declares. A stereo row of 48,000 frames expects 96,000 values; fewer means the row and the
    // stream do not belong together.
    if (decoded->sample_rate != track.sample_rate || decoded->channels != track.channels ||
        decoded->samples.size() < expected) {
        return std::unexpected(StoreError::corrupt(std::string(kFlacKind), track.audio_id,
                                                   "database metadata does not match FLAC stream"));
    }
    // Decoding stopped at the row's frames: the silence that pads short
    // audio is already cut off.
    track.samples = std::move(decoded->samples);
    // The move is explicit because `track` is a reference, and returning it by name would copy all
    // the samples.
    return std::move(track);
}

// The metadata must match as exact text. Several rows can match, since the id also depends on the
// audio itself; the highest row id wins. Nothing is decoded, so finding an id does not show that
// its stream is readable.
std::expected<std::optional<std::string>, StoreError>
ProjectStore::find_audio(std::string_view track_id, AudioRole role, std::string_view metadata_ron) {
    return first_text(query_row(connection_,
                                "SELECT audio_id FROM audio_track WHERE track_id = ?1 AND role = ?2 AND "
                                "metadata_ron = ?3 ORDER BY rowid DESC LIMIT 1",
                                track_id, audio_role_text(role), metadata_ron));
}

// Works in two steps, the newest id and then the full read through audio(), so the checks on row
// and stream are the same for every reader. The first statement is gone before the second query
// starts.
std::expected<std::optional<AudioTrack>, StoreError>
ProjectStore::latest_audio_for_track(std::string_view track_id, AudioRole role) {
    auto id = first_text(query_row(
        connection_,
        "SELECT audio_id FROM audio_track WHERE track_id = ?1 AND role = ?2 ORDER BY rowid DESC LIMIT 1",
        track_id, audio_role_text(role)));
    if (!id) {
        return std::unexpected(std::move(id.error()));
    }
    // No audio for this track and role is a normal result, not an error.
    if (!*id) {
        return std::nullopt;
    }
    // If the newest row cannot be read, the call fails; it does not fall back to an older row.
    auto track = audio(**id);
    if (!track) {
        return std::unexpected(std::move(track.error()));
    }
    return std::move(*track);
}

// Gives one track per `track_id`, its newest row in this role. The inner query finds the highest
// row id of each track and the join turns it back into an audio id. With rows 1 (track a), 2
// (track b) and 3 (track a), the result is row 2, then row 3. All samples are decoded into memory
// together.
std::expected<std::vector<AudioTrack>, StoreError> ProjectStore::latest_audio_by_role(AudioRole role) {
    auto st =
        bound_statement(connection_,
                        "SELECT current.audio_id FROM audio_track AS current JOIN ( SELECT track_id, "
                        "MAX(rowid) AS newest_rowid FROM audio_track WHERE role = ?1 GROUP BY track_id ) AS "
                        "newest ON newest.newest_rowid = current.rowid ORDER BY current.rowid",
                        audio_role_text(role));
    if (!st) {
        return std::unexpected(std::move(st.error()));
    }
    // All identifiers first, then the rows, so that no statement is open
    // while the rows are read.
    std::vector<std::string> ids;
    while (true) {
        auto row = st->step();
        if (!row) {
            return sql_failure(std::move(row.error()));
        }
        // A step without a row marks the end of the results; failures were handled just above.
        if (!*row) {
            break;
        }
        auto id = st->column_text(0);
        if (!id) {
            return sql_failure(std::move(id.error()));
        }
        ids.push_back(std::move(*id));
    }
    std::vector<AudioTrack> tracks;
    tracks.reserve(ids.size());
    for (const std::string& id : ids) {
        // One unreadable row fails the whole call, and the tracks already decoded are dropped.
        auto track = audio(id);
        if (!track) {
            return std::unexpected(std::move(track.error()));
        }
        tracks.push_back(std::move(*track));
    }
    return tracks;
}

// Deletes all rows of the track in this role, older ones included, and returns how many there
// were. Finding none is a success with 0.
std::expected<std::uint64_t, StoreError> ProjectStore::remove_audio_for_track(std::string_view track_id,
                                                                              AudioRole role) {
    if (auto deleted = run_bound(connection_, "DELETE FROM audio_track WHERE track_id = ?1 AND role = ?2",
                                 track_id, audio_role_text(role));
        !deleted) {
        return std::unexpected(std::move(deleted.error()));
    }
    // SQLite reports the count of the connection's most recent INSERT, UPDATE or DELETE, so no
    // other write may come between the deletion and this line.
    return static_cast<std::uint64_t>(sqlite3_changes64(connection_.handle()));
}

} // namespace project_store
