"use strict";
plugin({id: "y.pitch", role: "hook", stage: "post_pitch", postPitch() {}});
