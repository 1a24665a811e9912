// Model-section residency with real loads of the tiny voice: the desired set
// and its updates, reconciliation events per track, shared sections, failed
// and cancelled reconciliations, and transient sections of renders.
#include "engine/studio/section_loading.h"
#include "engine/studio/tests/studio_kit.h"

#include <gtest/gtest.h>

#include <map>

namespace engine::studio {
namespace {

using namespace studio_protocol;
using namespace testing;
using Lines = std::vector<std::string>;
using project_store::VocalTrackDefinition;

// Timing, Pitch, Acoustic, Vocoder is also the order in which a whole voice is loaded.
constexpr ModelSection kAll[] = {ModelSection::Timing, ModelSection::Pitch, ModelSection::Acoustic,
                                 ModelSection::Vocoder};

// Drives the engine's two-step protocol, first changing the desired set and then reconciling the
// resident sections with it, and reads the outcome from the recorded events and from
// engine_.sections().
class SectionResidency : public StudioKit {
protected:
    // The two tracks get the same settings, so their section identities are equal. The sharing
    // tests and the count of four distinct keys for eight desired slots rest on this.
    void SetUp() override {
        store("voice-1", one_note("voice-1"));
        store("voice-2", one_note("voice-2"));
    }

    // Runs one full pass. With keep_alive the requests replace the desired set, so an empty list
    // clears it; without it they are added to the set. The recorder is cleared first, so the
    // events seen afterwards belong to this pass alone. If the update fails, reconciliation is
    // skipped and nothing is loaded or unloaded.
    std::expected<void, StudioFailure> apply(const std::vector<ModelSectionsRequest>& requests,
                                             bool keep_alive) {
        recorder_.events.clear();
        if (auto updated = engine_.update_section_desired(requests, keep_alive); !updated) {
            return updated;
        }
        return engine_.reconcile_sections(request_for(request::ModelSectionsLoad{}), cancellation_, emit_);
    }
    // Removing from the desired set gives no result to check and unloads nothing by itself; the
    // reconciliation after it drops the sections that have lost their last owner.
    std::expected<void, StudioFailure> unload(const std::vector<ModelSectionsUnloadRequest>& requests) {
        recorder_.events.clear();
        engine_.remove_section_desired(requests);
        return engine_.reconcile_sections(request_for(request::ModelSectionsUnload{}), cancellation_, emit_);
    }
    // Each track's own section events, "Timing Queued" and so on, in order;
    // SingerLoading under "singer".
    std::map<std::string, Lines> per_track() {
        // Events are grouped by track because the order between tracks is not fixed when they
        // share a section, whereas the order within a track can be compared exactly.
        std::map<std::string, Lines> out;
        for (const Event& event : recorder_.events) {
            if (const auto* s = std::get_if<event::ModelSectionState>(&event.kind)) {
                out[s->track_id].push_back(fmt::format("{} {}", name(s->section), name(s->state)));
            } else if (std::holds_alternative<event::SingerLoading>(event.kind)) {
                out["singer"].push_back(describe(event));
            }
        }
        return out;
    }
    // Computed from the stored definition at every call, so storing a changed definition between
    // two calls changes the result. A test that needs the old key has to take it before the store.
    std::string key(const std::string& track, ModelSection section) {
        return section_identity(prepared(track), fingerprint(), section);
    }
    // A stored preview definition of `track`, as the editor writes one.
    std::string preview(const std::string& track, const VocalTrackDefinition& definition,
                        const std::string& stage = "preview_definition") {
        // The text is kept in a named local because the payload below points into its bytes, which
        // must stay alive until put_cache returns.
        const std::string text = project_store::write_track_definition_compact(definition).value();
        return engine_.store()
            .put_cache({.track_id = track,
                        .stage = stage,
                        .cache_key = "preview-" + std::to_string(definition.pitch_seed),
                        .origin = "velmora",
                        .codec = "ron",
                        .provenance_ron = "()",
                        .payload = {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}})
            .value()
            .artifact_id;
    }
};

TEST_F(SectionResidency, WholeVoiceLoadsInStageOrderAndAnEmptyKeepAliveUnloadsIt) {
    // A request without an artifact id uses the track's stored definition, and
    // whole_voice_requests turns it into requests for all four sections.
    const ModelLoadRequest voice[] = {{"voice-1", std::nullopt}};
    ASSERT_TRUE(apply(whole_voice_requests(voice), false));
    const std::string singer = "singer " + voice_.string();
    // One section is finished before the next is queued, so the sixteen events form four runs of
    // Queued, Loading, singer and Resident.
    EXPECT_EQ(describe(recorder_.events),
              (Lines{"section voice-1 Timing Queued", "section voice-1 Timing Loading", singer,
                     "section voice-1 Timing Resident", "section voice-1 Pitch Queued",
                     "section voice-1 Pitch Loading", singer, "section voice-1 Pitch Resident",
                     "section voice-1 Acoustic Queued", "section voice-1 Acoustic Loading", singer,
                     "section voice-1 Acoustic Resident", "section voice-1 Vocoder Queued",
                     "section voice-1 Vocoder Loading", singer, "section voice-1 Vocoder Resident"}));
    ASSERT_EQ(engine_.sections().resident.size(), 4u);
    for (ModelSection section : kAll) {
        const auto& resident = engine_.sections().resident.at(key("voice-1", section));
        EXPECT_EQ(resident.handle.index(), static_cast<std::size_t>(section));
        // A slot is a pair of track and section. The owners decide how long a section stays: it
        // goes once no desired slot points to it any more.
        EXPECT_EQ(resident.owners, (std::set<SectionSlot>{{"voice-1", section}}));
    }

    // An empty list with keep_alive set empties the desired set, so the reconciliation has to
    // unload all four sections.
    ASSERT_TRUE(apply({}, true));
    auto tracks = per_track();
    // The order in which sections are unloaded is not part of the contract, so the lines are
    // sorted before comparing. Sorting hides whether the pairs were kept together, which the loop
    // below checks on the unsorted events.
    std::sort(tracks["voice-1"].begin(), tracks["voice-1"].end());
    EXPECT_EQ(tracks["voice-1"],
              (Lines{"Acoustic Unloaded", "Acoustic Unloading", "Pitch Unloaded", "Pitch Unloading",
                     "Timing Unloaded", "Timing Unloading", "Vocoder Unloaded", "Vocoder Unloading"}));
    for (std::size_t i = 0; i < recorder_.events.size(); i += 2) { // each unload is one pair
        // Takes the last word of the description with its leading blank. Events 0, 2, 4 and 6 must
        // be Unloading; with the sorted list above, that leaves the Unloaded events at the odd
        // places.
        EXPECT_EQ(describe(recorder_.events[i]).substr(describe(recorder_.events[i]).rfind(' ')),
                  " Unloading");
    }
    EXPECT_TRUE(engine_.sections().resident.empty());
    EXPECT_TRUE(engine_.sections().desired.empty());
}

TEST_F(SectionResidency, TracksWithEqualSettingsShareOneSection) {
    const std::vector<ModelSectionsRequest> both = {{"voice-1", std::nullopt, {ModelSection::Timing}},
                                                    {"voice-2", std::nullopt, {ModelSection::Timing}}};
    ASSERT_TRUE(apply(both, false));
    EXPECT_EQ(engine_.sections().resident.size(), 1u);
    auto tracks = per_track();
    // One load for the entry collected first; Resident to both owners, and
    // once more for the second entry when its turn comes.
    EXPECT_EQ(tracks["singer"].size(), 1u);
    // The test does not assume which track is served first but tells it from the number of events:
    // the loading track has three, the sharing one two.
    const bool first_is_1 = tracks["voice-1"].size() == 3;
    const std::string loader = first_is_1 ? "voice-1" : "voice-2";
    const std::string sharer = first_is_1 ? "voice-2" : "voice-1";
    EXPECT_EQ(tracks[loader], (Lines{"Timing Queued", "Timing Loading", "Timing Resident"}));
    EXPECT_EQ(tracks[sharer], (Lines{"Timing Resident", "Timing Resident"}));

    // The same requests again leave the desired set as it was, and a reconciliation that finds
    // everything in place must stay silent.
    ASSERT_TRUE(apply(both, false));
    EXPECT_TRUE(recorder_.events.empty()); // nothing to do

    // Unloading one owner leaves the section to the other, silently.
    ASSERT_TRUE(unload({{"voice-1", {ModelSection::Timing}}}));
    EXPECT_TRUE(recorder_.events.empty());
    // This reference points into the resident map and ends with the entry, so it must not be used
    // after the next unload, which removes the section.
    const auto& resident = engine_.sections().resident.at(key("voice-2", ModelSection::Timing));
    EXPECT_EQ(resident.owners, (std::set<SectionSlot>{{"voice-2", ModelSection::Timing}}));
    // Asking to unload a section that was not desired is no error and gives no event, so only the
    // Timing pair appears below.
    ASSERT_TRUE(unload({{"voice-2", {ModelSection::Timing, ModelSection::Vocoder}}})); // Vocoder: not desired
    EXPECT_EQ(describe(recorder_.events),
              (Lines{"section voice-2 Timing Unloading", "section voice-2 Timing Unloaded"}));
    EXPECT_TRUE(engine_.sections().resident.empty());
}

TEST_F(SectionResidency, KeepAliveReplacesTheWholeSetAndReportsItsKeys) {
    const ModelLoadRequest voices[] = {{"voice-1", std::nullopt}, {"voice-2", std::nullopt}};
    // This test changes the desired set without reconciling, so no model is loaded and the set can
    // be checked by itself.
    ASSERT_TRUE(engine_.update_section_desired(whole_voice_requests(voices), true));
    std::vector<std::string> keys;
    for (ModelSection section : kAll) {
        keys.push_back(key("voice-1", section));
        EXPECT_EQ(key("voice-1", section), key("voice-2", section));
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(engine_.desired_identities(), keys); // four distinct keys, sorted, once each
    // Slots are counted per track, so two tracks with four sections make eight entries, although
    // they share four identities.
    EXPECT_EQ(engine_.sections().desired.size(), 8u);

    const std::vector<ModelSectionsRequest> one = {{"voice-2", std::nullopt, {ModelSection::Pitch}}};
    ASSERT_TRUE(engine_.update_section_desired(one, true));
    // With keep_alive the single request replaces all eight entries, those of voice-1 included, so
    // one remains.
    EXPECT_EQ(engine_.sections().desired.size(), 1u);
    ASSERT_TRUE(engine_.update_section_desired(
        std::vector<ModelSectionsRequest>{{"voice-1", std::nullopt, {}}}, false));
    EXPECT_EQ(engine_.sections().desired.size(), 1u); // an empty section list adds nothing
}

// Every request is resolved before the set is changed, so an update either applies in full or not
// at all.
TEST_F(SectionResidency, BadDefinitionArtifactsLeaveTheDesiredSetUntouched) {
    const ModelSectionsRequest kept[] = {{"voice-1", std::nullopt, {ModelSection::Timing}}};
    ASSERT_TRUE(engine_.update_section_desired(kept, false));
    const auto before = engine_.desired_identities();

    VocalTrackDefinition other = one_note("voice-2");
    // Stored under voice-2 but requested for voice-1 below, so the owner is wrong while stage and
    // codec are right.
    const std::string of_other_track = preview("voice-2", other);
    // Here the owner is right and the stage is wrong. Both mistakes give the same message.
    const std::string of_other_stage = preview("voice-1", one_note(), "engine_score");
    // The byte 0xff cannot occur in UTF-8, so this payload fails before any RON is parsed.
    const std::string not_utf8 = engine_.store()
                                     .put_cache({.track_id = "voice-1",
                                                 .stage = "preview_definition",
                                                 .cache_key = "bytes",
                                                 .origin = "velmora",
                                                 .codec = "ron",
                                                 .provenance_ron = "()",
                                                 .payload = std::vector<std::uint8_t>{0xff, 0x28}})
                                     .value()
                                     .artifact_id;
    // An opening bracket and an x are valid UTF-8 but an unclosed RON value, so this payload
    // passes the text check and fails in the parser.
    const std::string not_ron = engine_.store()
                                    .put_cache({.track_id = "voice-1",
                                                .stage = "preview_definition",
                                                .cache_key = "text",
                                                .origin = "velmora",
                                                .codec = "ron",
                                                .provenance_ron = "()",
                                                .payload = std::vector<std::uint8_t>{'(', 'x'}})
                                    .value()
                                    .artifact_id;
    struct Case {
        std::string artifact;
        FailureCode code;
        std::string message_start;
    };
    // Messages are compared by their start, as the parser adds its own words after "RON: ". The
    // empty start of the last case matches any message, so there the failure code alone decides.
    const Case cases[] = {
        {of_other_track, FailureCode::InvalidProject,
         "model definition artifact has the wrong owner, stage, or codec"},
        {of_other_stage, FailureCode::InvalidProject,
         "model definition artifact has the wrong owner, stage, or codec"},
        {not_utf8, FailureCode::InvalidProject, "model definition is not UTF-8"},
        {not_ron, FailureCode::InvalidProject, "model definition RON: "},
        {"no-such-artifact", FailureCode::MissingArtifact, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message_start);
        // A valid request first in the list is not applied either.
        const std::vector<ModelSectionsRequest> list = {{"voice-2", std::nullopt, {ModelSection::Vocoder}},
                                                        {"voice-1", c.artifact, {ModelSection::Pitch}}};
        // keep_alive is set to make a partial update visible: applying the first request alone
        // would swap voice-1 Timing for voice-2 Vocoder. The set would still have one entry, so
        // the comparison of identities catches it and the size would not.
        auto failed = engine_.update_section_desired(list, true);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().code, c.code);
        EXPECT_FALSE(failed.error().retryable);
        EXPECT_TRUE(failed.error().message.starts_with(c.message_start)) << failed.error().message;
        EXPECT_EQ(engine_.desired_identities(), before);
        EXPECT_EQ(engine_.sections().desired.size(), 1u);
    }
}

TEST_F(SectionResidency, TheLaterOfTwoEntriesForOnePairWins) {
    VocalTrackDefinition seeded = one_note("voice-1");
    seeded.pitch_seed = 9;
    const std::string artifact = preview("voice-1", seeded);
    // Both entries fill the slot of voice-1 and Pitch, the first from the stored definition with
    // seed 0, the second from the artifact with seed 9.
    const std::vector<ModelSectionsRequest> list = {{"voice-1", std::nullopt, {ModelSection::Pitch}},
                                                    {"voice-1", artifact, {ModelSection::Pitch}}};
    ASSERT_TRUE(apply(list, false));
    const DesiredSection& desired = engine_.sections().desired.at({"voice-1", ModelSection::Pitch});
    EXPECT_EQ(desired.definition.pitch_seed, 9u);
    EXPECT_EQ(desired.definition.model_path, voice_.string()); // resolved as a stored one
    EXPECT_EQ(desired.identity, section_identity(seeded, fingerprint(), ModelSection::Pitch));
    // A single load shows that the duplicate was settled in the desired set: the seed 0 section
    // was never loaded and then replaced.
    EXPECT_EQ(per_track()["voice-1"], (Lines{"Pitch Queued", "Pitch Loading", "Pitch Resident"}));
}

TEST_F(SectionResidency, ASeedChangeReplacesOnlyThePitchSection) {
    const ModelLoadRequest voice[] = {{"voice-1", std::nullopt}};
    ASSERT_TRUE(apply(whole_voice_requests(voice), false));
    // Taken before the changed definition is stored, as key() reads the stored one.
    const std::string old_pitch = key("voice-1", ModelSection::Pitch);
    VocalTrackDefinition changed = one_note("voice-1");
    changed.pitch_seed = 4;
    store("voice-1", changed);
    EXPECT_NE(key("voice-1", ModelSection::Pitch), old_pitch);

    // The requests are the same as before, but updating resolves the definitions again. The pitch
    // slot gets a new identity, while the other three keep theirs because the seed is not part of
    // their keys.
    ASSERT_TRUE(apply(whole_voice_requests(voice), false));
    // The old section is gone before the new one is queued, so the two pitch models are not
    // resident at the same time. The absence of other lines shows that the remaining sections were
    // left alone.
    EXPECT_EQ(per_track()["voice-1"], (Lines{"Pitch Unloading", "Pitch Unloaded", "Pitch Queued",
                                             "Pitch Loading", "Pitch Resident"}));
    EXPECT_EQ(engine_.sections().resident.size(), 4u);
    EXPECT_FALSE(engine_.sections().resident.contains(old_pitch));
}

TEST_F(SectionResidency, ALoadFailureMidwayKeepsWhatLoadedBefore) {
    VocalTrackDefinition broken = one_note("voice-1");
    // The text is a valid provider, so the update succeeds and the failure comes during
    // reconciliation, when the Acoustic section is opened.
    broken.melspec_provider = "cuda"; // cannot register here
    store("voice-1", broken);
    const ModelLoadRequest voice[] = {{"voice-1", std::nullopt}};
    auto failed = apply(whole_voice_requests(voice), false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, FailureCode::Engine);
    EXPECT_TRUE(failed.error().message.starts_with("failed to load melspec model")) << failed.error().message;
    // The failed section ends at Loading: the failure is reported by the returned error and not by
    // a section event. Vocoder comes after Acoustic and is not even queued.
    EXPECT_EQ(per_track()["voice-1"],
              (Lines{"Timing Queued", "Timing Loading", "Timing Resident", "Pitch Queued", "Pitch Loading",
                     "Pitch Resident", "Acoustic Queued", "Acoustic Loading"}));
    EXPECT_EQ(engine_.sections().resident.size(), 2u);
    EXPECT_EQ(engine_.sections().desired.size(), 4u); // still desired: a later pass tries again

    // Timing and Pitch are still resident from the first pass, so the second one starts directly
    // at the section that failed.
    auto again = apply(whole_voice_requests(voice), false);
    ASSERT_FALSE(again);
    EXPECT_EQ(per_track()["voice-1"], (Lines{"Acoustic Queued", "Acoustic Loading"}));
}

TEST_F(SectionResidency, ACancelStopsAfterTheFirstUnload) {
    const std::vector<ModelSectionsRequest> two = {
        {"voice-1", std::nullopt, {ModelSection::Timing, ModelSection::Vocoder}}};
    ASSERT_TRUE(apply(two, false));
    // The flag is not cleared again in this test, so both calls below run with it set.
    cancellation_.set();
    auto cancelled = apply({}, true);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), (StudioFailure{FailureCode::Cancelled, "job cancelled", true}));
    // The cancel is noticed between sections and not between the two events of one section, so a
    // started unload is completed. Which of the two goes first is left open; the counts hold
    // either way.
    EXPECT_EQ(recorder_.events.size(), 2u); // Unloading and Unloaded of one section
    EXPECT_EQ(engine_.sections().resident.size(), 1u);

