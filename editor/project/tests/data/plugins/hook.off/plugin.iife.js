"use strict";
// A post-pitch hook that is installed switched off.
plugin({id: "hook.off", role: "hook", stage: "post_pitch", postPitch(ctx) { return ctx.f0; }});
