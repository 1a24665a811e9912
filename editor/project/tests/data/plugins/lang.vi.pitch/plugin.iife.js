"use strict";
// A language package that plans nothing but offers a post-pitch layer of its own.
plugin({
    id: "lang.vi.pitch",
    role: "language",
    plan(track) { return {kind: "unsupported", message: "lang.vi.pitch plans nothing"}; },
    postPitch(ctx) { return ctx.f0; },
});
