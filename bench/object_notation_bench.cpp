// Throughput of the object-notation reader and writer (and the JSON reader and
// compact writer) on a generated score-like document of several megabytes.
#include "base/record_io.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// Measures writing and reading one generated score, as object notation and as JSON. The same
// overloads serve both formats because they are templates over the reader and the writer:
// read_value turns a field's index in its record description into a member to fill, and
// write_value emits the names and values between begin_record and end_record. A field's place in
// the description, its index in the reader and its name in the writer therefore have to change
// together. All the benchmarks share the score that document() builds, and the read benchmarks
// turn it into text before their timed loop.
struct Point {
    float position = 0;
    float cents = 0;
};
const base::RecordDescription kPoint{.type_name = "PitchPoint",
                                     .fields = {{.name = "position"}, {.name = "cents"}}};

struct Note {
    std::uint64_t id = 0;
    std::uint32_t start_tick = 0;
    std::uint32_t end_tick = 0;
    std::uint8_t midi = 0;
    std::optional<std::string> lyric;
    std::int32_t nudge = 0;
    std::vector<std::int32_t> offsets;
    bool accent = false;
    std::vector<Point> points;
};
// The position in this list is the index that the reader's switch receives, so a field inserted in
// the middle shifts every case after it. Two names differ from their members: timing_nudge_ticks
// is stored in nudge and timing_boundary_offsets in offsets.
const base::RecordDescription kNote{
    .type_name = "Note",
    .fields = {{.name = "id"},
               {.name = "start_tick"},
               {.name = "end_tick"},
               {.name = "midi"},
               {.name = "lyric", .presence = base::FieldPresence::Optional},
               {.name = "timing_nudge_ticks", .presence = base::FieldPresence::Default},
               {.name = "timing_boundary_offsets", .presence = base::FieldPresence::Default},
               {.name = "accent"},
               {.name = "points", .presence = base::FieldPresence::Default}},
};

struct Score {
    std::string name;
    double tempo_bpm = 120;
    std::vector<Note> notes;
};
const base::RecordDescription kScore{
    .type_name = "ScoreDocument",
    .fields = {{.name = "name"}, {.name = "tempo_bpm"}, {.name = "notes"}},
};

template <class Reader> typename Reader::Status read_value(Reader& r, Point& p) {
    return base::read_record(r, kPoint, [&](std::size_t f) {
        // No overload in this file takes a float, so the unqualified call is resolved through the
        // namespace of the reader's type when the template is instantiated.
        return f == 0 ? read_value(r, p.position) : read_value(r, p.cents);
    });
}
template <class Writer> void write_value(Writer& w, const Point& p) {
    w.begin_record("PitchPoint");
    w.field("position");
    write_value(w, p.position);
    w.field("cents");
    write_value(w, p.cents);
    w.end_record();
}

// Handles one field per call of the lambda and returns that field's own status, which is how a
// failure deep inside a note gets back to read_record.
template <class Reader> typename Reader::Status read_value(Reader& r, Note& n) {
    return base::read_record(r, kNote, [&](std::size_t f) {
        switch (f) {
        case 0:
            return read_value(r, n.id);
        case 1:
            return read_value(r, n.start_tick);
        case 2:
            return read_value(r, n.end_tick);
        case 3:
            return read_value(r, n.midi);
        case 4:
            return read_value(r, n.lyric);
        case 5:
            return read_value(r, n.nudge);
        case 6:
            return read_value(r, n.offsets);
        case 7:
            return read_value(r, n.accent);
        // Stands for index 8, the points. A tenth field added to kNote without a case of its own
        // would land here and be read into the points.
        default:
            return read_value(r, n.points);
        }
    });
}
// Writes all nine fields in the order of kNote, whatever their values. The names are spelled out
// again here, so a renamed field must be changed in both places or the text no longer matches the
// description.
template <class Writer> void write_value(Writer& w, const Note& n) {
    w.begin_record("Note");
    w.field("id");
    write_value(w, n.id);
    w.field("start_tick");
    write_value(w, n.start_tick);
    w.field("end_tick");
    write_value(w, n.end_tick);
    w.field("midi");
    write_value(w, n.midi);
    w.field("lyric");
    // Passed on as an optional, so a note without a lyric still gets its field name and leaves the
    // empty case to the optional's overload.
    write_value(w, n.lyric);
    w.field("timing_nudge_ticks");
    write_value(w, n.nudge);
    w.field("timing_boundary_offsets");
    write_value(w, n.offsets);
    w.field("accent");
    write_value(w, n.accent);
    w.field("points");
    write_value(w, n.points);
    w.end_record();
}

template <class Reader> typename Reader::Status read_value(Reader& r, Score& s) {
    return base::read_record(r, kScore, [&](std::size_t f) {
        switch (f) {
        case 0:
            return read_value(r, s.name);
        case 1:
            return read_value(r, s.tempo_bpm);
        // Index 2, the notes. The elements of the vector come back to the Note overload above, and
        // their points to the Point overload.
        default:
            return read_value(r, s.notes);
        }
    });
}
template <class Writer> void write_value(Writer& w, const Score& s) {
    w.begin_record("ScoreDocument");
    w.field("name");
    write_value(w, s.name);
    w.field("tempo_bpm");
    write_value(w, s.tempo_bpm);
    w.field("notes");
    write_value(w, s.notes);
    w.end_record();
}

