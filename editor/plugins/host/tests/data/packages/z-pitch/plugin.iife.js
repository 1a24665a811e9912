"use strict";
plugin({id: "z.pitch", role: "hook", stage: "post_pitch", postPitch() {}});
