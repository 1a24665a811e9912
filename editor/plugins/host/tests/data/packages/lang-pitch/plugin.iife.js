// A language package that also shapes the pitch of its own voices.
"use strict";
plugin({id: "lang.vi.pitch", role: "language", plan() { return {}; }, postPitch() {}});
