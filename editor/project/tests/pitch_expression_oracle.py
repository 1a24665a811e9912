"""Checks pitch-expression texts against the rule for each note, computed
independently in numpy float32: the members in their order, every number
the float32 the rule gives, written with no more significant digits than
the shortest text that reads back to that float32.

Usage: pitch_expression_oracle.py CASES.json
CASES.json: a list of {"ppq", "tempo": [[tick, bpm], ...], "notes": [{"id",
"start", "end", "points": [[position, cents], ...], "vibrato": [depth, rate,
delay, fade_in] or null}], "text": the text or null}. Floats that are not
finite travel as the strings "nan", "inf", "-inf". Prints "ok N" for N
cases."""
import json
import math
import sys

import numpy as np

F32 = np.float32
EPS = np.finfo(np.float32).eps
KEYS = ["note_id", "points", "start_cents", "end_cents", "vibrato_depth_cents", "vibrato_rate_hz",
        "vibrato_delay", "vibrato_fade_in", "vibrato_phase_start", "vibrato_phase_end",
        "note_duration_seconds"]


def f32(value):
    return F32(float(value))


def seconds(ppq, tempo, tick):
    """Wall-clock seconds at a tick, integrating the tempo map piecewise."""
    if ppq == 0 or tick <= 0:
        return 0.0
    points = sorted(tempo)
    total = 0.0
    for i, (at, bpm) in enumerate(points):
        if tick <= at:
            break
        until = min(points[i + 1][0], tick) if i + 1 < len(points) else tick
        total += (until - at) / ppq * 60.0 / bpm
    return total


def significant_digits(text):
    mantissa = text.lower().split("e")[0].lstrip("-").replace(".", "")
    return len(mantissa.strip("0")) or 1


def check_number(where, text, expected):
    expected = F32(expected)
    if not np.isfinite(expected):
        assert text is None, f"{where}: {text} for {expected}"
        return
    assert isinstance(text, str), f"{where}: {text!r} is no number"
    got = F32(float(text))
    assert got == expected and math.copysign(1, got) == math.copysign(1, expected), \
        f"{where}: {text} reads as {got!r}, expected {expected!r}"
    shortest = np.format_float_scientific(expected, unique=True)
    assert significant_digits(text) <= significant_digits(shortest), f"{where}: {text} longer than {shortest}"


def expected_entries(case):
    entries = []
    for note in case["notes"]:
        points = [(f32(p), f32(c)) for p, c in note["points"]]
        vibrato = note["vibrato"]
        if not points and not (vibrato is not None and abs(f32(vibrato[0])) > EPS):
            continue
        if vibrato is None:
            depth, rate, delay, fade_in = F32(0), F32(5.5), F32(0), F32(0.15)
        else:
            depth, rate, delay, fade_in = (f32(v) for v in vibrato)
            rate = np.fmax(rate, F32(0.1))  # a NaN rate gives the floor, as IEEE maxNum does
        span = seconds(case["ppq"], case["tempo"], note["end"]) - seconds(case["ppq"], case["tempo"], note["start"])
        duration = F32(max(span, 0.0))
        ordered = sorted(points, key=lambda p: p[0])
        start = ordered[0][1] if ordered else F32(0)
        end = ordered[-1][1] if ordered else F32(0)
        entries.append({
            "note_id": "n%d" % note["id"],
            "points": points,
            "start_cents": start,
            "end_cents": end,
            "vibrato_depth_cents": depth,
            "vibrato_rate_hz": rate,
            "vibrato_delay": F32(np.clip(delay, F32(0), F32(1))) * duration,
            "vibrato_fade_in": F32(np.clip(fade_in, F32(0.001), F32(1))) * duration,
            "vibrato_phase_start": F32(0),
            "vibrato_phase_end": F32(1),
            "note_duration_seconds": duration,
        })
    return entries


def pairs(items):
    return items  # keep members in their written order


def main():
    cases = json.load(open(sys.argv[1]), parse_constant=float)
    for index, case in enumerate(cases):
        for note in case["notes"]:
            note["points"] = [[float(p), float(c)] for p, c in note["points"]]
            if note["vibrato"] is not None:
                note["vibrato"] = [float(v) for v in note["vibrato"]]
        expected = expected_entries(case)
        if not expected:
            assert case["text"] is None, f"case {index}: a text without entries"
            continue
        assert " " not in case["text"] and "\n" not in case["text"], f"case {index}: not compact"
        document = json.loads(case["text"], object_pairs_hook=pairs, parse_float=str, parse_int=str)
        assert [k for k, _ in document] == ["notes"], f"case {index}: {document}"
        written = document[0][1]
        assert len(written) == len(expected), f"case {index}: {len(written)} entries, expected {len(expected)}"
        for entry, want in zip(written, expected):
            assert [k for k, _ in entry] == KEYS, f"case {index}: members {[k for k, _ in entry]}"
            values = dict(entry)
            where = f"case {index} {want['note_id']}"
            assert values["note_id"] == want["note_id"], where
            assert len(values["points"]) == len(want["points"]), where
            for point, (position, cents) in zip(values["points"], want["points"]):
                assert [k for k, _ in point] == ["position", "cents"], where
                check_number(where + " position", dict(point)["position"], position)
                check_number(where + " cents", dict(point)["cents"], cents)
            for key in KEYS[2:]:
                check_number(f"{where} {key}", values[key], want[key])
    print("ok", len(cases))


main()
