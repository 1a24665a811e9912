"use strict";
plugin({id: "a.pitch", role: "hook", stage: "post_pitch", postPitch() {}});
