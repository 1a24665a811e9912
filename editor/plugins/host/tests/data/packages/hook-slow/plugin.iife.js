// Busy for 1.5 s while loading and 2 s per request, each well under the
// 10 s limit of a run.
"use strict";
(() => {
    const spin = (ms) => {
        const end = Date.now() + ms;
        while (Date.now() < end) {}
    };
    spin(1500);
    plugin({id: "hook.slow", role: "hook", stage: "post_pitch", postPitch() { spin(2000); }});
})();
