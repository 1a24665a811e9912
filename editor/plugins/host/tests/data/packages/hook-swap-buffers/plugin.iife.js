// Replaces the kernel's buffer functions with broken ones, then doubles every
// voiced frame in a new array.
"use strict";
globalThis.__loadBuf = () => {
    throw new Error("__loadBuf replaced");
};
globalThis.__getOutBuf = () => new Float32Array(1);
plugin({
    id: "hook.swapbufs",
    role: "hook",
    stage: "post_pitch",
    postPitch(ctx) {
        return ctx.f0.map((v) => (v >= 40 ? v * 2 : v));
    },
});
