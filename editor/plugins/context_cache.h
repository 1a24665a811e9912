// One persistent context per thread and package content: every client of
// the same plug-in id, bundle and guest files on a thread shares it. Entries
// are never evicted; a thread's contexts go with the thread.
#pragma once

#include "editor/plugins/guest_files.h"
#include "editor/plugins/persistent_context.h"

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace editor::plugins {

// SHA-256, in lower-case hex, of: id, 0, bundle, then for each guest file in
// byte order of names: 0, name, 0, bytes.
std::string context_key(std::string_view plugin_id, std::string_view bundle, const GuestFileMap& files);

// The calling thread's context for this content, built on first use; on a
// failed build its message, and nothing is cached.
std::expected<std::shared_ptr<PersistentPluginContext>, std::string>
shared_plugin_context(std::string_view plugin_id, std::string_view bundle, const GuestFileMap& files);
// The same for a caller that keeps the content's key: `key` is context_key
// of the other three.
std::expected<std::shared_ptr<PersistentPluginContext>, std::string>
shared_plugin_context(std::string key, std::string_view plugin_id, std::string_view bundle,
                      const GuestFileMap& files);

} // namespace editor::plugins
