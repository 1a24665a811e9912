// The engine's score layer on a long song: reading label text, building a
// structured score with slurred notes, re-timing it, aligning frames and
// encoding the render WAV.
#include "engine/output/wav.h"
#include "engine/score/frames.h"
#include "engine/score/label_text.h"
#include "engine/score/score.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <vector>

namespace lp = language_protocol;

namespace {

// One label line per phone, alternating consonants and vowels, 120 ms each.
std::string label_text(int phones) {
    std::string text;
    const char* names[] = {"k", "a", "s", "i", "t", "o", "pau"};
    for (int i = 0; i < phones; ++i) {
        // Times count in 100 ns units, so 1'200'000 is 120 ms. Widening i before the
        // multiplication matters: from i = 1790 on, the product no longer fits a 32-bit int.
        const std::int64_t start = std::int64_t{i} * 1'200'000;
        // Each line starts where the one before ended. For i = 8 it runs from 9600000 to 10800000
        // with phone "a" and 5 in the E field.
        text += fmt::format("{} {} xx^xx-{}+xx=xx/A:1+1+1/B:xx/C:xx/D:xx/E:C{}]!xx/F:xx\n", start,
                            start + 1'200'000, names[i % 7], 3 + i % 3);
    }
    return text;
}

// A structured track of `notes` notes, every fourth pair slurred, two phones
// a note.
struct Records {
    // The records refer to each other by id: a row names its phone in sourcePhoneId and its note
    // in noteId, and a phone names its note in ownerId.
    lp::EngineScore engine_score;
    lp::PhonePlan phone_plan;
    lp::AuthoredTrack authored_track;
};

// Writes the notes first, then walks them again with a running time to lay phones and rows end to
// end. A count divisible by four gives every slur start the "-" note that continues it.
Records structured(int notes) {
    Records r;
    r.authored_track = {
        .schema = "velmora.track/v2", .trackId = "voice-1", .ppq = 480, .tempoMap = {{0, 120.0}}};
    r.phone_plan = {
        .protocol = "velmora.language/v2", .trackSchema = "velmora.track/v2", .trackId = "voice-1"};
    r.engine_score = {.kind = "zephyron_sinsy_v1", .protocol = "velmora.language/v2", .trackId = "voice-1"};
    for (int n = 0; n < notes; ++n) {
        lp::AuthoredNote note;
        note.id = fmt::format("n{}", n);
        note.startTick = static_cast<std::uint32_t>(n * 480);
        note.endTick = note.startTick + 480;
        note.pitch = static_cast<std::uint8_t>(55 + n % 12);
        note.lyric = n % 4 == 1 ? "-" : "la";
        if (n % 4 == 0) {
            note.slurs = {"start"};
        }
        r.authored_track.notes.push_back(note);
    }
    std::int64_t at = 0;
    for (int n = 0; n < notes; ++n) {
        if (n % 4 == 1) {
            continue; // sung on the previous note's vowel
        }
        // A note of 480 ticks is one beat, 0.5 s at tempo 120, or 5,000,000 units. A slur start
        // also covers the next note: n = 0 ends at 10,000,000, n = 2 at 15,000,000.
        const std::int64_t note_end =
            std::int64_t{n % 4 == 0 ? 2 : 1} * 5'000'000 + std::int64_t{n} * 5'000'000;
        const std::string owner = fmt::format("n{}", n);
        // The vowel takes what the 80 ms consonant leaves. Its length is worked out here, while
        // `at` is still the note's start, because the loop below moves `at`. For n = 0 it is
        // 9,200,000, for n = 2 it is 4,200,000.
        const std::pair<const char*, std::int64_t> phones[] = {{"k", 800'000},
                                                               {"a", note_end - at - 800'000}};
        for (const auto& [name, length] : phones) {
            lp::PlannedPhone phone;
            phone.id = fmt::format("p{}", r.phone_plan.phones.size());
            phone.ownerId = owner;
            phone.phone = name;
            phone.weight = 1.0;
            phone.start100ns = at;
            phone.end100ns = at + length;
            r.phone_plan.phones.push_back(phone);
            lp::EngineRow row;
            // Phones and rows are pushed in step, so row r5 always comes from phone p5.
            row.rowId = fmt::format("r{}", r.engine_score.rows.size());
            row.sourcePhoneId = phone.id;
            row.start100ns = at;
            row.end100ns = at + length;
            row.phoneme = name;
            row.noteId = owner;
            r.engine_score.rows.push_back(row);
            at += length;
        }
    }
    return r;
}

void BM_ReadLabelText(benchmark::State& state) {
    const std::string text = label_text(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto labels = engine::score::read_label_text(text, "song.lab");
        benchmark::DoNotOptimize(labels);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadLabelText)->Arg(6000);

void BM_StructuredScore(benchmark::State& state) {
    const Records r = structured(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto score = engine::score::Score::from_structured(r.engine_score, r.phone_plan, r.authored_track);
        benchmark::DoNotOptimize(score);
    }
}
// 1200 notes make 300 groups of four with three sung notes each, hence 1800 phones and as many
// rows.
BENCHMARK(BM_StructuredScore)->Arg(1200);

void BM_TimingCorrections(benchmark::State& state) {
    const Records r = structured(static_cast<int>(state.range(0)));
    const auto score =
        engine::score::Score::from_structured(r.engine_score, r.phone_plan, r.authored_track).value();
    std::vector<float> corrections(score.labels().size());
    for (std::size_t i = 0; i < corrections.size(); ++i) {
        // One offset per label, between -0.003 and 0.003 with changing sign and the same on every
        // run: label 1 gets about 0.0025, label 4 about -0.0023.
        corrections[i] = 0.003f * std::sin(static_cast<float>(i));
    }
    for (auto _ : state) {
        // The score is const, so each pass corrects the original timing and shifts do not add up.
        auto timed = score.apply_timing_corrections(corrections);
        benchmark::DoNotOptimize(timed);
    }
}
BENCHMARK(BM_TimingCorrections)->Arg(1200);

void BM_FrameAlignment(benchmark::State& state) {
    const auto labels =
        engine::score::read_label_text(label_text(static_cast<int>(state.range(0))), "song.lab").value();
    for (auto _ : state) {
        auto geometry = engine::score::frame_geometry(labels);
        auto durations = engine::score::label_durations(labels);
        // The alignment needs both earlier results, so all three steps are timed together, while
        // parsing the labels stays outside the loop.
        auto alignment = engine::score::frame_alignment(*durations, geometry->frames);
        benchmark::DoNotOptimize(alignment);
    }
}
BENCHMARK(BM_FrameAlignment)->Arg(6000);

void BM_WavBytes(benchmark::State& state) {
    std::vector<float> samples(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // A sine with a peak of 0.8 and a period of about 109 samples.
        samples[i] = 0.8f * std::sin(static_cast<float>(i) * 0.0576f);
    }
    for (auto _ : state) {
        auto bytes = engine::output::wav_bytes(samples);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples.size()));
}
BENCHMARK(BM_WavBytes)->Arg(48'000 * 60);

} // namespace
