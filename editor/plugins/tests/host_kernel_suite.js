"use strict";
// Behaviour of the host kernel, run in a fresh context per test both in the
// editor's own script contexts and under Node (a second engine). A test
// throws on failure; run(name) resolves to "ok" or the failure text.
(function () {
    const tests = [];
    const test = (name, body) => tests.push({name, body});

    function show(value) {
        return JSON.stringify(value, (key, v) => (v === undefined ? "<undefined>" : v));
    }
    function eq(actual, expected, what) {
        if (show(actual) !== show(expected)) {
            throw new Error((what || "value") + ": got " + show(actual) + ", expected " + show(expected));
        }
    }
    function throwsWith(body, text, type) {
        try {
            body();
        } catch (error) {
            if (text !== undefined) {
                eq(error.message, text, "message");
            }
            if (type !== undefined && !(error instanceof type)) {
                throw new Error("thrown " + error.name + " where " + type.name + " was expected");
            }
            return;
        }
        throw new Error("did not throw: " + String(text));
    }
    const send = async (request) => JSON.parse(await __velmoraInvoke(JSON.stringify(request)));
    const V1 = "velmora.plugin/v1";
    const V2 = "velmora.language/v2";
    const errorOf = (code, message) => ({error: {code, message}});

    // Registration.
    test("root ids and schema revisions are checked", () => {
        throwsWith(() => plugin({id: ".x"}), "plugin root needs absolute id, got .x", Error);
        throwsWith(() => plugin({}), "plugin root needs absolute id, got undefined");
        throwsWith(() => plugin({id: ""}), "plugin root needs absolute id, got ");
        throwsWith(() => plugin(undefined), "plugin root needs absolute id, got undefined");
        throwsWith(() => __plugin("1.0.0", {id: "r"}), "plugin schema mismatch: guest 1.0.0 engine 1.0.0-rev1");
        throwsWith(() => plugin({id: "r", members: [{id: "."}]}), "empty relative member id under r");
        throwsWith(() => plugin({id: "r", members: [{name: "no id"}]}), /* interpreter's text */ undefined);
    });

    test("failed registrations leave the invoke globals unset", () => {
        for (const definition of [{id: ".x"}, {id: "r", members: [{id: ".b", members: [{id: ".a"}]}, {id: "r.b.a"}]}]) {
            try {
                plugin(definition);
            } catch (error) {
                // expected
            }
        }
        eq(typeof globalThis.__velmoraInvoke, "undefined", "__velmoraInvoke");
        eq(typeof globalThis.__velmoraLanguageInvoke, "undefined", "__velmoraLanguageInvoke");
    });

    test("relative member ids resolve under their parent and duplicates are refused", () => {
        const root = plugin({id: "r", members: [{id: ".b", members: [{id: ".a", postPitch() {}}]}, {id: "solo"}]});
        eq(root.id, "r");
        throwsWith(() => plugin({id: "r", members: [{id: ".b", members: [{id: ".a"}]}, {id: "r.b.a"}]}),
                   "duplicate package member id: r.b.a");
    });

    test("params and parent are accessors, the parent follows the ids", async () => {
        let seen = {};
        const root = plugin({
            id: "voice",
            members: [
                {id: ".pitch", members: [{id: ".fine", postPitch() { seen.fine = this.parent.id; }}]},
                {id: "solo", postPitch() { seen.solo = this.parent; }},
            ],
        });
        eq(root.parent, undefined, "root parent");
        const descriptor = Object.getOwnPropertyDescriptor(root, "params");
        eq([typeof descriptor.get, descriptor.enumerable, descriptor.configurable], ["function", false, true]);
        const parent = Object.getOwnPropertyDescriptor(root, "parent");
        eq([typeof parent.get, parent.enumerable, parent.configurable], ["function", false, true]);
        eq(Object.keys(root).includes("params"), false, "params enumerable");
        await send({protocol: V1, op: "postPitch"});
        eq(seen, {fine: "voice.pitch", solo: undefined});
    });

    test("handlers of one operation run by order, ties in flattened order", async () => {
        const calls = [];
        const member = (id, order) => ({id, order, postPitch() { calls.push(this.id); }});
        plugin({
            id: "r",
            postPitch() { calls.push("r"); },
            members: [member(".late", 150), member(".plain"), member(".early", 50), member(".tie", 100),
                      member(".text", "5")],
        });
        await send({protocol: V1, op: "postPitch"});
        eq(calls, ["r.early", "r", "r.plain", "r.tie", "r.text", "r.late"]);
    });

    test("params resolve the current config over schema defaults", async () => {
        const root = plugin({
            id: "r",
            parameters: [{key: "gain", default: 1}, null, {key: ""}, {default: 9}],
            postPitch() {},
            members: [{id: ".bare", postPitch() {}}],
        });
        eq(root.params, {gain: 1}, "before any request");
        await send({protocol: V1, op: "postPitch", config: {mix: 2}});
        eq(root.params, {gain: 1, mix: 2}, "mix only");
        eq(root.members === undefined, true, "members removed from the member object");
        await send({protocol: V1, op: "postPitch", config: {gain: 3}});
        eq(root.params, {gain: 3}, "gain given");
        root.params.gain = 7;
        eq(root.params.gain, 3, "fresh object per read");
        await send({protocol: V1, op: "describe"});
        await send({protocol: "x", op: "postPitch", config: {gain: 5}});
        eq(root.params, {gain: 3}, "describe and bad protocol keep the config");
        await send({protocol: V1, op: "postPitch", config: null});
        eq(root.params, {gain: 1}, "null config");
    });

    test("parameter objects with toWire are converted, the schema is the guest's own array", () => {
        const controls = [{key: "k", default: 2}];
        const root = plugin({id: "r", parameters: {toWire: () => controls}, members: [{id: ".m", controls: [{key: "z"}]}]});
        eq(root._parameterSchema === controls, true, "same array");
        eq(root.params, {k: 2});
    });

    // Time.
    test("Time converts with Math.round and checks its input", () => {
        eq(Time.fromMilliseconds(1.5), 15000, "fromMilliseconds(1.5)");
        eq(Time.toSeconds(5000000), 0.5, "toSeconds");
        eq(Time.fromSeconds(-2.5e-7), -2, "halves toward +inf");
        eq(Time.fromMicroseconds(0.25), 3, "fromMicroseconds(0.25)");
        eq(Time.fromNanoseconds(250), 3, "fromNanoseconds(250)");
        eq(Time.fromNanoseconds(1e15), 1e15 * (1e7 / 1e9), "nanosecond factor");
        eq(Time.toMilliseconds(15000), 1.5);
        eq(Time.toMicroseconds(15), 1.5);
        eq(Time.toNanoseconds(3), 300);
        throwsWith(() => Time.fromSeconds(Infinity), "time.fromSeconds requires a finite number", RangeError);
        throwsWith(() => Time.fromSeconds(1e300), "time.fromSeconds result exceeds the safe integer range", RangeError);
        throwsWith(() => Time.toSeconds("1"), "time.toSeconds requires a finite number", RangeError);
        throwsWith(() => Time.fromNanoseconds(NaN), "time.fromNanoseconds requires a finite number");
    });

    test("kernel globals carry their attributes", () => {
        const time = Object.getOwnPropertyDescriptor(globalThis, "Time");
        eq([time.writable, time.enumerable, time.configurable, Object.isFrozen(Time)], [false, true, false, true]);
        eq(Object.keys(Time), ["fromSeconds", "fromMilliseconds", "fromMicroseconds", "fromNanoseconds", "toSeconds",
                               "toMilliseconds", "toMicroseconds", "toNanoseconds"]);
        const version = Object.getOwnPropertyDescriptor(globalThis, "__velmoraSchemaVersion");
        eq([version.value, version.writable, version.enumerable, version.configurable], [2, false, true, false]);
        for (const name of ["__loadBuf", "__clearBufs", "__getOutBuf", "__clearOutBufs", "__plugin", "plugin",
                            "__VELmoraPluginSchemaRev"]) {
            const d = Object.getOwnPropertyDescriptor(globalThis, name);
            eq([d.writable, d.enumerable, d.configurable], [true, true, true], name);
        }
        eq(__VELmoraPluginSchemaRev, "1.0.0-rev1");
    });

    // Invocation.
    test("protocol tags, unknown ops and targets", async () => {
        plugin({id: "r", postPitch() {}, members: [{id: ".m", plan() {}}]});
        eq(await send({protocol: "x", op: "postPitch"}), errorOf("bad_protocol", "x"));
        eq(await send({op: "postPitch"}), errorOf("bad_protocol", "undefined"));
        eq(await send({protocol: V1, op: "nope"}), errorOf("unsupported_op", "nope"));
        eq(await send({protocol: V1}), errorOf("unsupported_op", "undefined"));
        eq(await send({protocol: V1, op: "postPitch", target: "r.none"}),
           errorOf("unsupported_op", "postPitch not implemented by r.none"));
        eq(await send({protocol: V1, op: "postPitch", target: "r.m"}),
           errorOf("unsupported_op", "postPitch not implemented by r.m"));
        eq((await send({protocol: V1, op: "postPitch", target: ""})).affectedFrames, 0, "empty target");
        eq(await send({protocol: V2, op: "finalize"}), errorOf("unsupported_op", "finalize not implemented"));
    });

    test("request text that is not JSON, or null, rejects the promise", async () => {
        plugin({id: "r"});
        for (const text of ["{", "null"]) {
            let rejected = false;
            try {
                await __velmoraInvoke(text);
            } catch (error) {
                rejected = true;
            }
            eq(rejected, true, text);
        }
    });

    test("thrown values become exception replies with the message only", async () => {
        let thrown;
        plugin({id: "r", postPitch() { throw thrown; }});
        thrown = new RangeError("bad range");
        eq(await send({protocol: V1, op: "postPitch"}), errorOf("exception", "bad range"));
        thrown = "plain text";
        eq(await send({protocol: V1, op: "postPitch"}), errorOf("exception", "plain text"));
        thrown = 42;
        eq(await send({protocol: V1, op: "postPitch"}), errorOf("exception", "42"));
    });

    test("describe is built afresh with defaults, field order and the v2 wrapper", async () => {
        const root = plugin({
            id: "r",
            name: "Root",
            parameters: [{key: "gain", label: "Gain", default: 1}, {key: "mode", group: "G", groupIndex: 2, stages: ["x"]}],
            members: [{id: ".hook", postPitch() {}, extensions: ["mid", "", 7]}, {id: ".imp", order: 5, onImport() {}, stage: "custom"}],
        });
        const d = await send({protocol: V1, op: "describe"});
        eq(Object.keys(d), ["protocol", "id", "version", "name", "role", "schemaRev", "ops", "capabilities", "members",
                            "preservesUnvoiced", "controls"], "keys");
        eq([d.protocol, d.id, d.version, d.name, d.role, d.schemaRev], [V1, "r", "0.1.0", "Root", "hook", "1.0.0-rev1"]);
        eq(d.ops, ["describe", "postPitch", "onImport"]);
        eq(d.capabilities, ["postPitch", "onImport"]);
        eq(d.members, [
            {id: "r.hook", name: "r.hook", role: "hook", stage: "post_pitch", order: 100, ops: ["describe", "postPitch"],
             capabilities: ["postPitch"], extensions: ["mid", "7"]},
            {id: "r.imp", name: "r.imp", role: "importer", stage: "custom", order: 5, ops: ["describe", "onImport"],
             capabilities: ["onImport"]},
        ]);
        eq(d.preservesUnvoiced, true);
        eq(d.controls, [{key: "gain", label: "Gain", default: 1, group: "Root", groupIndex: 0, stages: []},
                        {key: "mode", group: "G", groupIndex: 2, stages: ["x"]}]);
        root.version = "2.0.0";
        eq((await send({protocol: V1, op: "describe"})).version, "2.0.0", "built afresh");
        const wrapped = await send({protocol: V2, op: "describe"});
        eq([Object.keys(wrapped), wrapped.kind, wrapped.value.protocol], [["kind", "value"], "ok", V1]);
    });

    test("roles and stages are inferred from the root's own handlers", async () => {
        const cases = [
            [{plan() {}}, "language", undefined],
            [{preImport() {}}, "importer", undefined],
            [{export() {}}, "exporter", undefined],
            [{postImport() {}}, "hook", undefined],
            [{postPitch() {}}, "hook", "post_pitch"],
            [{planPatch() {}}, "hook", "language.plan"],
            [{finalizePatch() {}}, "hook", "language.finalize"],
            [{role: "language", postPitch() {}}, "language", undefined],
            [{role: "other", finalize() {}, preservesUnvoiced: false}, "language", undefined],
        ];
        for (const [definition, role, stage] of cases) {
            plugin({id: "r", ...definition});
            const d = await send({protocol: V1, op: "describe"});
            eq([d.role, d.stage], [role, stage], JSON.stringify(Object.keys(definition)));
            eq(d.preservesUnvoiced, definition.preservesUnvoiced !== false);
        }
    });

    test("two registrations: invoke belongs to the second, the language invoke to the first", async () => {
        plugin({id: "first"});
        plugin({id: "second"});
        eq(__velmoraInvoke === __velmoraPluginInvoke, true);
        eq(JSON.parse(await __velmoraInvoke(JSON.stringify({protocol: V1, op: "describe"}))).id, "second");
        eq(JSON.parse(await __velmoraLanguageInvoke(JSON.stringify({protocol: V1, op: "describe"}))).id, "first");
    });

    // Buffers.
    test("reply buffers get one id per occurrence and stay fetchable", async () => {
        const shared = new Float32Array([1, 2]);
        const bytes = new Uint8Array([7]);
        plugin({id: "r", postPitch() { return {f0: shared, diagnostics: [{pair: [shared, shared], raw: bytes.buffer, b: bytes}]}; }});
        const first = await send({protocol: V1, op: "postPitch"});
        const refs = first.diagnostics[0];
        eq(first.f0, {_ref: "Float32Array", _id: 1}, "depth first in key order");
        eq(refs.pair, [{_ref: "Float32Array", _id: 2}, {_ref: "Float32Array", _id: 3}]);
        eq([refs.raw, refs.b], [{_ref: "ArrayBuffer", _id: 4}, {_ref: "Uint8Array", _id: 5}]);
        eq(__getOutBuf(1) === shared && __getOutBuf(2) === shared && __getOutBuf(3) === shared, true, "same array");
        eq(__getOutBuf(4) === bytes.buffer && __getOutBuf(5) === bytes, true, "bytes");
        eq(__getOutBuf("1"), undefined, "text id");
        const second = await send({protocol: V1, op: "postPitch"});
        eq(second.f0._id, 6, "ids keep growing");
        eq(__getOutBuf(1) === shared, true, "entries stay");
        __clearOutBufs();
        eq(__getOutBuf(1), undefined, "cleared");
        eq((await send({protocol: V1, op: "postPitch"})).f0._id, 1, "counter back to 1");
    });

    test("request references resolve by exact map key", async () => {
        let got;
        plugin({id: "r", postImport(input) { got = input; return {}; }});
        const lent = new Float32Array([1.5, 2.5]);
        __loadBuf("Float32Array", 1, lent);
        __loadBuf("Uint8Array", "k", lent);
        __loadBuf("ArrayBuffer", 2, lent.buffer);
        __loadBuf("Float32Array", 3, new ArrayBuffer(8));
        await send({protocol: V1, op: "postImport", context: {
            a: {_ref: "Float32Array", _id: 1}, b: {_ref: "Float32Array", _id: "1"}, c: [{_ref: "x", _id: "k"}],
            d: {_ref: "x", _id: 2}, e: {_ref: "x", _id: 3}, f: {_ref: 1, _id: 1}}});
        eq(got.a === lent, true, "number id");
        eq(got.b, {_ref: "Float32Array", _id: "1"}, "text id stays a plain object");
        eq([got.c[0] instanceof Uint8Array, got.c[0].length, got.c[0].buffer === lent.buffer], [true, 8, true], "view");
        eq(got.d === lent.buffer, true, "ArrayBuffer kept");
        eq([got.e instanceof Float32Array, got.e.length], [true, 2], "ArrayBuffer as Float32Array");
        eq(got.f, {_ref: 1, _id: 1}, "non-text kind");
        __clearBufs();
        await send({protocol: V1, op: "postImport", context: {a: {_ref: "Float32Array", _id: 1}}});
        eq(got.a, {_ref: "Float32Array", _id: 1}, "after __clearBufs");
    });

    test("reply conversion copies plain objects of own enumerable keys", async () => {
        plugin({id: "r", postImport() {
            return {ints: new Int16Array([3, 4]), map: new Map([[1, 2]]), date: new Date(0), fn() {}, u: undefined, list: [undefined, () => 1]};
        }});
        const text = await __velmoraInvoke(JSON.stringify({protocol: V1, op: "postImport"}));
        eq(text, '{"ints":{"0":3,"1":4},"map":{},"date":{},"list":[null,null]}');
    });

    // Operation handlers.
    test("postPitch chains members, an array result becomes the F0", async () => {
        plugin({id: "r", postPitch() { return [1, 2, 3]; }, members: [{id: ".m", postPitch(ctx) { ctx.seen = ctx.f0.length; }}]});
        const reply = await send({protocol: V1, op: "postPitch"});
        eq([reply.f0, reply.affectedFrames, reply.diagnostics.length], [{_ref: "Float32Array", _id: 1}, 0, 1]);
        eq(Array.from(__getOutBuf(1)), [1, 2, 3]);
        const perf = reply.diagnostics[0];
        eq([perf.severity, perf.code, /^js_ms=\d+\.\d{3}$/.test(perf.message)], ["info", "PERF_JS", true], perf.message);
    });

    test("PERF_JS uses performance.now when present, three decimals, never negative", async () => {
        plugin({id: "r", postPitch() {}});
        const cases = [[[10, 12.5], "js_ms=2.500"], [[7, 3], "js_ms=0.000"], [[0, 1234.56789], "js_ms=1234.568"]];
        for (const [readings, message] of cases) {
            const clock = readings.slice();
            globalThis.performance = {now: () => clock.shift()};
            const reply = await send({protocol: V1, op: "postPitch"});
            eq(reply.diagnostics, [{severity: "info", code: "PERF_JS", message}], show(readings));
        }
        globalThis.performance = {now: 5};
        eq(/^js_ms=\d+\.\d{3}$/.test((await send({protocol: V1, op: "postPitch"})).diagnostics[0].message), true,
           "Date.now when now is not a function");
    });

    test("postPitch results: objects, diagnostics, in-place changes and promises", async () => {
        const lent = new Float32Array([100, 200]);
        __loadBuf("Float32Array", 1, lent);
        const cases = [
            [[(ctx) => ({f0: ctx.f0.buffer})], [], "ArrayBuffer f0 empties the curve"],
            [[(ctx) => { ctx.f0[0] = 5; }], [5, 200], "in-place change"],
            [[() => Promise.resolve([9])], [100, 200], "a promise changes nothing"],
            [[() => new Float32Array([7])], [7], "Float32Array result"],
            [[() => ({f0: new Int32Array([0x3f800000])})], [1], "typed array over the same bytes"],
            [[() => ({diagnostics: [{code: "A"}]}), () => ({diagnostics: [{code: "B"}]})], [100, 200], "diagnostics"],
        ];
        for (const [handlers, f0, what] of cases) {
            lent.set([100, 200]);
            plugin({id: "r", members: handlers.map((h, i) => ({id: ".m" + i, postPitch: h}))});
            __clearOutBufs();
            const reply = await send({protocol: V1, op: "postPitch", context: {f0: {_ref: "Float32Array", _id: 1}}});
            eq(Array.from(__getOutBuf(reply.f0._id)), f0, what);
            if (what === "diagnostics") {
                eq(reply.diagnostics.map((d) => d.code), ["A", "B", "PERF_JS"], what);
            }
        }
    });

    test("postPitch labels are normalised to both forms", async () => {
        let labels;
        plugin({id: "r", postPitch(ctx) { labels = ctx.labels; }});
        await send({protocol: V1, op: "postPitch", context: {labels: [{start: 10, start100ns: 10, end100ns: 20, p: "a"}]}});
        eq(labels, [{start: 10, start100ns: 10, end100ns: 20, p: "a", end: 20}]);
        const failures = [
            [[{start: 10, start100ns: 11, end: 1}], "postPitch.context.labels[0].start conflicts with start100ns"],
            [[{end: 1}], "postPitch.context.labels[0] requires start or start100ns"],
            [[{start: 0, end: "1"}], "postPitch.context.labels[0].end must be a finite number"],
            [[{start: 0, end: 1}, [1]], "postPitch.context.labels[1] must be an object"],
            [{}, "postPitch.context.labels must be an array"],
        ];
        for (const [given, message] of failures) {
            eq(await send({protocol: V1, op: "postPitch", context: {labels: given}}), errorOf("exception", message));
        }
    });

    test("planPatch chains documents and replies in wire form", async () => {
        let received;
        plugin({id: "r", planPatch(ctx) {
            received = ctx;
            return {phonePlan: {phones: [{start: 5, end: 9, phone: "a"}]}, diagnostics: [{code: "P"}]};
        }, members: [{id: ".b", planPatch(ctx) { return {timingEdits: [{boundaryOffset: 3, phoneId: "p"}]}; }}]});
        const reply = await send({protocol: V1, op: "planPatch", context: {
            phonePlan: {phones: [{start100ns: 1, end100ns: 2}]}, engineScore: {rows: [{start: 1, end: 2}]}, other: 1}});
        eq(received.phonePlan.phones, [{start100ns: 1, end100ns: 2, start: 1, end: 2}], "both forms to guests");
        eq(received.other, 1);
        eq(received.timingEdits, undefined);
        eq(reply, {diagnostics: [{code: "P"}], phonePlan: {phones: [{phone: "a", start100ns: 5, end100ns: 9}]},
                   engineScore: {rows: [{start100ns: 1, end100ns: 2}]},
                   timingEdits: [{phoneId: "p", boundaryOffset100ns: 3}]});
        eq(await send({protocol: V1, op: "finalizePatch", target: "r"}), errorOf("unsupported_op", "finalizePatch not implemented by r"));
        const missing = await send({protocol: V1, op: "planPatch"});
        eq(missing.error.code, "exception", "no context");
    });

    test("plan and finalize result kinds in both protocol shapes", async () => {
        let result;
        plugin({id: "r", plan() { return result; }, finalize() { return result; }});
        const cases = [
            ["plan", V1, [{phone: "a", start: 1, end: 2}], {phonePlan: [{phone: "a", start: 1, end: 2}], diagnostics: []}],
            ["plan", V2, [{phone: "a"}], {kind: "ok", value: {phonePlan: [{phone: "a"}], diagnostics: []}}],
            ["plan", V1, {phones: [{start: 1, end: 2}]}, {phonePlan: {phones: [{start100ns: 1, end100ns: 2}]}, diagnostics: []}],
            ["plan", V2, {phones: [{start: 1, end: 2}]}, {kind: "ok", value: {phones: [{start100ns: 1, end100ns: 2}]}}],
            ["plan", V1, {phonePlan: {phones: [{start: 4, end100ns: 6}]}}, {phonePlan: {phones: [{end100ns: 6, start100ns: 4}]}}],
            ["plan", V1, 5, {phonePlan: 5, diagnostics: []}],
            ["finalize", V1, {kind: "unsupported", message: "no"}, errorOf("unsupported", "no")],
            ["finalize", V1, {kind: "unsupported"}, errorOf("unsupported", "unsupported")],
            ["finalize", V2, {kind: "runtime", message: "x"}, {kind: "runtime", message: "x"}],
            ["finalize", V1, {rows: []}, {engineScore: {rows: []}, diagnostics: []}],
            ["finalize", V1, Object.create({kind: "malformed"}), errorOf("malformed", "malformed")],
            ["plan", V1, Promise.resolve(1), {phonePlan: {}, diagnostics: []}],
        ];
        for (const [op, protocol, given, expected] of cases) {
            result = given;
            eq(await send({protocol, op, plan: {}}), expected, op + " " + protocol + " " + show(given));
        }
    });

    // The reply text itself, byte for byte, for a large and oddly shaped
    // language result: rows in every timing form, nested groups with a
    // getter, values that JSON drops or turns into null, objects with their
    // own or inherited toJSON, buffers at several depths.
    test("language replies keep their exact text", async () => {
        class Labelled {
            constructor(v) { this.v = v; }
            toJSON() { return "L" + this.v; }
        }
        let result;
        plugin({id: "r", plan() { return result; }, finalize() { return result; }});
        const shaped = () => {
            const groups = {p: ["a", "b"], get q() { return 7; }, nested: {deep: [1, null, undefined, () => 1, "x"]}};
            return {
                engineScore: {
                    kind: "k",
                    rows: [
                        {phone: "a", start: 0, end: 10, contextGroups: groups, extra: undefined},
                        {start100ns: 10, end100ns: 20, phone: "b", when: new Date(0), own: new Labelled(3)},
                        {phone: "c", start: 20, start100ns: 20, end: 30.5, f0: new Float32Array([1, 2]),
                         bytes: new Uint8Array([3]), counted: {a: 1, toJSON() { return Object.keys(this).length; }}},
                        {phone: "d", end: 40, start: 30, list: [1, , 3], raw: new ArrayBuffer(2), toJSON: undefined},
                    ],
                    labels: [{start: 1, end: 2, full: "x\u2028\"y\""}],
                    diagnostics: [{severity: "info", message: "m"}],
                    provenance: {id: "p", hash: -0, big: 1e21, small: 5e-7, nan: NaN},
                },
                diagnostics: [{message: "d \u00e9"}],
            };
        };
        const cases = [
            ["finalize", V1, shaped(),
             "{\"engineScore\":{\"kind\":\"k\",\"rows\":[{\"phone\":\"a\",\"contextGroups\":{\"p\":[\"a\",\"b"
             + "\"],\"q\":7,\"nested\":{\"deep\":[1,null,null,null,\"x\"]}},\"start100ns\":0,\"end100ns\":10},{"
             + "\"start100ns\":10,\"end100ns\":20,\"phone\":\"b\",\"when\":{},\"own\":{\"v\":3}},{\"phone\":\"c"
             + "\",\"start100ns\":20,\"f0\":{\"_ref\":\"Float32Array\",\"_id\":1},\"bytes\":{\"_ref\":\"Uint8Arr"
             + "ay\",\"_id\":2},\"counted\":2,\"end100ns\":30.5},{\"phone\":\"d\",\"list\":[1,null,3],\"raw\":{"
             + "\"_ref\":\"ArrayBuffer\",\"_id\":3},\"start100ns\":30,\"end100ns\":40}],\"labels\":[{\"full\":\""
             + "x\u2028\\\"y\\\"\",\"start100ns\":1,\"end100ns\":2}],\"diagnostics\":[{\"severity\":\"info\",\"m"
             + "essage\":\"m\"}],\"provenance\":{\"id\":\"p\",\"hash\":0,\"big\":1e+21,\"small\":5e-7,\"nan\":nu"
             + "ll}},\"diagnostics\":[{\"message\":\"d \u00e9\"}]}"],
        ];
        for (const [op, protocol, given, expected] of cases) {
            result = given;
            eq(await __velmoraInvoke(JSON.stringify({protocol, op, plan: {}})), expected, op + " " + protocol);
        }
    });

    // A large reply of plain data, which the editor's host writes itself:
    // the same bytes as the copy's way under a second engine.
    test("plain language replies keep their exact text", async () => {
        let result;
        plugin({id: "r", plan() { return result; }, finalize() { return result; }});
        const rows = [
            {phone: "a", start: 0, end: 10, groups: {p: ["xx", "\u00e9"], e: ["C4"]}, midi: 60, weight: 0.5},
            {start100ns: 1e10, end100ns: 2e10, phone: "b\u2028\"\ud800\\", midi: null, gone: undefined, sym: Symbol("s")},
        ];
        const provenance = {"2": 2, "1": 1, big: 1e21, small: 5e-7, neg: -0, list: [undefined, NaN, 2 ** 60], nested: {}};
        result = {engineScore: {kind: "k", rows, labels: [], diagnostics: [], provenance},
                  diagnostics: [{message: "d \u20ac \ud83d\ude00"}]};
        eq(await __velmoraInvoke(JSON.stringify({protocol: V1, op: "finalize", plan: {}})),
           "{\"engineScore\":{\"kind\":\"k\",\"rows\":[{\"phone\":\"a\",\"groups\":{\"p\":[\"xx\",\"\u00e9\"],\"e\":"
           + "[\"C4\"]},\"midi\":60,\"weight\":0.5,\"start100ns\":0,\"end100ns\":10},{\"start100ns\":10000000000,"
           + "\"end100ns\":20000000000,\"phone\":\"b\u2028\\\"\\ud800\\\\\",\"midi\":null}],\"labels\":[],\"diagn"
           + "ostics\":[],\"provenance\":{\"1\":1,\"2\":2,\"big\":1e+21,\"small\":5e-7,\"neg\":0,\"list\":[null,null,"
           + "1152921504606847000],\"nested\":{}}},\"diagnostics\":[{\"message\":\"d \u20ac \ud83d\ude00\"}]}");
    });

    // Plain replies in the wire form of their timing fields, which the
    // editor's host writes itself: spans and edits in every form, documents
    // nested under "value", "phonePlan" and "engineScore", lists that are no
    // documents' own; and faults of timing fields, which the kernel reports.
    test("plain replies in the wire form keep their exact text", async () => {
        let result;
        plugin({id: "r", plan() { return result; }, finalize() { return result; }});
        const hidden = Object.defineProperty({start: 1, end: 2}, "start100ns", {value: 1, enumerable: false});
        const cases = [
            ["finalize", V1, {engineScore: {kind: "k", rows: [
                {start: 1, end: 2, a: 1},
                {end100ns: 4, x: "y", start100ns: 3},
                {start100ns: undefined, start: 5, end: 6, end100ns: 6},
                {"1": 1, end: 8, b: [], start: 7},
                {start: 9, start100ns: 9.0, end: -0, end100ns: 0},
                hidden],
              labels: "not a list", rowsToo: [{start: 1}],
              phones: [{start: 0, end: 1, phones: [{start: 9}], value: {rows: [{start: 1}]}}],
              timingEdits: [{boundaryOffset: 3, phoneId: "p"}, {phoneId: "q", boundaryOffset100ns: -2, boundaryOffset: -2}]},
              diagnostics: []},
               "{\"engineScore\":{\"kind\":\"k\",\"rows\":[{\"a\":1,\"start100ns\":1,\"end100ns\":2},{\"end100ns\":4,\"x\":\"y\",\"start100ns\":3},{\"start100ns\":5,\"end100ns\":6},{\"1\":1,\"b\":[],\"start100ns\":7,\"end100ns\":8},{\"start100ns\":9,\"end100ns\":0},{\"start100ns\":1,\"end100ns\":2}],\"labels\":\"not a list\",\"rowsToo\":[{\"start\":1}],\"phones\":[{\"phones\":[{\"start\":9}],\"value\":{\"rows\":[{\"start\":1}]},\"start100ns\":0,\"end100ns\":1}],\"timingEdits\":[{\"phoneId\":\"p\",\"boundaryOffset100ns\":3},{\"phoneId\":\"q\",\"boundaryOffset100ns\":-2}]},\"diagnostics\":[]}"],
            ["finalize", V2, {kind: "ok", value: {engineScore: {rows: [{start: 1, end: 2}], timingEdits: []},
                                                  phonePlan: {phones: [{end: 3, start: 2}], value: {labels: [{end: 1, start: 0}]}}}},
               "{\"kind\":\"ok\",\"value\":{\"engineScore\":{\"rows\":[{\"start100ns\":1,\"end100ns\":2}],\"timingEdits\":[]},\"phonePlan\":{\"phones\":[{\"start100ns\":2,\"end100ns\":3}],\"value\":{\"labels\":[{\"start100ns\":0,\"end100ns\":1}]}}}}"],
            ["finalize", V2, {kind: "ok", value: [{start: 1}]},
               "{\"kind\":\"ok\",\"value\":[{\"start\":1}]}"],
            ["finalize", V1, {engineScore: [{rows: [{start: 1}]}], phonePlan: "p", value: null},
               "{\"engineScore\":[{\"rows\":[{\"start\":1}]}],\"phonePlan\":\"p\",\"value\":null}"],
            ["plan", V1, {phonePlan: {phones: [{start: 0, end: 5, id: "p0"}], trackId: "t"}},
               "{\"phonePlan\":{\"phones\":[{\"id\":\"p0\",\"start100ns\":0,\"end100ns\":5}],\"trackId\":\"t\"}}"],
            ["plan", V1, {phonePlan: {phones: []}, timingEdits: [{boundaryOffset: 1}]},
               "{\"phonePlan\":{\"phones\":[]},\"timingEdits\":[{\"boundaryOffset100ns\":1}]}"],
            ["finalize", V1, {engineScore: {rows: [{start: 1}]}},
               "{\"error\":{\"code\":\"exception\",\"message\":\"finalize.response.engineScore.rows[0] requires end or end100ns\"}}"],
            ["finalize", V1, {engineScore: {rows: [{start: 1, start100ns: 2, end: 3}]}},
               "{\"error\":{\"code\":\"exception\",\"message\":\"finalize.response.engineScore.rows[0].start conflicts with start100ns\"}}"],
            ["finalize", V1, {engineScore: {rows: [{start: "1", end: 2}]}},
               "{\"error\":{\"code\":\"exception\",\"message\":\"finalize.response.engineScore.rows[0].start must be a finite number\"}}"],
            ["finalize", V1, {engineScore: {rows: [{start: 1, end: Infinity}]}},
               "{\"error\":{\"code\":\"exception\",\"message\":\"finalize.response.engineScore.rows[0].end must be a finite number\"}}"],
            ["finalize", V1, {engineScore: {rows: [5]}},
               "{\"error\":{\"code\":\"exception\",\"message\":\"finalize.response.engineScore.rows[0] must be an object\"}}"],
            ["finalize", V1, {engineScore: {rows: [[1]]}},
               "{\"error\":{\"code\":\"exception\",\"message\":\"finalize.response.engineScore.rows[0] must be an object\"}}"],
            ["finalize", V1, {engineScore: {timingEdits: [{phoneId: "p"}]}},
               "{\"error\":{\"code\":\"exception\",\"message\":\"finalize.response.engineScore.timingEdits[0] requires boundaryOffset or boundaryOffset100ns\"}}"],
            ["finalize", V1, {engineScore: {rows: [null]}},
               "{\"error\":{\"code\":\"exception\",\"message\":\"finalize.response.engineScore.rows[0] must be an object\"}}"],
        ];
        for (const [op, protocol, given, expected] of cases) {
            result = given;
            eq(await __velmoraInvoke(JSON.stringify({protocol, op, plan: {}})), expected, op + " " + show(given));
        }
    });

    // A revoked proxy where a span or a document stands: the kernel's own
    // copy reports it, and the next reply is written as usual.
    test("a revoked proxy in a reply document is the kernel's to report", async () => {
        const {proxy, revoke} = Proxy.revocable({}, {});
        revoke();
        let result;
        plugin({id: "r", finalize() { return result; }});
        for (const given of [{engineScore: {rows: [proxy]}}, {engineScore: {rows: proxy}}, {engineScore: proxy}]) {
            result = given;
            const reply = JSON.parse(await __velmoraInvoke(JSON.stringify({protocol: V1, op: "finalize", plan: {}})));
            eq(reply.error.code, "exception", "code");
        }
        result = {engineScore: {rows: [{start: 1, end: 2}]}};
        eq(await __velmoraInvoke(JSON.stringify({protocol: V1, op: "finalize", plan: {}})),
           "{\"engineScore\":{\"rows\":[{\"start100ns\":1,\"end100ns\":2}]}}");
    });

    // A timing name on Object.prototype reaches every span through its
    // prototype: such replies are left to the kernel's own copy.
    test("an inherited timing field reaches the wire form", async () => {
        plugin({id: "r", finalize() { return {engineScore: {rows: [{start: 1}]}}; }});
        Object.defineProperty(Object.prototype, "end", {value: 9, configurable: true});
        try {
            eq(await __velmoraInvoke(JSON.stringify({protocol: V1, op: "finalize", plan: {}})),
               "{\"engineScore\":{\"rows\":[{\"start100ns\":1,\"end100ns\":9}]}}");
        } finally {
            delete Object.prototype.end;
        }
    });

    test("finalize receives the plan and edits in both forms", async () => {
        let args;
        plugin({id: "r", finalize(...given) { args = given; return {engineScore: {}}; }});
        await send({protocol: V1, op: "finalize", plan: {phones: [{start100ns: 1, end: 3}]},
                    timingEdits: [{boundaryOffset100ns: 4, phoneId: "p"}], config: {c: 1}});
        eq(args, [{phones: [{start100ns: 1, end: 3, start: 1, end100ns: 3}]},
                  [{boundaryOffset100ns: 4, phoneId: "p", boundaryOffset: 4}], {c: 1}]);
        await send({protocol: V1, op: "finalize", plan: {}});
        eq(args[1], [], "absent edits");
        eq(await send({protocol: V1, op: "finalize", timingEdits: {}}), errorOf("exception", "finalize.timingEdits must be an array"));
    });

    // The request's own plan is given both forms in place; a plan that a
    // reference resolved to a lent value is the host's and is copied, so
    // that no call leaves its fields behind in it for the next.
    test("finalize leaves a lent plan as it was lent", async () => {
        const seen = [];
        plugin({id: "r", finalize(plan) { seen.push(plan); return {engineScore: {}}; }});
        const lent = {phones: [{start100ns: 1, end100ns: 2}]};
        __loadBuf("Object", 7, lent);
        for (let call = 0; call < 2; call++) {
            await send({protocol: V1, op: "finalize", plan: {_ref: "Object", _id: 7}});
        }
        __clearBufs();
        eq(lent, {phones: [{start100ns: 1, end100ns: 2}]}, "lent plan");
        eq(seen, [{phones: [{start100ns: 1, end100ns: 2, start: 1, end: 2}]},
                  {phones: [{start100ns: 1, end100ns: 2, start: 1, end: 2}]}], "plans seen");
        eq(seen[0] !== lent && seen[0].phones[0] !== lent.phones[0], true, "copies");
    });

    test("import builds tracks through the project object", async () => {
        plugin({id: "r", onImport(ctx) {
            ctx.project.addTrack({name: "A"});
            const second = ctx.project.addTrack({name: "B", castId: "c"});
            second.addNote({n: 1});
            eq(ctx.project.getTrack(1) === second && ctx.project.getTrack("tr_1") === ctx.project.tracks[0], true);
        }});
        eq(await send({protocol: V1, op: "onImport"}), {
            tracks: [{id: "tr_1", name: "A", channel: 0, notes: []}, {id: "tr_2", name: "B", channel: 1, castId: "c", notes: [{n: 1}]}],
            diagnostics: []});
        let result;
        plugin({id: "r", async import() { return result; }});
        eq(await send({protocol: V1, op: "onImport"}), errorOf("unsupported_op", "onImport not implemented"));
        const cases = [
            [{tracks: [1], diagnostics: ["d"]}, {tracks: [1], diagnostics: ["d"]}],
            [{track: 2}, {tracks: [2], diagnostics: []}],
            [[3], {tracks: [3], diagnostics: []}],
            ["x", {tracks: ["x"], diagnostics: []}],
            [undefined, {tracks: [], diagnostics: []}],
        ];
        for (const [given, expected] of cases) {
            result = given;
            eq(await send({protocol: V1, op: "import"}), expected, show(given));
        }
    });

    test("file functions without host hooks and guest files", async () => {
        let seen;
        plugin({id: "r", async preImport(ctx) {
            seen = {
                file: await ctx.openFile({}), files: await ctx.openFiles(), dialog: await ctx.openDialog(),
                name: ctx.file.name, size: ctx.file.size, text: ctx.file.readText(),
                same: ctx.file.readBytes() === ctx.file.readBytes(),
                copy: ctx.file.arrayBuffer() !== ctx.file.arrayBuffer() && ctx.file.arrayBuffer().byteLength,
            };
        }, export(ctx) { seen = [typeof ctx.writeFile, typeof ctx.openDialog]; return ctx.writeFile("a", "b"); }});
        eq(await send({protocol: V1, op: "preImport", context: {content: "héllo", filename: "a.txt"}}), {});
        eq(seen, {file: null, files: [], dialog: {}, name: "a.txt", size: 6, text: "héllo", same: true, copy: 6});
        eq(await __velmoraInvoke(JSON.stringify({protocol: V1, op: "export"})), undefined, "undefined export");
    });

    test("file functions use the host hooks when present", async () => {
        globalThis.__velmoraHostOpenFileDialog = (options) =>
            (options.multiple ? [{name: "x", bytes: [104, 105]}, null] : [{data: [65], path: "/p"}]);
        globalThis.__velmoraHostOpenDialog = async (options) => ({given: options});
        globalThis.__velmoraHostWriteFile = async (a, b) => a + b;
        let seen;
        plugin({id: "r", async onImport(ctx) {
            const one = await ctx.openFile({title: "t"});
            const many = await ctx.openFiles();
            seen = [one.name, one.path, one.readText(), many.length, many[0].readText(), many[1],
                    await ctx.openDialog(null), await ctx.writeFile("a", "b")];
        }});
        await send({protocol: V1, op: "onImport"});
        eq(seen, ["file", "/p", "A", 2, "hi", undefined, {given: {}}, "ab"]);
    });

    test("export replies with content and postImport passes the input itself", async () => {
        let input;
        plugin({id: "r", export: (ctx) => "abc", postImport(given) { input = given; }});
        eq(await send({protocol: V1, op: "export", context: {a: 1}}), {content: "abc", diagnostics: []});
        eq(await send({protocol: V1, op: "postImport", context: {a: 1}}), {});
        eq(input, {a: 1});
        plugin({id: "r", onExport: async () => ({content: 1, extra: true})});
        eq(await send({protocol: V1, op: "onExport"}), {content: 1, extra: true});
    });

    globalThis.__kernelSuite = {
        names: () => tests.map((t) => t.name),
        run: async (name) => {
            const found = tests.find((t) => t.name === name);
            try {
                await found.body();
                return "ok";
            } catch (error) {
                return error && error.stack ? error.stack : String(error);
            }
        },
    };
})();