// Built on the first call and then handed out by const reference, so each benchmark works on the
// same 20,000 notes. The content depends on the loop index alone, which keeps the document the
// same from run to run.
const Score& document() {
    static const Score score = [] {
        Score s;
        s.name = "benchmark score";
        for (std::uint32_t i = 0; i < 20000; ++i) {
            Note n;
            n.id = i + 1;
            n.start_tick = i * 480;
            // Lengths run from 240 to 439 ticks while starts are 480 apart, so notes never
            // overlap: note 199 covers 95,520 to 95,959 and the next starts at 96,000.
            n.end_tick = i * 480 + 240 + i % 200;
            n.midi = static_cast<std::uint8_t>(48 + i % 36);
            // Every third note keeps an empty lyric. The others mix plain ASCII with a syllable
            // holding a three-byte UTF-8 character: i = 1 gives the first, i = 2 the second, i = 3
            // none.
            if (i % 3 != 0) {
                n.lyric = i % 2 ? "la" : "ti\u1EBFng";
            }
            // Runs from -30 to 30 and passes through zero, so both signs occur.
            n.nudge = static_cast<std::int32_t>(i % 61) - 30;
            // The cast comes before the minus sign because i is unsigned: negating the remainder 4
            // directly would wrap to 4,294,967,292. For i = 4 the pair is 4 and -4.
            n.offsets = {static_cast<std::int32_t>(i % 17), -static_cast<std::int32_t>(i % 5)};
            n.accent = i % 7 == 0;
            for (int p = 0; p < 3; ++p) {
                // Positions are 0, 1/3 and 2/3, and the thirds have no short exact decimal. Cents
                // lie between -50.5 and 48.5.
                n.points.push_back({static_cast<float>(p) / 3.0f, static_cast<float>(i % 100) - 50.5f});
            }
            s.notes.push_back(std::move(n));
        }
        return s;
    }();
    return score;
}

// Used for all object-notation text written here, including the text that the read benchmark
// parses. The depth limit has to leave room for the nesting of score, note list, note, point list
// and point.
const base::ObjectNotationSettings kSettings{.layout = true, .depth_limit = 8, .type_names = true};

void BM_ObjectNotationWrite(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = base::to_object_notation(document(), kSettings);
        bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    // Every iteration writes the same document, so the last size times the iterations is the
    // total.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
    state.counters["document_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_ObjectNotationWrite)->Unit(benchmark::kMillisecond);

// The same, writing into the buffer of the previous write: the writer's own
// cost without the first touch of fresh memory.
void BM_ObjectNotationWriteReusedBuffer(benchmark::State& state) {
    std::string buffer;
    for (auto _ : state) {
        // The string moves into the writer and the finished text comes back into it for the next
        // round. The first iteration still starts from an empty string.
        base::ObjectNotationWriter w(kSettings, std::move(buffer));
        write_value(w, document());
        buffer = *w.finish();
        benchmark::DoNotOptimize(buffer);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(buffer.size() * state.iterations()));
}
BENCHMARK(BM_ObjectNotationWriteReusedBuffer)->Unit(benchmark::kMillisecond);

void BM_ObjectNotationRead(benchmark::State& state) {
    const std::string text = *base::to_object_notation(document(), kSettings);
    for (auto _ : state) {
        auto score = base::from_object_notation<Score>(text);
        if (!score) {
            // Reports the reader's message. The return is needed because SkipWithError does not
            // itself leave a range-based benchmark loop.
            state.SkipWithError(score.error().text().c_str());
            return;
        }
        benchmark::DoNotOptimize(score);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}
BENCHMARK(BM_ObjectNotationRead)->Unit(benchmark::kMillisecond);

void BM_JsonWrite(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = base::to_json(document());
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_JsonWrite)->Unit(benchmark::kMillisecond);

void BM_JsonWriteReusedBuffer(benchmark::State& state) {
    std::string buffer;
    for (auto _ : state) {
        base::JsonWriter w(std::move(buffer));
        write_value(w, document());
        // Here finish() gives the text directly, while the object-notation writer's result has to
        // be dereferenced first.
        buffer = w.finish();
        benchmark::DoNotOptimize(buffer);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(buffer.size() * state.iterations()));
}
BENCHMARK(BM_JsonWriteReusedBuffer)->Unit(benchmark::kMillisecond);

void BM_JsonRead(benchmark::State& state) {
    // Made once before the loop, so only parsing and filling the records is timed.
    const std::string text = base::to_json(document());
    for (auto _ : state) {
        auto score = base::from_json_text<Score>(text);
        if (!score) {
            state.SkipWithError(score.error().text().c_str());
            return;
        }
        benchmark::DoNotOptimize(score);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}
BENCHMARK(BM_JsonRead)->Unit(benchmark::kMillisecond);

} // namespace
