#!/usr/bin/env python3
"""Writes a test track definition (schema "velmora.track/v2") as the
object-notation text the project store reads, on standard output.

The track holds N sung notes of one syllable ("a" on A4, 1.0 s each unless
--note-seconds says otherwise), every note its own phrase between pauses of 0.2 s: pau, a, pau, a, ..., pau. It
carries the authored track, the phone plan and the engine score (one row per
phone, MIDI note numbers instead of context groups), consistent with each
other so that the engine accepts them, at 120 bpm and 480 ticks a quarter.

  make_track_definition.py --notes 1 --track-id voice-1 --model-path tiny-voice --seed 0
"""
import argparse
import sys

PAUSE_100NS = 2_000_000   # 0.2 s
NOTE_100NS = 10_000_000   # 1.0 s
PAUSE_TICKS = 192         # 0.2 s at 120 bpm, 480 ticks a quarter
NOTE_TICKS = 960          # 1.0 s
A4 = 69
PROTOCOL = "velmora.language/v2"
TRACK_SCHEMA = "velmora.track/v2"


def text(value):
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'


def provenance(indent):
    pad = " " * indent
    return (f"(\n{pad}  protocol: {text(PROTOCOL)},\n{pad}  moduleId: \"test.generator\",\n"
            f"{pad}  moduleVersion: \"1.0.0\",\n{pad}  bundleHash: \"\",\n"
            f"{pad}  selectedLanguage: \"vi\",\n{pad}  route: [\"vi\"],\n{pad})")


def segments(notes, note_seconds):
    """(kind, id, start100ns, end100ns, start tick, end tick) in time order."""
    note_100ns = round(NOTE_100NS * note_seconds)
    note_ticks = round(NOTE_TICKS * note_seconds)
    out = []
    at, tick = 0, 0
    for index in range(notes + 1):
        out.append(("gap", f"gap-{index}", at, at + PAUSE_100NS, tick, tick + PAUSE_TICKS))
        at, tick = at + PAUSE_100NS, tick + PAUSE_TICKS
        if index == notes:
            break
        out.append(("note", f"note-{index + 1}", at, at + note_100ns, tick, tick + note_ticks))
        at, tick = at + note_100ns, tick + note_ticks
    return out


def definition(notes, track_id, model_path, seed, note_seconds=1.0):
    parts = segments(notes, note_seconds)
    end_tick = parts[-1][5]
    lines = ["(", f"  schema: {text(TRACK_SCHEMA)},", "  labels: \"\","]

    lines += ["  authored_track: Some((", f"    schema: {text(TRACK_SCHEMA)},", f"    trackId: {text(track_id)},",
              "    ppq: 480,", "    tempoMap: [(tick: 0, bpm: 120.0)],",
              "    meterMap: [(tick: 0, beats: 4, beatType: 4)],",
              f"    extent: (startTick: 0, endTick: {end_tick}),", "    languageRoute: [\"vi\"],", "    notes: ["]
    for kind, ident, _, _, start, end in parts:
        if kind == "note":
            lines.append(f"      (id: {text(ident)}, startTick: {start}, endTick: {end}, pitch: {A4}, "
                         "lyric: Some(\"a\")),")
    lines += ["    ],", "    gaps: ["]
    for kind, ident, _, _, start, end in parts:
        if kind == "gap":
            lines.append(f"      (id: {text(ident)}, startTick: {start}, endTick: {end}, kind: pau),")
    lines += ["    ],", "  )),"]

    lines += ["  phone_plan: Some((", f"    protocol: {text(PROTOCOL)},", f"    trackSchema: {text(TRACK_SCHEMA)},",
              f"    trackId: {text(track_id)},", "    phones: ["]
    for kind, ident, start, end, _, _ in parts:
        phone = "a" if kind == "note" else "pau"
        sources = f"\"sourceNoteIds\": [{text(ident)}], " if kind == "note" else ""
        lines.append(f"      {{\"id\": {text(ident + '.0')}, \"ownerId\": {text(ident)}, {sources}"
                     f"\"ownerKind\": {kind}, \"phone\": {text(phone)}, \"role\": anchor, \"weight\": 1.0, "
                     f"\"ghost\": false, \"vacuum\": false, \"start100ns\": {start}, \"end100ns\": {end}, "
                     "\"sourceIndex\": 0, \"sourceCount\": 1, \"tone\": 0, \"vowelSign\": 0, "
                     "\"metadata\": (), \"note\": ()},")
    lines += ["    ],", "    diagnostics: [],", f"    provenance: {provenance(4)},", "  )),"]

    lines += ["  engine_score: Some((", "    kind: \"zephyron_sinsy_v1\",", f"    protocol: {text(PROTOCOL)},",
              f"    trackId: {text(track_id)},", "    rows: ["]
    for number, (kind, ident, start, end, start_tick, end_tick_) in enumerate(parts, 1):
        phone = "a" if kind == "note" else "pau"
        owner = f"noteId: Some({text(ident)})" if kind == "note" else f"gapId: Some({text(ident)})"
        midi = f"Some({A4})" if kind == "note" else "None"
        lines.append(f"      (rowId: \"row-{number}\", sourcePhoneId: {text(ident + '.0')}, segmentIndex: 0, "
                     f"start100ns: {start}, end100ns: {end}, phoneme: {text(phone)}, {owner}, "
                     f"scoreStartTick: {start_tick}, scoreEndTick: {end_tick_}, midi: {midi}),")
    lines += ["    ],", "    diagnostics: [],", f"    provenance: {provenance(4)},", "  )),"]

    lines += [f"  model_path: {text(model_path)},", "  threads: 1,", "  provider: \"cpu\",",
              f"  pitch_seed: {seed},", "  language: \"vi\",", ")"]
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--notes", type=int, required=True)
    parser.add_argument("--track-id", required=True)
    parser.add_argument("--model-path", required=True)
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("--note-seconds", type=float, default=1.0)
    args = parser.parse_args()
    if args.notes < 1 or not 0 <= args.seed <= 16777215:
        parser.error("--notes must be at least 1 and --seed within 0..16777215")
    if not args.note_seconds > 0:
        parser.error("--note-seconds must be positive")
    sys.stdout.write(definition(args.notes, args.track_id, args.model_path, args.seed, args.note_seconds))


if __name__ == "__main__":
    main()
