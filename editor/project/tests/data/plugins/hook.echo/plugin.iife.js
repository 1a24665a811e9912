"use strict";
// A post-pitch hook that hands the curve back unchanged.
plugin({id: "hook.echo", role: "hook", stage: "post_pitch", postPitch(ctx) { return ctx.f0; }});
