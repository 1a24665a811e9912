plugin({id: "lang.vi.h", role: "hook", stage: "post_pitch", postPitch(ctx) { return ctx.f0; }});
