// Answers every postPitch request with an error whose message is a number.
"use strict";
(() => {
    plugin({id: "hook.odderror", role: "hook", stage: "post_pitch", postPitch() {}});
    const kernelInvoke = globalThis.__velmoraInvoke;
    globalThis.__velmoraInvoke = (text) =>
        JSON.parse(text).op === "postPitch" ? JSON.stringify({error: {code: "odd", message: 42}}) : kernelInvoke(text);
})();
