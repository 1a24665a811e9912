// Edits frames as its config says:
//   mode   "inplace" (change the lent array, return nothing), "fresh" (return
//          a new Float32Array), "plain" (return a plain array);
//   set    [[frame, hertz], ...], hertz "nan" for NaN;
//   length the length of the new array ("fresh" only);
//   throw  a text to throw instead.
"use strict";
plugin({
    id: "hook.edit",
    role: "hook",
    stage: "post_pitch",
    postPitch(ctx, config) {
        if (config.throw !== undefined) {
            throw new Error(config.throw);
        }
        const mode = config.mode || "inplace";
        let f0 = ctx.f0;
        if (mode === "fresh") {
            const length = config.length === undefined ? f0.length : config.length;
            const fresh = new Float32Array(length);
            fresh.set(f0.subarray(0, Math.min(length, f0.length)));
            f0 = fresh;
        } else if (mode === "plain") {
            f0 = Array.from(f0);
        }
        for (const [frame, hertz] of config.set || []) {
            f0[frame] = hertz === "nan" ? NaN : hertz;
        }
        return mode === "inplace" ? undefined : f0;
    },
});
