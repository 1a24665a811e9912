"use strict";
// Registers under whatever id its manifest gives it (the one package `file`
// holds); its plan always declines.
plugin({
    id: Object.keys(file)[0],
    role: "language",
    plan(track) {
        return {kind: "unsupported", message: Object.keys(file)[0] + " declines " + track.languageRoute[0]};
    },
});
