CREATE TABLE metadata (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE track_def (
    track_id TEXT PRIMARY KEY,
    revision INTEGER NOT NULL,
    definition_hash TEXT NOT NULL,
    ron TEXT NOT NULL
);
CREATE TABLE track_cache (
    track_id TEXT NOT NULL,
    stage TEXT NOT NULL,
    cache_key TEXT NOT NULL,
    artifact_id TEXT PRIMARY KEY,
    origin TEXT NOT NULL,
    pinned INTEGER NOT NULL CHECK(pinned IN (0, 1)),
    codec TEXT NOT NULL,
    provenance_ron TEXT NOT NULL,
    payload BLOB NOT NULL,
    UNIQUE(track_id, stage, cache_key)
);
CREATE TABLE audio_track (
    audio_id TEXT PRIMARY KEY,
    track_id TEXT NOT NULL,
    role TEXT NOT NULL,
    sample_rate INTEGER NOT NULL,
    channels INTEGER NOT NULL,
    frames INTEGER NOT NULL,
    metadata_ron TEXT NOT NULL,
    flac BLOB NOT NULL
);
CREATE INDEX audio_track_lookup ON audio_track(track_id, role, metadata_ron);
CREATE INDEX audio_track_role_track ON audio_track(role, track_id);
CREATE TABLE singer_file_hash (
    path TEXT PRIMARY KEY,
    size INTEGER NOT NULL,
    mtime_ns INTEGER NOT NULL,
    hash TEXT NOT NULL
);
CREATE TABLE project_snapshot (
    snapshot_id INTEGER PRIMARY KEY,
    parent_id INTEGER REFERENCES project_snapshot(snapshot_id) ON DELETE SET NULL,
    kind TEXT NOT NULL CHECK(kind IN ('autosave', 'manual')),
    edit_revision INTEGER NOT NULL,
    content_hash TEXT NOT NULL,
    complete INTEGER NOT NULL CHECK(complete IN (0, 1)),
    created_at_ms INTEGER NOT NULL
);
CREATE TABLE snapshot_metadata (
    snapshot_id INTEGER NOT NULL REFERENCES project_snapshot(snapshot_id) ON DELETE CASCADE,
    key TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY(snapshot_id, key)
);
CREATE TABLE snapshot_track_def (
    snapshot_id INTEGER NOT NULL REFERENCES project_snapshot(snapshot_id) ON DELETE CASCADE,
    track_id TEXT NOT NULL,
    revision INTEGER NOT NULL,
    definition_hash TEXT NOT NULL,
    ron TEXT NOT NULL,
    PRIMARY KEY(snapshot_id, track_id)
);
CREATE TABLE project_head (
    singleton INTEGER PRIMARY KEY CHECK(singleton = 1),
    committed_snapshot_id INTEGER REFERENCES project_snapshot(snapshot_id),
    autosave_snapshot_id INTEGER REFERENCES project_snapshot(snapshot_id)
);
