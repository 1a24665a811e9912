// Asks for a 1 GiB buffer.
"use strict";
plugin({id: "hook.greedy", role: "hook", stage: "post_pitch", postPitch() { return new Float32Array(1 << 28); }});