    // A cancel set before a load stops before it; nothing is announced.
    auto before_load = apply(two, false);
    ASSERT_FALSE(before_load);
    EXPECT_EQ(before_load.error().code, FailureCode::Cancelled);
    EXPECT_TRUE(recorder_.events.empty());
}

TEST_F(SectionResidency, RendersBorrowResidentSectionsAndDropTheirOwn) {
    // acquire_section is handed the definition and the fingerprint by its caller, so both are
    // taken once here and reused for all the borrowings below.
    const VocalTrackDefinition definition = prepared("voice-1");
    const Request request = ensure_request("voice-1", Stage::Timing);
    const std::string print = fingerprint();

    // Not desired: loaded for the render, used once, gone without an event.
    auto borrowed = engine_.acquire_section(request, "voice-1", definition, print, ModelSection::Timing,
                                            cancellation_, emit_);
    ASSERT_TRUE(borrowed) << borrowed.error().message;
    EXPECT_EQ(*borrowed, key("voice-1", ModelSection::Timing));
    // No owners marks a transient section: it was loaded for this render alone and is dropped
    // after one use, whether the use succeeds or not.
    EXPECT_TRUE(engine_.sections().resident.at(*borrowed).owners.empty());
    // Asking for the wrong kind is refused and still counts as the one use. The next call names
    // the right kind and finds the section gone, so a caller must acquire again after such an
    // error.
    auto wrong_kind = engine_.with_section(*borrowed, ModelSection::Pitch,
                                           [](SectionHandle&) -> std::expected<void, Error> { return {}; });
    ASSERT_FALSE(wrong_kind);
    EXPECT_EQ(wrong_kind.error(),
              (StudioFailure{FailureCode::InvalidProject, "resident section is not pitch", false}));
    auto released = engine_.with_section(*borrowed, ModelSection::Timing,
                                         [](SectionHandle&) -> std::expected<void, Error> { return {}; });
    ASSERT_FALSE(released);
    EXPECT_EQ(released.error().message, "requested section is not resident");

    // An inference error still releases a transient section.
    recorder_.events.clear();
    borrowed = engine_.acquire_section(request, "voice-1", definition, print, ModelSection::Timing,
                                       cancellation_, emit_);
    ASSERT_TRUE(borrowed);
    EXPECT_EQ(per_track()["voice-1"], (Lines{"Timing Queued", "Timing Loading", "Timing Resident"}));
    // The engine error Cancelled returned from the callback becomes a retryable failure with the
    // text "render cancelled", distinct from the "job cancelled" of an interrupted reconciliation.
    auto failed = engine_.with_section(*borrowed, ModelSection::Timing,
                                       [](SectionHandle&) -> std::expected<void, Error> {
                                           return std::unexpected(Error{Error::Cancelled{}});
                                       });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (StudioFailure{FailureCode::Cancelled, "render cancelled", true}));
    EXPECT_TRUE(engine_.sections().resident.empty());

    // Desired: borrowed without an event and kept afterwards.
    const ModelSectionsRequest keep[] = {{"voice-1", std::nullopt, {ModelSection::Timing}}};
    // After this pass the Timing section has an owner, which is what makes the same acquire and
    // use below end differently from the transient case.
    ASSERT_TRUE(apply(std::vector<ModelSectionsRequest>(std::begin(keep), std::end(keep)), false));
    recorder_.events.clear();
    borrowed = engine_.acquire_section(request, "voice-1", definition, print, ModelSection::Timing,
                                       cancellation_, emit_);
    ASSERT_TRUE(borrowed);
    EXPECT_TRUE(recorder_.events.empty());
    EXPECT_TRUE(engine_.with_section(*borrowed, ModelSection::Timing,
                                     [](SectionHandle&) -> std::expected<void, Error> { return {}; }));
    // Using the section did not release it, as it belongs to the desired slot of voice-1.
    EXPECT_EQ(engine_.sections().resident.size(), 1u);

    // A cancel found after a load of a section nobody keeps: Unloaded.
    recorder_.events.clear();
    // Setting the flag from the SingerLoading event lets the load begin, so the cancel is found
    // only afterwards. The lambda stays installed, so any later load in this test would be
    // cancelled too.
    recorder_.watch = [this](const Event& event) {
        if (std::holds_alternative<event::SingerLoading>(event.kind)) {
            cancellation_.set();
        }
    };
    // Vocoder is neither desired nor resident, so this call really loads a model and gets to the
    // event that sets the flag.
    auto cancelled = engine_.acquire_section(request, "voice-1", definition, print, ModelSection::Vocoder,
                                             cancellation_, emit_);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().code, FailureCode::Cancelled);
    // Unloaded takes the place of Resident: the section is never offered to the render, and the
    // track's last event still tells a listener that it is gone.
    EXPECT_EQ(per_track()["voice-1"], (Lines{"Vocoder Queued", "Vocoder Loading", "Vocoder Unloaded"}));
    // The one left is the desired Timing section, which the cancelled load does not touch.
    EXPECT_EQ(engine_.sections().resident.size(), 1u);
}

} // namespace
} // namespace engine::studio
