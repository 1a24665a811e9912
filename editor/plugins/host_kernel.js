"use strict";
// The host kernel: the layer between a package's bundle and the editor. It
// gives bundles `plugin` for registration, `Time`, the buffer exchange and the
// invoke entry; everything else stays inside this function.
(function () {
    const SCHEMA_REV = "1.0.0-rev1";
    const OPS = ["plan", "finalize", "postPitch", "planPatch", "finalizePatch", "preImport", "onImport",
                 "postImport", "import", "export", "onExport"];
    const UNITS_PER_SECOND = 10000000;
    const DEFAULT_ORDER = 100;
    const DEFAULT_VERSION = "0.1.0";
    const PLUGIN_PROTOCOL = "velmora.plugin/v1";
    const LANGUAGE_PROTOCOL = "velmora.language/v2";
    const PROTOCOLS = [PLUGIN_PROTOCOL, LANGUAGE_PROTOCOL];
    const ROLES = ["language", "hook", "importer", "exporter"];
    const KINDS = ["ok", "unsupported", "malformed", "incompatible_schema", "runtime"];

    const hasGlobalThis = typeof globalThis !== "undefined";
    const g = hasGlobalThis ? globalThis : Function("return this")();
    const hasOwn = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
    const OBJECT_PROTOTYPE = Object.prototype;
    const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
    // An own data property, never reaching a setter such as __proto__.
    const put = (object, key, value) =>
        Object.defineProperty(object, key, {value, writable: true, enumerable: true, configurable: true});

    // Time in 100 ns units.
    function finite(name, x) {
        if (!Number.isFinite(x)) {
            throw new RangeError("time." + name + " requires a finite number");
        }
    }
    function intoUnits(name, x, factor) {
        finite(name, x);
        const units = Math.round(x * factor);
        if (!Number.isSafeInteger(units)) {
            throw new RangeError("time." + name + " result exceeds the safe integer range");
        }
        return units;
    }
    function outOfUnits(name, x) {
        finite(name, x);
        return x;
    }
    const NANOSECOND_FACTOR = UNITS_PER_SECOND / 1000000000;
    const Time = Object.freeze({
        fromSeconds: (x) => intoUnits("fromSeconds", x, UNITS_PER_SECOND),
        fromMilliseconds: (x) => intoUnits("fromMilliseconds", x, UNITS_PER_SECOND / 1000),
        fromMicroseconds: (x) => intoUnits("fromMicroseconds", x, UNITS_PER_SECOND / 1000000),
        fromNanoseconds: (x) => intoUnits("fromNanoseconds", x, NANOSECOND_FACTOR),
        toSeconds: (x) => outOfUnits("toSeconds", x) / UNITS_PER_SECOND,
        toMilliseconds: (x) => outOfUnits("toMilliseconds", x) / (UNITS_PER_SECOND / 1000),
        toMicroseconds: (x) => outOfUnits("toMicroseconds", x) / (UNITS_PER_SECOND / 1000000),
        toNanoseconds: (x) => outOfUnits("toNanoseconds", x) * 100,
    });

    // Buffers lent by the host (any id) and buffers handed back in replies
    // (ids from 1, counted over the context's life until cleared).
    const inBufs = new Map();
    const outBufs = new Map();
    let nextOutId = 1;

    function loadBuf(kind, id, value) {
        let stored = value;
        if (value instanceof ArrayBuffer) {
            if (kind === "Float32Array") {
                stored = new Float32Array(value);
            } else if (kind === "Uint8Array") {
                stored = new Uint8Array(value);
            }
        } else if (ArrayBuffer.isView(value)) {
            if (kind === "Float32Array" && !(value instanceof Float32Array)) {
                stored = new Float32Array(value.buffer, value.byteOffset, value.byteLength / 4);
            } else if (kind === "Uint8Array" && !(value instanceof Uint8Array)) {
                stored = new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
            }
        }
        inBufs.set(id, stored);
    }

    // Replaces buffer references of a parsed request by the lent buffers, in place.
    function resolveRefs(value) {
        if (Array.isArray(value)) {
            // Only objects can be or hold references; long lists of numbers
            // and texts (per-frame data) are passed over without a call each.
            for (let i = 0; i < value.length; i++) {
                const item = value[i];
                if (item !== null && typeof item === "object") {
                    const resolved = resolveRefs(item);
                    if (resolved !== item) {
                        value[i] = resolved;
                    }
                }
            }
        } else if (value !== null && typeof value === "object") {
            const id = value._id;
            if (typeof value._ref === "string" && (typeof id === "number" || typeof id === "string") &&
                inBufs.has(id)) {
                return inBufs.get(id);
            }
            for (const key of Object.keys(value)) {
                const resolved = resolveRefs(value[key]);
                if (resolved !== value[key]) {
                    put(value, key, resolved);
                }
            }
        }
        return value;
    }

    function outRef(kind, buffer) {
        const id = nextOutId++;
        outBufs.set(id, buffer);
        return {_ref: kind, _id: id};
    }

    // A plain copy of a reply in which every Float32Array, Uint8Array and
    // ArrayBuffer became a reference into the output map.
    function convertReply(value) {
        if (value instanceof Float32Array) {
            return outRef("Float32Array", value);
        }
        if (value instanceof Uint8Array) {
            return outRef("Uint8Array", value);
        }
        if (value instanceof ArrayBuffer) {
            return outRef("ArrayBuffer", value);
        }
        if (Array.isArray(value)) {
            const copy = [];
            for (let i = 0; i < value.length; i++) {
                copy.push(convertReply(value[i]));
            }
            return copy;
        }
        if (value !== null && typeof value === "object") {
            const copy = {};
            const keys = Object.keys(value);
            for (let i = 0; i < keys.length; i++) {
                const key = keys[i];
                const converted = convertReply(value[key]);
                // A name that no object inherits becomes an own data
                // property by plain assignment, which is the cheaper way.
                if (key in OBJECT_PROTOTYPE) {
                    put(copy, key, converted);
                } else {
                    copy[key] = converted;
                }
            }
            return copy;
        }
        return value;
    }

    // The host writes a reply of plain data itself, the same text without
    // the copy (its function, when the host gives one, is taken here, before
    // any bundle runs, and leaves the globals); other replies, and every
    // reply where there is no host writer, go the copy's way.
    const plainJson = typeof g.__velmoraPlainJson === "function" ? g.__velmoraPlainJson : undefined;
    delete g.__velmoraPlainJson;
    const errorReply = (code, message) => ({error: {code, message}});
    const replyText = (reply) => {
        const text = plainJson === undefined ? undefined : plainJson(reply);
        return text === undefined ? JSON.stringify(convertReply(reply)) : text;
    };
    // A reply document in the wire form of its timing fields: the host
    // writes plain data in that form itself; anything else, and every fault
    // of a timing field, goes through the kernel's own copy.
    const wireReplyText = (reply, op) => {
        const text = plainJson === undefined ? undefined : plainJson(reply, true);
        return text === undefined ? replyText(normDocument(reply, op + ".response", true)) : text;
    };

    // Timing fields: spans carry start/end or start100ns/end100ns, edits
    // boundaryOffset or boundaryOffset100ns. Guests get both forms, replies
    // only the 100 ns names. Always on copies, except where `own` says that
    // the value is the kernel's own: parsed from this call's request text,
    // with no lent buffer in it, and seen by nothing else, so changing it in
    // place gives the very objects a copy would. A list element's path
    // ("list[i]") is spelled out only for an error message.
    const itemPath = (path, index) => path + "[" + index + "]";
    function pickTime(object, path, index, a, b) {
        const va = object[a];
        const vb = object[b];
        if (va === undefined && vb === undefined) {
            throw new Error(itemPath(path, index) + " requires " + a + " or " + b);
        }
        if (va !== undefined && !Number.isFinite(va)) {
            throw new Error(itemPath(path, index) + "." + a + " must be a finite number");
        }
        if (vb !== undefined && !Number.isFinite(vb)) {
            throw new Error(itemPath(path, index) + "." + b + " must be a finite number");
        }
        if (va !== undefined && vb !== undefined && va !== vb) {
            throw new Error(itemPath(path, index) + "." + a + " conflicts with " + b);
        }
        return va !== undefined ? va : vb;
    }
    function timed(value, path, index, wire, fields, own) {
        if (!isObject(value)) {
            throw new Error(itemPath(path, index) + " must be an object");
        }
        const times = [];
        for (let f = 0; f < fields.length; f++) {
            times.push(pickTime(value, path, index, fields[f][0], fields[f][1]));
        }
        const copy = own ? value : {...value};
        for (let f = 0; f < fields.length; f++) {
            if (wire) {
                delete copy[fields[f][0]];
            } else {
                put(copy, fields[f][0], times[f]);
            }
            put(copy, fields[f][1], times[f]);
        }
        return copy;
    }
    const SPAN = [["start", "start100ns"], ["end", "end100ns"]];
    const EDIT = [["boundaryOffset", "boundaryOffset100ns"]];
    function spanList(list, path, wire, own) {
        const out = [];
        for (let i = 0; i < list.length; i++) {
            out.push(timed(list[i], path, i, wire, SPAN, own));
        }
        return out;
    }
    function editList(list, path, wire, own) {
        if (!Array.isArray(list)) {
            throw new Error(path + " must be an array");
        }
        const out = [];
        for (let i = 0; i < list.length; i++) {
            out.push(timed(list[i], path, i, wire, EDIT, own));
        }
        return out;
    }

    function normDocument(value, path, wire, own) {
        if (!isObject(value)) {
            return value;
        }
        const copy = own ? value : {...value};
        for (const key of ["phones", "rows", "labels"]) {
            if (Array.isArray(copy[key])) {
                put(copy, key, spanList(copy[key], path + "." + key, wire, own));
            }
        }
        if (Array.isArray(copy.timingEdits)) {
            put(copy, "timingEdits", editList(copy.timingEdits, path + ".timingEdits", wire, own));
        }
        for (const key of ["phonePlan", "engineScore", "value"]) {
            if (copy[key] !== undefined) {
                put(copy, key, normDocument(copy[key], path + "." + key, wire, own));
            }
        }
        return copy;
    }

    function appendAll(target, list) {
        const count = list === null || list === undefined ? 0 : list.length;
        if (count > 0) {
            for (let i = 0; i < count; i++) {
                target.push(list[i]);
            }
        }
    }

    function now() {
        if (typeof performance !== "undefined" && performance && typeof performance.now === "function") {
            return performance.now();
        }
        return Date.now();
    }

    function asF0(value) {
        if (value instanceof Float32Array) {
            return value;
        }
        if (Array.isArray(value)) {
            return new Float32Array(value);
        }
        if (ArrayBuffer.isView(value)) {
            return new Float32Array(value.buffer, value.byteOffset, Math.floor(value.byteLength / 4));
        }
        return new Float32Array(0);
    }

    function runPostPitch(members, request, config) {
        const start = now();
        const context = {...(request.context === undefined ? {} : request.context)};
        if (context.labels !== undefined) {
            if (!Array.isArray(context.labels)) {
                throw new Error("postPitch.context.labels must be an array");
            }
            context.labels = spanList(context.labels, "postPitch.context.labels", false);
        }
        let f0 = asF0(context.f0);
        const scoreF0 = asF0(context.scoreF0);
        const diagnostics = [];
        for (const member of members) {
            const result = member.postPitch({...context, f0, scoreF0}, config);
            if (result instanceof Float32Array) {
                f0 = result;
            } else if (Array.isArray(result)) {
                f0 = new Float32Array(result);
            } else if (result) {
                if (result.f0 !== undefined && result.f0 !== f0) {
                    f0 = asF0(result.f0);
                }
                appendAll(diagnostics, result.diagnostics);
            }
        }
        const elapsed = Math.max(0, now() - start);
        diagnostics.push({severity: "info", code: "PERF_JS", message: "js_ms=" + elapsed.toFixed(3)});
        return replyText({f0, affectedFrames: 0, diagnostics});
    }

    function runPatch(op, members, request, config) {
        const context = request.context;
        let phonePlan = normDocument(context.phonePlan, "patch.context.phonePlan", false);
        let engineScore = normDocument(context.engineScore, "patch.context.engineScore", false);
        let timingEdits = context.timingEdits === undefined
                              ? undefined
                              : editList(context.timingEdits, "patch.context.timingEdits", false);
        const diagnostics = [];
        for (const member of members) {
            const result = member[op]({...context, phonePlan, engineScore, timingEdits}, config);
            if (result) {
                if (result.phonePlan !== undefined) {
                    phonePlan = normDocument(result.phonePlan, op + ".phonePlan", false);
                }
                if (result.engineScore !== undefined) {
                    engineScore = normDocument(result.engineScore, op + ".engineScore", false);
                }
                if (result.timingEdits !== undefined) {
                    timingEdits = editList(result.timingEdits, op + ".timingEdits", false);
                }
                appendAll(diagnostics, result.diagnostics);
            }
        }
        const reply = {diagnostics};
        if (phonePlan !== undefined) {
            reply.phonePlan = phonePlan;
        }
        if (engineScore !== undefined) {
            reply.engineScore = engineScore;
        }
        if (timingEdits !== undefined) {
            reply.timingEdits = timingEdits;
        }
        return wireReplyText(reply, op);
    }

    // Plan and finalize results: a result kind as it is, else "ok" around the
    // result (wrapped under `wrap` unless it already looks like one).
    function classify(result, markers, wrap) {
        if (result !== null && typeof result === "object" && !Array.isArray(result)) {
            if (KINDS.includes(result.kind)) {
                return result;
            }
            if (markers.some((key) => key in result)) {
                return {kind: "ok", value: result};
            }
        }
        return {kind: "ok", value: {[wrap]: result, diagnostics: []}};
    }
    function shapeLanguageReply(op, protocol, result, wrap) {
        let reply;
        if (protocol === LANGUAGE_PROTOCOL) {
            reply = result;
        } else if (result.kind !== "ok") {
            const message = result.message === null || result.message === undefined ? result.kind : result.message;
            reply = errorReply(String(result.kind), String(message));
        } else if (isObject(result.value) && wrap in result.value) {
            reply = result.value;
        } else {
            reply = {[wrap]: result.value, diagnostics: []};
        }
        return wireReplyText(reply, op);
    }

    // Files handed to import and export handlers.
    function guestFile(descriptor) {
        if (!descriptor) {
            return undefined;
        }
        if (typeof descriptor.readText === "function" && typeof descriptor.readBytes === "function") {
            return descriptor;
        }
        const asBytes = (value) => (value instanceof Uint8Array ? value : new Uint8Array(value));
        let bytes;
        if (descriptor.bytes) {
            bytes = asBytes(descriptor.bytes);
        } else if (descriptor.data) {
            bytes = asBytes(descriptor.data);
        } else if (typeof descriptor.content === "string") {
            bytes = new TextEncoder().encode(descriptor.content);
        } else {
            bytes = new Uint8Array(0);
        }
        return {
            name: descriptor.name ?? descriptor.filename ?? "file",
            path: descriptor.path,
            size: bytes.byteLength,
            readText: () => new TextDecoder().decode(bytes),
            readBytes: () => bytes,
            arrayBuffer: () => bytes.slice().buffer,
        };
    }
    async function openFile(options) {
        const hook = g.__velmoraHostOpenFileDialog;
        if (typeof hook !== "function") {
            return null;
        }
        let answer = await hook({...options, multiple: false});
        if (Array.isArray(answer)) {
            answer = answer[0];
        }
        return answer ? guestFile(answer) : null;
    }
    async function openFiles(options) {
        const hook = g.__velmoraHostOpenFileDialog;
        if (typeof hook !== "function") {
            return [];
        }
        const answer = await hook({...options, multiple: true});
        if (Array.isArray(answer)) {
            return answer.map(guestFile);
        }
        return answer ? [guestFile(answer)] : [];
    }
    async function openDialog(options) {
        const hook = g.__velmoraHostOpenDialog;
        if (typeof hook !== "function") {
            return {};
        }
        return await hook(options === undefined || options === null ? {} : options);
    }
    async function writeFile(target, content) {
        const hook = g.__velmoraHostWriteFile;
        if (typeof hook !== "function") {
            return undefined;
        }
        return await hook(target, content);
    }

    function importInput(request) {
        return request.context === undefined || request.context === null ? request : request.context;
    }
    function importFile(input) {
        if (input.file) {
            return guestFile(input.file);
        }
        if (typeof input.content === "string") {
            return guestFile({name: input.filename ?? input.name ?? "file", content: input.content});
        }
        return undefined;
    }
    function newProject() {
        const project = {tracks: []};
        project.addTrack = (description) => {
            const count = project.tracks.length;
            const track = {
                id: "tr_" + (count + 1),
                name: description.name,
                channel: description.channel ?? count,
                castId: description.castId,
                notes: [],
            };
            track.addNote = (note) => {
                track.notes.push(note);
            };
            track.clearNotes = () => {
                track.notes.length = 0;
            };
            project.tracks.push(track);
            return track;
        };
        project.getTrack = (key) => project.tracks.find((track) => track.id === key || track.channel === key);
        project.clearTracks = () => {
            project.tracks.length = 0;
        };
        return project;
    }

    async function runImport(op, member, request, config) {
        const input = importInput(request);
        const file = importFile(input);
        if (op === "preImport") {
            const result = await member.preImport({...input, file, openFile, openFiles, openDialog}, config);
            return replyText(result === null || result === undefined ? {} : result);
        }
        if (op === "postImport") {
            const result = await member.postImport(input, config);
            return replyText(result === null || result === undefined ? {} : result);
        }
        const project = newProject();
        const handler = typeof member.import === "function" ? member.import : member.onImport;
        const result = await handler.call(
            member, {...input, file, project, openFile, openFiles, openDialog, writeFile}, config);
        const isResultObject = result !== null && typeof result === "object";
        let tracks;
        if (project.tracks.length > 0) {
            tracks = project.tracks;
        } else if (isResultObject && ("tracks" in result || "track" in result)) {
            tracks = result.tracks === null || result.tracks === undefined ? [result.track] : result.tracks;
        } else if (Array.isArray(result)) {
            tracks = result;
        } else {
            tracks = result ? [result] : [];
        }
        const diagnostics = isResultObject && "diagnostics" in result ? result.diagnostics : [];
        return replyText({tracks, diagnostics});
    }

    async function runExport(member, request, config) {
        const context = request.context === undefined || request.context === null ? request : request.context;
        const handler = typeof member.export === "function" ? member.export : member.onExport;
        const result = await handler.call(member, {...context, writeFile, openDialog}, config);
        return replyText(typeof result === "string" ? {content: result, diagnostics: []} : result);
    }

    // Registration.
    function inferRole(caps) {
        if (caps.plan || caps.finalize) {
            return "language";
        }
        if (caps.onImport || caps.import || caps.preImport) {
            return "importer";
        }
        if (caps.onExport || caps.export) {
            return "exporter";
        }
        return "hook";
    }
    function inferStage(caps) {
        if (caps.postPitch) {
            return "post_pitch";
        }
        if (caps.planPatch) {
            return "language.plan";
        }
        if (caps.finalizePatch) {
            return "language.finalize";
        }
        return undefined;
    }
    const orderOf = (member) => (typeof member.order === "number" ? member.order : DEFAULT_ORDER);
    const opsOf = (caps) => OPS.filter((op) => caps[op] === true);

    function convertParameters(definition) {
        const parameters = definition.parameters;
        if (isObject(parameters) && typeof parameters.toWire === "function") {
            definition.parameters = parameters.toWire();
        }
        if (Array.isArray(definition.members)) {
            for (const member of definition.members) {
                if (member !== null && typeof member === "object") {
                    convertParameters(member);
                }
            }
        }
    }
    function schemaOf(definition) {
        for (const key of ["_parameterSchema", "parameters", "controls"]) {
            if (Array.isArray(definition[key])) {
                return definition[key];
            }
        }
        return [];
    }
    function flatten(root) {
        const flat = [];
        const visit = (definition, id) => {
            flat.push({definition, id});
            if (Array.isArray(definition.members)) {
                for (const child of definition.members) {
                    const childId = child.id;
                    if (childId.startsWith(".")) {
                        if (childId === ".") {
                            throw new Error("empty relative member id under " + id);
                        }
                        visit(child, id + "." + childId.slice(1));
                    } else {
                        visit(child, childId);
                    }
                }
            }
        };
        visit(root, root.id);
        return flat;
    }

    function describe(record) {
        const root = record.members.get(record.rootId);
        const rootCaps = record.caps.get(record.rootId);
        const role = ROLES.includes(root.role) ? root.role : inferRole(rootCaps);
        const used = OPS.filter((op) => record.hooks[op].length > 0);
        const members = [];
        for (const member of record.order.slice(1)) {
            const caps = record.caps.get(member.id);
            const entry = {
                id: member.id,
                name: member.name ?? member.id,
                role: ROLES.includes(member.role) ? member.role : inferRole(caps),
                stage: member.stage ?? inferStage(caps),
                order: orderOf(member),
                ops: ["describe", ...opsOf(caps)],
                capabilities: opsOf(caps),
            };
            if (Array.isArray(member.extensions)) {
                const extensions = member.extensions.map(String).filter((text) => text !== "");
                if (extensions.length > 0) {
                    entry.extensions = extensions;
                }
            }
            members.push(entry);
        }
        const controls = root._parameterSchema.map((control) => ({
            ...control,
            group: control?.group ?? root.name ?? root.id,
            groupIndex: typeof control?.groupIndex === "number" ? control.groupIndex : 0,
            stages: Array.isArray(control?.stages) ? control.stages : [],
        }));
        return {
            protocol: PLUGIN_PROTOCOL,
            id: root.id,
            version: root.version ?? DEFAULT_VERSION,
            name: root.name ?? root.id,
            role,
            stage: root.stage ?? (role === "hook" ? inferStage(rootCaps) : undefined),
            schemaRev: SCHEMA_REV,
            ops: ["describe", ...used],
            capabilities: used,
            members,
            preservesUnvoiced: root.preservesUnvoiced !== false,
            controls,
        };
    }

    function selectHandlers(record, op, target) {
        if (target !== undefined && target !== null && target !== "") {
            const caps = record.caps.get(target);
            return caps && caps[op] === true ? [record.members.get(target)] : [];
        }
        if (op === "plan" || op === "finalize") {
            if (record.caps.get(record.rootId)[op] === true) {
                return [record.members.get(record.rootId)];
            }
            return record.hooks[op].slice(0, 1);
        }
        return record.hooks[op].slice();
    }

    function newInvoke(record, state) {
        return async function invoke(text) {
            // With no buffer lent there is no reference to resolve.
            const parsed = JSON.parse(text);
            const own = inBufs.size === 0;
            const request = own ? parsed : resolveRefs(parsed);
            const protocol = request.protocol;
            if (!PROTOCOLS.includes(protocol)) {
                return JSON.stringify(errorReply("bad_protocol", String(protocol)));
            }
            try {
                const op = request.op;
                if (op === "describe") {
                    const described = describe(record);
                    return JSON.stringify(protocol === LANGUAGE_PROTOCOL ? {kind: "ok", value: described}
                                                                         : described);
                }
                if (!OPS.includes(op)) {
                    return JSON.stringify(errorReply("unsupported_op", String(op)));
                }
                const target = request.target;
                const members = selectHandlers(record, op, target);
                if (members.length === 0) {
                    const targeted = target !== undefined && target !== null && target !== "";
                    const message = targeted ? op + " not implemented by " + String(target) : op + " not implemented";
                    return JSON.stringify(errorReply("unsupported_op", message));
                }
                const config = request.config === undefined || request.config === null ? {} : request.config;
                state.config = config;
                const member = members[0];
                switch (op) {
                case "postPitch":
                    return runPostPitch(members, request, config);
                case "planPatch":
                case "finalizePatch":
                    return runPatch(op, members, request, config);
                case "plan":
                    return shapeLanguageReply(op, protocol,
                                              classify(member.plan(request.track, config),
                                                       ["phonePlan", "protocol", "phones", "trackSchema"],
                                                       "phonePlan"),
                                              "phonePlan");
                case "finalize": {
                    const plan = normDocument(request.plan, "finalize.plan", false, own);
                    const edits = editList(request.timingEdits === undefined ? [] : request.timingEdits,
                                           "finalize.timingEdits", false, own);
                    return shapeLanguageReply(op, protocol,
                                              classify(member.finalize(plan, edits, config),
                                                       ["engineScore", "protocol", "rows"], "engineScore"),
                                              "engineScore");
                }
                case "export":
                case "onExport":
                    return await runExport(member, request, config);
                default:
                    return await runImport(op, member, request, config);
                }
            } catch (error) {
                const message = error instanceof Error ? error.message : String(error);
                return JSON.stringify(errorReply("exception", message));
            }
        };
    }

    function register(revision, definition) {
        if (revision !== SCHEMA_REV) {
            throw new Error("plugin schema mismatch: guest " + String(revision) + " engine " + SCHEMA_REV);
        }
        const rootId = definition ? definition.id : undefined;
        if (!rootId || (typeof rootId === "string" && rootId.startsWith("."))) {
            throw new Error("plugin root needs absolute id, got " + String(rootId));
        }
        convertParameters(definition);
        const flat = flatten(definition);

        const record = {
            rootId,
            members: new Map(),
            caps: new Map(),
            hooks: {},
            order: [],
            schemaRev: SCHEMA_REV,
        };
        const state = {config: {}};
        for (const {definition: source, id} of flat) {
            if (record.members.has(id)) {
                throw new Error("duplicate package member id: " + id);
            }
            const {members: _children, ...rest} = source;
            const member = {...rest, id};
            const caps = {};
            for (const op of OPS) {
                if (typeof member[op] === "function") {
                    caps[op] = true;
                }
            }
            record.members.set(id, member);
            record.caps.set(id, caps);
            record.order.push(member);
        }
        for (const op of OPS) {
            record.hooks[op] = record.order
                                   .map((member, index) => ({member, index, order: orderOf(member)}))
                                   .filter((entry) => record.caps.get(entry.member.id)[op] === true)
                                   .sort((a, b) => (a.order < b.order ? -1 : a.order > b.order ? 1 : a.index - b.index))
                                   .map((entry) => entry.member);
        }
        for (const member of record.order) {
            const schema = schemaOf(member);
            member._parameterSchema = schema;
            const id = member.id;
            let parent;
            if (id !== rootId && typeof id === "string") {
                const cut = id.lastIndexOf(".");
                const parentId = cut > 0 ? id.slice(0, cut) : "";
                if (parentId !== "" && record.members.has(parentId)) {
                    parent = record.members.get(parentId);
                }
            }
            Object.defineProperty(member, "params", {
                get() {
                    const config = state.config;
                    const values = {};
                    for (const entry of schema) {
                        if (entry === null || entry === undefined || typeof entry.key !== "string" ||
                            entry.key === "") {
                            continue;
                        }
                        if (hasOwn(config, entry.key)) {
                            put(values, entry.key, config[entry.key]);
                        } else if (entry.default !== undefined) {
                            put(values, entry.key, entry.default);
                        }
                    }
                    for (const key of Object.keys(config)) {
                        if (!hasOwn(values, key)) {
                            put(values, key, config[key]);
                        }
                    }
                    return values;
                },
                enumerable: false,
                configurable: true,
            });
            Object.defineProperty(member, "parent", {get: () => parent, enumerable: false, configurable: true});
        }

        const invoke = newInvoke(record, state);
        g.__velmoraInvoke = invoke;
        g.__velmoraPluginInvoke = invoke;
        if (!g.__velmoraLanguageInvoke) {
            g.__velmoraLanguageInvoke = invoke;
        }
        return record.members.get(rootId);
    }

    if (hasGlobalThis && globalThis.Time === undefined) {
        Object.defineProperty(globalThis, "Time", {value: Time, writable: false, enumerable: true, configurable: false});
    }
    g.__loadBuf = function __loadBuf(kind, id, buffer) {
        loadBuf(kind, id, buffer);
    };
    g.__clearBufs = function __clearBufs() {
        inBufs.clear();
    };
    // The host reads replies' buffers through this function, taken before any
    // bundle runs: its lookup consults nothing a bundle can replace.
    const apply = Reflect.apply;
    const mapGet = Map.prototype.get;
    g.__getOutBuf = function __getOutBuf(id) {
        return apply(mapGet, outBufs, [id]);
    };
    g.__clearOutBufs = function __clearOutBufs() {
        outBufs.clear();
        nextOutId = 1;
    };
    g.__plugin = function __plugin(revision, definition) {
        return register(revision, definition);
    };
    g.plugin = function plugin(definition) {
        return register(SCHEMA_REV, definition);
    };
    g.__VELmoraPluginSchemaRev = SCHEMA_REV;
    if (g.__velmoraSchemaVersion === undefined) {
        Object.defineProperty(g, "__velmoraSchemaVersion", {value: 2, writable: false, enumerable: true, configurable: false});
    }
})();
