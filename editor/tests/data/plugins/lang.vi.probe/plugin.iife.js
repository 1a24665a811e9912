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
    });

    // Replies the kernel never gives: no string, no JSON, a description in
    // answer to a plan. Everything else goes to the kernel.
    const kernelInvoke = globalThis.__velmoraInvoke;
    globalThis.__velmoraInvoke = function (text) {
        const request = JSON.parse(text);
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
