"use strict";
// A language module whose plan misbehaves on request: `config.probe` names
// the fault, `config.decline` the languages it refuses, and `config.session`
// a log of the languages it was asked for (returned as a diagnostic).
(function () {
    const ID = "lang.vi.probe";
    const LANGUAGE_PROTOCOL = "velmora.language/v2";
    const sessions = new Map();

    // One "pau" per gap and one "a" per note, 1 ms a tick.
    function simplePlan(track, language) {
        const owners = track.gaps.map((gap) => ({kind: "gap", id: gap.id, start: gap.startTick, end: gap.endTick}))
                           .concat(track.notes.map((note) => ({kind: "note", id: note.id, start: note.startTick,
                                                               end: note.endTick})));
        owners.sort((x, y) => x.start - y.start);
        const phones = owners.map((owner, index) => ({
            id: "q" + index,
            ownerId: owner.id,
            sourceNoteIds: owner.kind === "note" ? [owner.id] : [],
            ownerKind: owner.kind,
            phone: owner.kind === "note" ? "a" : "pau",
            role: "anchor",
            weight: 1,
            ghost: false,
            vacuum: false,
            start100ns: owner.start * 10000,
            end100ns: owner.end * 10000,
            sourceIndex: 0,
            sourceCount: 1,
            tone: 0,
            vowelSign: 0,
            metadata: {},
            note: null,
        }));
        return {
            protocol: LANGUAGE_PROTOCOL,
            trackSchema: "velmora.track/v2",
            trackId: track.trackId,
            phones,
            diagnostics: [],
            provenance: {
                protocol: LANGUAGE_PROTOCOL,
                moduleId: ID,
                moduleVersion: "0.0.1",
                bundleHash: "",
                selectedLanguage: language,
                route: [language],
            },
        };
    }

    function plan(track, config) {
        const language = track.languageRoute[0];
        const log = sessions.get(config.session) || [];
        log.push(language);
        sessions.set(config.session, log);
        if (Array.isArray(config.decline) && config.decline.includes(language)) {
            return {kind: "unsupported", message: "probe declines " + language};
        }
        const result = simplePlan(track, language);
        result.diagnostics.push({severity: "info", code: "ASKED", message: JSON.stringify(log)});
        result.diagnostics.push({severity: "info", code: "TRACK", message: JSON.stringify(track)});
        result.diagnostics.push({severity: "info", code: "CONFIG", message: JSON.stringify(config)});
        switch (config.probe) {
        case "runtime":
            return {kind: "runtime", message: "planner broke on " + language};
        case "schema":
            return {kind: "incompatible_schema", message: "track too new"};
        case "null":
            return {phonePlan: null};
        case "incomplete":
            delete result.diagnostics;
            return {phonePlan: result};
        case "array":
            return {phonePlan: [result.protocol, result.trackSchema, result.trackId, result.phones,
                                result.diagnostics, result.provenance]};
        case "short-array":
            return {phonePlan: [result.protocol, result.trackSchema, result.trackId]};
        case "long-array":
            return {phonePlan: [result.protocol, result.trackSchema, result.trackId, result.phones,
                                result.diagnostics, result.provenance, "more"]};
        case "text":
            return {phonePlan: "no plan"};
        case "extra-key":
            result.comment = "kept out";
            return {phonePlan: result};
        case "empty":
            result.phones = [];
            return {phonePlan: result};
        case "bad-phoneme":
            result.phones[0].phone = "l";
            return {phonePlan: result};
        case "foreign-track":
            result.trackId = "voice-99";
            return {phonePlan: result};
        case "foreign-protocol":
            result.provenance.protocol = "velmora.language/v1";
            return {phonePlan: result};
        case "foreign-language":
            result.provenance.selectedLanguage = "en";
            return {phonePlan: result};
        case "two-route":
            result.provenance.route = [language, "en"];
            return {phonePlan: result};
        case "foreign-module":
            result.provenance.moduleId = "lang.other.module";
            result.provenance.moduleVersion = "9.9.9";
            result.provenance.bundleHash = "f00d";
            return {phonePlan: result};
        case "noise":
            return {
                phonePlan: result,
                engineScore: {kind: "zephyron_sinsy_v1", rows: []},
                timingEdits: [{phoneId: "q0", boundaryOffset100ns: 5}],
                diagnostics: [{severity: "error", code: "NOISE", message: "ignored"}],
            };
        case "loop":
            for (;;) {
            }
        case "alloc":
            return {phonePlan: new Uint8Array(1 << 30)};
        default:
            return {phonePlan: result};
        }
    }

    const GROUP_SIZES = [["p", 16], ["a", 5], ["b", 5], ["c", 5], ["d", 9], ["e", 60], ["f", 9], ["g", 2],
                         ["h", 2], ["i", 2], ["j", 3]];
    function contexts(phone) {
        const groups = {};
        for (const [name, size] of GROUP_SIZES) {
            groups[name] = new Array(size).fill("xx");
        }
        groups.p[3] = phone;
        return groups;
    }
    let lastFinalizeRequest = "";

    // One row per phone, echoing what arrived; `config.probe` names a fault.
    function finalize(plan, edits, config) {
        const rows = plan.phones.map((phone, index) => {
            const row = {
                rowId: "row" + index,
                sourcePhoneId: phone.id,
                segmentIndex: 0,
                start100ns: phone.start100ns,
                end100ns: phone.end100ns,
                phoneme: phone.phone,
                scoreStartTick: 0,
                scoreEndTick: 0,
                midi: null,
            };
            row[phone.ownerKind === "gap" ? "gapId" : "noteId"] = phone.ownerId;
            if (config.probe === "fin-contexts" || (config.probe === "fin-contexts-but-one" && index !== 1)) {
                row.contexts = contexts(phone.phone);
            }
            return row;
        });
        const score = {
            kind: "zephyron_sinsy_v1",
            protocol: LANGUAGE_PROTOCOL,
            trackId: plan.trackId,
            rows,
            diagnostics: [
                {severity: "info", code: "REQUEST", message: lastFinalizeRequest},
                {severity: "warning", code: "W", message: "a warning"},
                {severity: "error", code: "E", message: "an error"},
            ],
            provenance: plan.provenance,
        };
        switch (config.probe) {
        case "fin-null":
            return {engineScore: null};
        case "fin-nothing":
            return {note: "no language keys"};
        case "fin-incomplete":
            delete score.diagnostics;
            return {engineScore: score};
        case "fin-omit":
            score.rows.pop();
            return {engineScore: score};
        case "fin-provenance":
            score.provenance = {...score.provenance, moduleId: "lang.other.module"};
            return {engineScore: score};
        case "fin-track":
            score.trackId = "voice-9";
            return {engineScore: score};
        case "fin-error":
            return {kind: "runtime", message: "finalize broke"};
        case "fin-array":
            return {engineScore: [score.kind, score.protocol, score.trackId, score.rows, score.diagnostics,
                                  score.provenance]};
        case "fin-extra":
            score.comment = "ignored";
            return {engineScore: score, phonePlan: {trackId: "other"}, timingEdits: [], diagnostics: []};
        default:
            return {engineScore: score};
        }
    }

    plugin({
        id: ID,
        name: "Probe",
        version: "0.2.0",
        role: "language",
        parameters: [
            {key: "showPhoneSplits", label: "", type: "boolean", default: false, help: "", cacheScope: "timing_and_later"},
            {key: "showPhoneSplits", label: "Probe splits", type: "choice", default: true,
             choices: [{value: "x", label: "X"}], cacheScope: "timing_and_later"},
            {key: "showPhoneSplits", label: "", type: "boolean", default: "yes", cacheScope: "timing_and_later"},
            {key: "showphonesplits", label: "Other case", type: "boolean", default: true, help: "ignored",
             cacheScope: "timing_and_later"},
        ],
        plan,
        finalize,
    });

    // Replies the kernel never gives: no string, no JSON, a description in
    // answer to a plan. Everything else goes to the kernel.
    const kernelInvoke = globalThis.__velmoraInvoke;
    globalThis.__velmoraInvoke = function (text) {
        const request = JSON.parse(text);
        if (request.op === "finalize") {
            lastFinalizeRequest = text;
            if (request.config && request.config.probe === "fin-describe") {
                return kernelInvoke(JSON.stringify({op: "describe", protocol: "velmora.plugin/v1"}));
            }
        }
        const probe = request.op === "plan" && request.config ? request.config.probe : undefined;
        if (probe === "non-string") {
            return 42;
        }
        if (probe === "garbage") {
            return "{\"phonePlan\": oops}";
        }
        if (probe === "describe") {
            return kernelInvoke(JSON.stringify({op: "describe", protocol: "velmora.plugin/v1"}));
        }
        return kernelInvoke(text);
    };
})();
