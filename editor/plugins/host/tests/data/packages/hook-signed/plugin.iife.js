"use strict";
plugin({id: "hook.signed", role: "hook", stage: "post_pitch", postPitch() {}});
