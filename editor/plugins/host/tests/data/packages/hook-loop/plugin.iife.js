"use strict";
plugin({id: "hook.loop", role: "hook", stage: "post_pitch", postPitch() { for (;;) {} }});
