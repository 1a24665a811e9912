// Raises every voiced frame by 1 Hz in a new array, and reports the request
// text it was sent as a "REQUEST" diagnostic.
"use strict";
(() => {
    plugin({
        id: "hook.probe",
        role: "hook",
        stage: "post_pitch",
        postPitch(ctx) {
            return ctx.f0.map((v) => (v >= 40 ? v + 1 : v));
        },
    });
    const kernelInvoke = globalThis.__velmoraInvoke;
    globalThis.__velmoraInvoke = async (text) => {
        const reply = JSON.parse(await kernelInvoke(text));
        if (JSON.parse(text).op === "postPitch" && Array.isArray(reply.diagnostics)) {
            reply.diagnostics.unshift({severity: "info", code: "REQUEST", message: text});
        }
        return JSON.stringify(reply);
    };
})();
