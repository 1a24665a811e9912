#!/usr/bin/env python3
"""Decodes a stream of studio event frames, written independently from the
wire format: a frame is a big-endian u32 payload length and the payload;
payload integers and floats are little-endian at full width, strings and lists
carry a u64 count, optionals a 0/1 byte, booleans one byte 0 or 1, and an
enumeration is a u32 variant index followed by its fields.

  event_decoder.py FILE   prints one JSON line per event, fails on a
                          truncated or malformed frame
"""
import json
import struct
import sys

STAGES = ["PhonePlan", "EngineScore", "Timing", "PredictedF0", "SelectedF0", "Mel", "Stem", "Mix"]
SECTIONS = ["Timing", "Pitch", "Acoustic", "Vocoder"]
STATES = ["Queued", "Loading", "Resident", "Unloading", "Unloaded"]
CODES = ["MalformedRequest", "ProtocolMismatch", "StaleRevision", "MissingArtifact", "InvalidProject",
         "Cancelled", "Engine", "Io"]
PROCESSES = ["Timing", "Pitch", "Mel", "Vocoder"]
CONTROL_TYPES = ["Boolean", "Integer", "Number", "String", "Choice"]
SCOPES = ["TimingAndLater", "F0AndLater", "MelAndLater", "StemAndLater", "MixOnly"]


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("payload too short")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def unpack(self, fmt):
        return struct.unpack("<" + fmt, self.take(struct.calcsize("<" + fmt)))[0]

    def boolean(self):
        b = self.take(1)[0]
        if b > 1:
            raise ValueError("bad bool")
        return b == 1

    def string(self):
        return self.take(self.unpack("Q")).decode("utf-8")

    def option(self, read):
        tag = self.take(1)[0]
        if tag > 1:
            raise ValueError("bad option tag")
        return read() if tag else None

    def items(self, read):
        return [read() for _ in range(self.unpack("Q"))]

    def enum(self, names):
        return names[self.unpack("I")]


def control_value(r):
    readers = [("Boolean", r.boolean), ("Integer", lambda: r.unpack("q")), ("Number", lambda: r.unpack("d")),
               ("String", r.string)]
    name, read = readers[r.unpack("I")]
    return {name: read()}


def capability(r):
    return {"name": r.string(), "value_type": r.enum(CONTROL_TYPES), "minimum": r.option(lambda: r.unpack("d")),
            "maximum": r.option(lambda: r.unpack("d")), "default": control_value(r), "cache_scope": r.enum(SCOPES)}


def kind(r):
    index = r.unpack("I")
    fields = [
        ("Accepted", []),
        ("HandshakeReady", [("engine_version", r.string), ("capabilities", lambda: r.items(lambda: capability(r)))]),
        ("Cache", [("hit", r.boolean), ("track_id", r.string), ("stage", lambda: r.enum(STAGES)),
                   ("cache_key", r.string)]),
        ("SingerLoading", [("model_path", r.string)]),
        ("TrackProgress", [("track_id", r.string), ("completed", lambda: r.unpack("Q")),
                           ("total", lambda: r.unpack("Q"))]),
        ("StageProgress", [("track_id", r.string), ("stage", lambda: r.enum(STAGES)),
                           ("fraction", lambda: r.unpack("f"))]),
        ("PhraseProgress", [("track_id", r.string), ("stage", lambda: r.enum(STAGES))]
         + [(name, lambda: r.unpack("Q"))
            for name in ("phrase_index", "phrase_count", "frame_start", "frame_end", "total_frames")]),
        ("ArtifactReady", [("track_id", r.string), ("stage", lambda: r.enum(STAGES)), ("artifact_id", r.string),
                           ("stale", r.boolean)]),
        ("ArtifactDescription", [("artifact_id", r.string), ("track_id", r.string),
                                 ("stage", lambda: r.enum(STAGES)), ("codec", r.string),
                                 ("provenance_ron", r.string)]),
        ("ModelKeepAlive", [("model_keys", lambda: r.items(r.string))]),
        ("Completed", [("artifact_id", lambda: r.option(r.string))]),
        ("Failed", [("code", lambda: r.enum(CODES)), ("message", r.string), ("retryable", r.boolean)]),
        ("ModelSectionState", [("track_id", r.string), ("section", lambda: r.enum(SECTIONS)),
                               ("state", lambda: r.enum(STATES))]),
        ("InferenceMetric", [("track_id", r.string), ("device", r.string), ("process", lambda: r.enum(PROCESSES))]
         + [(name, lambda: r.unpack("Q")) for name in ("notes", "frames", "phones", "elapsed_us")]),
    ][index]
    return {"kind": fields[0], **{name: read() for name, read in fields[1]}}


def event(payload):
    r = Reader(payload)
    head = {"protocol": r.string(), "request_id": r.string(), "job_id": r.string(), "revision": r.unpack("Q")}
    body = kind(r)
    if r.pos != len(payload):
        raise ValueError("bytes left after the event")
    return {**head, **body}


def main():
    with open(sys.argv[1], "rb") as source:
        data = source.read()
    pos = 0
    while pos < len(data):
        if pos + 4 > len(data):
            raise ValueError("truncated frame header")
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        if length > 16 * 1024 * 1024 or pos + 4 + length > len(data):
            raise ValueError("truncated or oversized frame")
        print(json.dumps(event(data[pos + 4:pos + 4 + length])))
        pos += 4 + length


if __name__ == "__main__":
    main()
