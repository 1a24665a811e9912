"use strict";
// A small Vietnamese language module for tests: lyrics become phones through
// a lexicon of syllables, rests become "pau", and finalize turns every phone
// into one engine row with full-context label groups.
(function () {
    const ID = "lang.vi.test";
    const VERSION = "0.1.0";
    const LANGUAGE_PROTOCOL = "velmora.language/v2";
    const TRACK_SCHEMA = "velmora.track/v2";
    const PRE_SHARE_LIMIT = 600000; // 60 ms for each phone before the vowel
    const GROUP_SIZES = [["p", 16], ["a", 5], ["b", 5], ["c", 5], ["d", 9], ["e", 60], ["f", 9], ["g", 2],
                         ["h", 2], ["i", 2], ["j", 3]];
    const NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];

    const lexicon = JSON.parse(new TextDecoder().decode(file[ID]["lexicon.json"]));

    // Seconds from tick 0 to `tick` over a tempo map whose first point is at tick 0.
    function secondsAt(track, tick) {
        const ppq = track.ppq;
        const map = track.tempoMap;
        let seconds = 0;
        for (let i = 0; i < map.length; i++) {
            const from = map[i].tick;
            if (tick <= from) {
                break;
            }
            const to = i + 1 < map.length ? Math.min(map[i + 1].tick, tick) : tick;
            seconds += ((to - from) / ppq) * (60 / map[i].bpm);
        }
        return seconds;
    }
    const at = (track, tick) => Time.fromSeconds(secondsAt(track, tick));

    function phonesOf(note) {
        if (Array.isArray(note.phoneOverride) && note.phoneOverride.length > 0) {
            return note.phoneOverride;
        }
        const lyric = typeof note.lyric === "string" ? note.lyric.trim().toLowerCase() : "";
        return lexicon[lyric] || ["a"];
    }

    function plan(track, config) {
        const language = track.languageRoute[0];
        if (language !== "vi") {
            return {kind: "unsupported", message: ID + " plans vi only, not " + language};
        }
        const owners = [];
        for (const gap of track.gaps) {
            owners.push({start: gap.startTick, end: gap.endTick, gap});
        }
        for (const note of track.notes) {
            owners.push({start: note.startTick, end: note.endTick, note});
        }
        owners.sort((x, y) => x.start - y.start || x.end - y.end);

        const phones = [];
        for (const owner of owners) {
            const start = at(track, owner.start);
            const end = at(track, owner.end);
            if (owner.gap) {
                phones.push(phone(owner.gap.id, "gap", [], "pau", "anchor", start, end, 0, 1, null));
                continue;
            }
            const note = owner.note;
            const names = phonesOf(note);
            const share = Math.min(Math.floor((end - start) / (2 * names.length)), PRE_SHARE_LIMIT);
            let cursor = start;
            names.forEach((name, index) => {
                const last = index === names.length - 1;
                const phoneEnd = last ? end : cursor + share;
                phones.push(phone(note.id, "note", [note.id], name, last ? "anchor" : "pre", cursor, phoneEnd,
                                  index, names.length, {pitch: note.pitch}));
                cursor = phoneEnd;
            });
        }
        phones.forEach((p, index) => {
            p.id = "p" + index;
        });
        return {
            phonePlan: {
                protocol: LANGUAGE_PROTOCOL,
                trackSchema: TRACK_SCHEMA,
                trackId: track.trackId,
                phones,
                diagnostics: [{severity: "info", code: "T1", message: "planned " + phones.length + " phones"}],
                provenance: {
                    protocol: LANGUAGE_PROTOCOL,
                    moduleId: ID,
                    moduleVersion: VERSION,
                    bundleHash: "",
                    selectedLanguage: language,
                    route: [language],
                },
            },
        };
    }

    function phone(ownerId, ownerKind, sourceNoteIds, name, role, start, end, sourceIndex, sourceCount, note) {
        return {
            id: "",
            ownerId,
            sourceNoteIds,
            ownerKind,
            phone: name,
            role,
            weight: 1,
            ghost: false,
            vacuum: false,
            start100ns: start,
            end100ns: end,
            sourceIndex,
            sourceCount,
            tone: 0,
            vowelSign: 0,
            metadata: {},
            note,
        };
    }

    function contexts(phones, index) {
        const groups = {};
        for (const [name, size] of GROUP_SIZES) {
            groups[name] = new Array(size).fill("xx");
        }
        const neighbour = (k) => (k >= 0 && k < phones.length ? phones[k].phone : "xx");
        groups.p[2] = neighbour(index - 1);
        groups.p[3] = phones[index].phone;
        groups.p[4] = neighbour(index + 1);
        const note = phones[index].note;
        if (note && typeof note.pitch === "number") {
            groups.e[0] = NOTE_NAMES[note.pitch % 12] + String(Math.floor(note.pitch / 12) - 1);
        }
        return groups;
    }

    // Each edit moves the start of its phone and the end of the phone before it.
    function finalize(planIn, edits, config) {
        const phones = planIn.phones.map((p) => ({...p}));
        const indexOf = new Map(phones.map((p, index) => [p.id, index]));
        for (const edit of edits) {
            const index = indexOf.get(edit.phoneId);
            if (index === undefined) {
                continue;
            }
            phones[index].start100ns += edit.boundaryOffset100ns;
            if (index > 0) {
                phones[index - 1].end100ns += edit.boundaryOffset100ns;
            }
        }
        const rows = phones.map((p, index) => {
            const row = {
                rowId: "r" + index,
                sourcePhoneId: p.id,
                segmentIndex: 0,
                start100ns: p.start100ns,
                end100ns: p.end100ns,
                phoneme: p.phone,
                scoreStartTick: 0,
                scoreEndTick: 0,
                midi: p.note && typeof p.note.pitch === "number" ? p.note.pitch : null,
                contexts: contexts(phones, index),
            };
            if (p.ownerKind === "gap") {
                row.gapId = p.ownerId;
            } else {
                row.noteId = p.ownerId;
            }
            return row;
        });
        return {
            engineScore: {
                kind: "zephyron_sinsy_v1",
                protocol: LANGUAGE_PROTOCOL,
                trackId: planIn.trackId,
                rows,
                diagnostics: [],
                provenance: planIn.provenance,
            },
        };
    }

    plugin({
        id: ID,
        name: "Vietnamese (test)",
        version: VERSION,
        role: "language",
        parameters: [{
            key: "showPhoneSplits",
            label: "Show test phone splits",
            type: "boolean",
            default: true,
            cacheScope: "timing_and_later",
        }],
        plan,
        finalize,
    });
})();
