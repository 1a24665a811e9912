// The editor's client of one installed language package ("lang.{tag}.{name}"):
// found by plug-in id or by language, its entry checked, its persistent
// script context taken from the thread's cache, its self-description checked,
// and then requests sent to it.
//
//     auto nozzle = DravitoNozzle::discover_for_language(LanguageId::from("vi"));
//     if (!nozzle) report(nozzle.error().text());
//     nozzle->config = cast.plugin_parameters[*nozzle->plugin_id];
//     auto plan = nozzle->plan_track(authored_track_from_score(score, channel));
//
// A client belongs to the thread that made it (its context lives in that
// thread's cache); clients are cheap to make again because the context is
// shared.
#pragma once

#include "editor/i18n/ui_message.h"
#include "editor/language_id.h"
#include "editor/paths.h"
#include "editor/plugins/guest_files.h"
#include "editor/plugins/persistent_context.h"
#include "editor/plugins/store/plugin_record.h"
#include "editor/surface/dravito/compiled_track.h"
#include "editor/surface/dravito/label_export.h"
#include "editor/surface/dravito/plan_error.h"
#include "language_protocol/authored_track.h"
#include "language_protocol/engine_score.h"
#include "language_protocol/phone_plan.h"
#include "language_protocol/timing_edit.h"
#include "plugin_protocol/plugin_control.h"
#include "plugin_protocol/plugin_request.h"
#include "plugin_protocol/plugin_response.h"

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace editor::surface::dravito {

// The identity of the language module as the client fills it in.
struct LanguageManifest {
    std::string protocol;     // "velmora.language/v2"
    std::string id;           // the package id; after the describe check the reply's id
    std::string version;      // the package version; after the describe check the reply's version
    std::string entry_sha256; // lower-case hex SHA-256 of the entry file
    std::string bundle_hash;  // the same digest, carried into plan provenance

    friend bool operator==(const LanguageManifest&, const LanguageManifest&) = default;
};

// A registry record whose entry has been read and checked, ready for a context.
struct ResolvedLanguagePlugin {
    std::string bundle; // the entry file's text
    LanguageManifest manifest;
    std::string entry_path; // display form, for messages
    std::string plugin_id;
    plugins::GuestFileMap files;
};

// What a package offers for the "show phone splits" display toggle.
struct TimingUxOptions {
    std::string label = "Show Dravito phone splits";
    std::string help = "Show every finalized segment when Dravito expands a phone.";
    bool default_on = true;

    friend bool operator==(const TimingUxOptions&, const TimingUxOptions&) = default;
};

struct DravitoNozzle {
    LanguageManifest manifest;
    std::string entry_path;
    std::optional<std::string> plugin_id; // always set by discovery
    std::vector<LanguageId> languages;    // one entry after discovery: the plug-in id's tag
    plugin_protocol::PluginConfig config; // sent with plan and finalize; empty after discovery
    std::shared_ptr<plugins::PersistentPluginContext> context;
    // The digest of everything the package's scripts can read, and so of
    // what its answers depend on: its id, entry bundle and guest files, the
    // key its context is kept under (plugins::context_key). Set by
    // discovery. The manifest's digest covers the entry alone.
    std::string package_digest;

    // By plug-in id or by language, over the packages of AppPaths::discover().
    static std::expected<DravitoNozzle, PlanError> discover_for_plugin(std::string_view plugin_id);
    static std::expected<DravitoNozzle, PlanError> discover_for_language(const LanguageId& language);
    // The first enabled language package (by order, then id) with exactly this
    // id, or whose tag is exactly this language; a first match that fails is
    // the answer, later ones are not tried.
    static std::expected<DravitoNozzle, PlanError> discover_with_paths_for_plugin(const AppPaths& paths,
                                                                                  std::string_view plugin_id);
    static std::expected<DravitoNozzle, PlanError>
    discover_with_paths_for_language(const AppPaths& paths, const LanguageId& language);

    // The thread's context for the package, then the describe checks (id,
    // role, a tag in the id). The context stays cached when a check fails.
    static std::expected<DravitoNozzle, PlanError> from_resolved(ResolvedLanguagePlugin resolved);

    // A fresh describe request under the plug-in protocol.
    std::expected<plugin_protocol::PluginDescribe, PlanError> describe() const;
    // One request written, run in the context and its reply read; the reply
    // may be of any kind. The request is taken so that the text it carries is
    // not copied.
    std::expected<plugin_protocol::PluginResponse, PlanError>
    invoke_plugin(plugin_protocol::PluginRequest request) const;
    // The same, the reply's phone plan and engine score left in its tree to be
    // read straight into records: what planning and finalizing send.
    std::expected<plugin_protocol::ResponseTree, PlanError>
    invoke_language(plugin_protocol::PluginRequest request) const;
    // The controls of a fresh describe reply, in reply order.
    std::expected<std::vector<plugin_protocol::PluginControl>, PlanError> plugin_controls() const;
    // The defaults, overridden by the reply's "showPhoneSplits" controls.
    std::expected<TimingUxOptions, PlanError> timing_ux_options() const;

    // The phone plan of one track: one request per candidate language until
    // the package takes one, the plan read, validated and checked against the
    // request, its provenance rewritten to the installed package.
    std::expected<language_protocol::PhonePlan, PlanError>
    plan_track(const language_protocol::AuthoredTrack& track) const;

    // The engine score the package makes of a plan and timing edits, checked
    // against the plan and returned as the package sent it.
    std::expected<language_protocol::EngineScore, PlanError>
    finalize(const language_protocol::PhonePlan& plan,
             std::span<const language_protocol::TimingEdit> edits) const;

    // The authored track of one voice channel, its route replaced by the
    // nozzle's languages when it has any: what compile_score plans.
    language_protocol::AuthoredTrack authored_track(const score::ScoreDocument& score,
                                                    score::MidiChannel channel) const;

    // One voice channel: its authored track (as authored_track gives it),
    // plan, timing edits and engine score. The first error of planning or
    // finalizing, unchanged, and nothing else.
    std::expected<CompiledTrack, PlanError> compile_score(const score::ScoreDocument& score,
                                                          score::MidiChannel channel) const;

    // The channel compiled, then its mono and full-context label texts; every
    // row must carry its context groups.
    std::expected<LabelExport, PlanError> export_labels(const score::ScoreDocument& score,
                                                        score::MidiChannel channel) const;
};

// Whether the packages of `paths` hold an enabled language package whose id
// carries the tag `language`, usable or not. Without one, discovery for the
// language fails with "no installed language module for {}" and nothing that
// needs the voice's phones can work until a package is put in the plugins
// folder.
bool has_language_package(const AppPaths& paths, const LanguageId& language);

// What a voice without a language package for `language` tells the user:
// "voice-language-package-missing" with the language tag and the plugins
// folder of `paths`, where packages go.
i18n::UiMessage missing_language_package_message(const AppPaths& paths, const LanguageId& language);

// The label texts of the document's active voice: its package found by the
// cast's plug-in id (when not blank) or language, given the cast's stored
// values for that package.
std::expected<LabelExport, PlanError> plan_active_voice(const score::ScoreDocument& score);

// Reads and checks a record's entry: package-relative path, the declared
// SHA-256 (ASCII case ignored), valid UTF-8.
std::expected<ResolvedLanguagePlugin, PlanError> resolve_plugin_record(const plugins::PluginRecord& record);

// The plan request for one track: the config, and the track as a JSON value
// whose objects hold their keys in byte order.
plugin_protocol::PluginRequest plan_request(const plugin_protocol::PluginConfig& config,
                                            const language_protocol::AuthoredTrack& track);

} // namespace editor::surface::dravito
