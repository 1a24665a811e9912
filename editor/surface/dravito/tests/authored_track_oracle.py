# Re-derives the authored track of a voice from a score description and
# compares it with the plan request the editor wrote for it.
#
# Input (the file named by argv[1]): a JSON list of cases, each
#   {"score": {...}, "channel": c, "request": "<the plan request text>"}
# where the score holds ppq, tempo_bpm, tempo_map [[tick, bpm]], time_beats,
# time_beat_type, casts [[language, [fallbacks]]] and notes with their
# fields; floats that are not finite travel as the strings "nan", "inf" and
# "-inf". Prints one line per disagreement and "ok N" at the end.
import json
import math
import sys

MAX_TICK = 4294967295
WHITE_SPACE = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, *range(0x2000, 0x200B), 0x2028, 0x2029,
               0x202F, 0x205F, 0x3000}


def number(x):
    return float(x)


def finite_or_none(x):
    v = number(x)
    return v if math.isfinite(v) else None


def trim(text):
    start, end = 0, len(text)
    while start < end and ord(text[start]) in WHITE_SPACE:
        start += 1
    while end > start and ord(text[end - 1]) in WHITE_SPACE:
        end -= 1
    return text[start:end]


def normalize_tempo(points):
    kept = [(t, number(b)) for t, b in points if math.isfinite(number(b)) and number(b) > 0]
    kept.sort(key=lambda p: p[0])  # stable
    out = []
    for t, b in kept:
        if out and out[-1][0] == t:
            out[-1] = (t, b)
        else:
            out.append((t, b))
    if not out or out[0][0] != 0:
        out.insert(0, (0, 120.0))
    return out


def expected_track(score, channel):
    ppq = score["ppq"]
    notes = [n for n in score["notes"] if n["channel"] == channel]
    notes.sort(key=lambda n: (n["start"], n["end"], n["id"]))
    out_notes, gaps = [], []
    cursor = 0
    for k, n in enumerate(notes):
        note = {"id": "n%d" % n["id"], "startTick": n["start"], "endTick": n["end"], "pitch": n["midi"]}
        if n.get("lyric") is not None:
            note["lyric"] = n["lyric"]
        if n.get("language") is not None:
            note["language"] = n["language"]
        if n.get("slur") is not None:
            note["slurs"] = [n["slur"]]
        if n["breath"] or n["accent"] or n["staccato"]:
            note["flags"] = {"breath": n["breath"], "accent": n["accent"], "staccato": n["staccato"]}
        if n.get("dynamic") is not None:
            note["dynamic"] = n["dynamic"]
        if n.get("override") is not None:
            note["phoneOverride"] = [p for p in (trim(piece) for piece in n["override"].split(",")) if p]
        vibrato = n.get("vibrato")
        note["pitchExpression"] = {
            "points": [{"cents": finite_or_none(c), "position": finite_or_none(p)} for p, c in n["points"]],
            "vibrato": None if vibrato is None else {
                "delay": finite_or_none(vibrato[2]), "depth_cents": finite_or_none(vibrato[0]),
                "fade_in": finite_or_none(vibrato[3]), "rate_hz": finite_or_none(vibrato[1])},
        }
        out_notes.append(note)
        if n["start"] > cursor:
            gaps.append({"id": "gap-%d" % k, "startTick": cursor, "endTick": n["start"], "kind": "pau"})
        cursor = max(cursor, n["end"])
    last_end = max((n["end"] for n in notes), default=ppq)
    product = MAX_TICK if ppq >= 2 ** 30 else 4 * max(ppq, 1)
    beat = max(product // max(score["time_beat_type"], 1), 1)
    extent_end = min(last_end + beat, MAX_TICK)
    if cursor < extent_end:
        gaps.append({"id": "tail-rest", "startTick": cursor, "endTick": extent_end, "kind": "pau"})
    casts = score["casts"]
    language, fallbacks = casts[channel] if channel < len(casts) else casts[0]
    if score["tempo_map"]:
        tempo = [{"bpm": b, "tick": t} for t, b in normalize_tempo(score["tempo_map"])]
    else:
        tempo = [{"bpm": finite_or_none(score["tempo_bpm"]), "tick": 0}]
    return {
        "extent": {"endTick": extent_end, "startTick": 0},
        "gaps": gaps,
        "languageRoute": [language] + fallbacks,
        "meterMap": [{"beatType": max(score["time_beat_type"], 1), "beats": max(score["time_beats"], 1),
                      "tick": 0}],
        "notes": out_notes,
        "ppq": max(ppq, 1),
        "schema": "velmora.track/v2",
        "tempoMap": tempo,
        "trackId": "voice-%d" % (channel + 1),
    }


def strict_equal(a, b):
    # Kinds matter: 1 and 1.0 differ, True is no integer.
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(strict_equal(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(strict_equal(x, y) for x, y in zip(a, b))
    return a == b


def main():
    cases = json.load(open(sys.argv[1], encoding="utf-8"))
    failures = 0
    for index, case in enumerate(cases):
        orders = []

        def hook(pairs):
            orders.append([k for k, _ in pairs])
            return dict(pairs)

        request = json.loads(case["request"], object_pairs_hook=hook)
        top = orders[-1]
        if top != ["op", "protocol", "config", "track"]:
            print("case %d: request keys %s" % (index, top))
            failures += 1
        for keys in orders[:-1]:
            if keys != sorted(keys, key=lambda k: k.encode("utf-8")):
                print("case %d: keys not in byte order: %s" % (index, keys))
                failures += 1
                break
        if request["op"] != "plan" or request["protocol"] != "velmora.plugin/v1" or request["config"] != {}:
            print("case %d: request head %r" % (index, {k: request[k] for k in top[:3]}))
            failures += 1
        want = expected_track(case["score"], case["channel"])
        if not strict_equal(request["track"], want):
            failures += 1
            if failures > 3:
                continue
            print("case %d: track differs\n got  %s\n want %s" % (
                index, json.dumps(request["track"], sort_keys=True), json.dumps(want, sort_keys=True)))
    print("ok %d" % (len(cases) - failures))


main()
