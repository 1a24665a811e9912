// The document-state flags of an application, writable: a test sets up the
// state a command starts from, then looks at what the command set. The
// application befriends this seam alone; the editor itself changes the flags
// through document_edited and its few siblings.
#pragma once

#include "editor/ui/application/velmora_app.h"

namespace editor::ui::test {

struct AppFlags {
    static bool& dirty(VelmoraApp& app) { return app.dirty_; }
    static bool& roll_sync(VelmoraApp& app) { return app.roll_sync_; }
    static bool& voice_sync(VelmoraApp& app) { return app.voice_sync_; }
    static bool& sound_stale(VelmoraApp& app) { return app.sound_stale_; }
    static bool& f0_vis_stale(VelmoraApp& app) { return app.f0_vis_stale_; }
    // Unsaved, plan, shown phones and sound all settled.
    static void clear(VelmoraApp& app) {
        app.dirty_ = app.roll_sync_ = app.voice_sync_ = app.sound_stale_ = false;
    }
};

} // namespace editor::ui::test
