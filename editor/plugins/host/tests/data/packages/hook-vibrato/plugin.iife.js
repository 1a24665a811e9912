// A vibrato of `depthCents` around every voiced frame, at the rate of the
// package's shape file, computed with the native vector kernels.
"use strict";
(() => {
    const shape = JSON.parse(new TextDecoder().decode(file["hook.vibrato"]["shape.json"]));
    plugin({
        id: "hook.vibrato",
        name: "Vibrato",
        role: "hook",
        stage: "post_pitch",
        parameters: [{key: "depthCents", label: "Depth", type: "number", default: 50, cacheScope: "f0_and_later"}],
        postPitch(ctx) {
            const f0 = ctx.f0;
            const step = 2 * Math.PI * shape.rateHz * ctx.frameMs / 1000;
            const ratio = new Float32Array(f0.length);
            for (let i = 0; i < f0.length; i++) {
                ratio[i] = step * i;
            }
            tslib.sineInPlace(ratio);
            tslib.scaleInPlace(ratio, this.params.depthCents);
            tslib.centToHertzInPlace(ratio, 1);
            for (let i = 0; i < f0.length; i++) {
                if (!(f0[i] >= 40)) {
                    ratio[i] = 1;
                }
            }
            tslib.mulInPlace(f0, ratio);
            return f0;
        },
    });
})();
