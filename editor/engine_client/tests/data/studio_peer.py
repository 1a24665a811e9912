#!/usr/bin/env python3
"""A stand-in for the engine's end of the studio pipes, written independently
from the wire format: frames are a big-endian u32 length and a payload;
payload integers are little-endian, strings and lists carry a u64 count,
optionals a 0/1 byte, enumerations a u32 variant index.

  studio_peer.py write-events   writes a few event frames to stdout and exits
  studio_peer.py read-requests  decodes request frames from stdin until it
                                ends and prints one line per request
"""
import struct
import sys

PROTOCOL = "quillstone.studio/v1"


def string(text):
    data = text.encode("utf-8")
    return struct.pack("<Q", len(data)) + data


def envelope(request_id, job_id, revision, kind_index):
    return (string(PROTOCOL) + string(request_id) + string(job_id)
            + struct.pack("<Q", revision) + struct.pack("<I", kind_index))


def frame(payload):
    return struct.pack(">I", len(payload)) + payload


def write_events():
    out = sys.stdout.buffer
    # Accepted
    out.write(frame(envelope("request-4", "job-4", 11, 0)))
    # StageProgress { track_id: "voice-2", stage: Mel, fraction: 0.25 }
    out.write(frame(envelope("request-4", "job-4", 11, 5) + string("voice-2")
                    + struct.pack("<I", 5) + struct.pack("<f", 0.25)))
    # HandshakeReady with one capability: "seed", Integer, min 0, no max,
    # default Integer(-7), F0AndLater
    out.write(frame(envelope("request-4", "job-4", 11, 1) + string("0.1.0-beta.3")
                    + struct.pack("<Q", 1) + string("seed") + struct.pack("<I", 1)
                    + b"\x01" + struct.pack("<d", 0.0) + b"\x00"
                    + struct.pack("<I", 1) + struct.pack("<q", -7) + struct.pack("<I", 1)))
    # Failed { code: StaleRevision, message: "révision", retryable: true }
    out.write(frame(envelope("request-4", "job-4", 11, 11) + struct.pack("<I", 2)
                    + string("révision") + b"\x01"))
    # Completed { artifact_id: Some("art-9") }
    out.write(frame(envelope("request-4", "job-4", 11, 10) + b"\x01" + string("art-9")))
    out.flush()


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("payload too short")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def boolean(self):
        b = self.take(1)[0]
        if b > 1:
            raise ValueError("bad bool")
        return b == 1

    def string(self):
        return self.take(self.u64()).decode("utf-8")

    def option(self, read):
        tag = self.take(1)[0]
        if tag > 1:
            raise ValueError("bad tag")
        return read() if tag == 1 else None

    def items(self, read):
        return [read() for _ in range(self.u64())]


SECTIONS = ["Timing", "Pitch", "Acoustic", "Vocoder"]
STAGES = ["PhonePlan", "EngineScore", "Timing", "PredictedF0", "SelectedF0", "Mel", "Stem", "Mix"]


def describe_request(r):
    protocol, request_id, job_id, revision = r.string(), r.string(), r.string(), r.u64()
    kind = r.u32()
    head = f"{protocol} {request_id} {job_id} {revision}"
    sections = lambda: SECTIONS[r.u32()]
    if kind == 0:
        return f"{head} Handshake {r.string()} {r.string()}"
    if kind == 1:
        return f"{head} EnsureStage {r.string()} {STAGES[r.u32()]}"
    if kind == 2:
        return f"{head} PreviewTimingPitch {r.string()} {r.string()} {r.boolean()}"
    if kind == 3:
        return f"{head} RegenerateF0 {r.string()} {r.u64()} {r.u32()}"
    if kind == 8:
        return f"{head} CancelJob {r.string()}"
    if kind == 9:
        return f"{head} Shutdown"
    if kind == 12:
        models = r.items(lambda: (r.string(), r.option(r.string), r.items(sections)))
        return f"{head} ModelSectionsKeepAlive {models}"
    return f"{head} kind {kind}"


def read_requests():
    source = sys.stdin.buffer
    while True:
        header = source.read(4)
        if not header:
            return
        (length,) = struct.unpack(">I", header)
        payload = source.read(length)
        print(describe_request(Reader(payload)), flush=True)


if __name__ == "__main__":
    {"write-events": write_events, "read-requests": read_requests}[sys.argv[1]]()
