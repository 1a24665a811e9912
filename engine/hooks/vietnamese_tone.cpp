/*
 * Reads tone fields out of label text and bends an F0 curve, in place, toward the targets they
 * give. The pass parses the labels, finds the frames of each label from the alignment, and joins
 * labels into tone groups. For a group with enough anchors it first records a weighted target per
 * voiced frame, then corrects the records for mean and peak, and last writes the F0. Input errors
 * are returned before the first write, so a refused call leaves the curve as it was. The plugin's
 * own settings are not changed by a pass.
 */
#include "engine/hooks/vietnamese_tone.h"

#include "base/numeric.h"

#include "engine/hooks/cubic_bezier.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace engine::hooks {

// Fields are found by searching backward from a later delimiter, so earlier text that holds the
// same characters does no harm. The result is returned only when all fields pass, so a caller
// cannot see a half-filled one.
std::optional<LabelTone> parse_label_tone(std::string_view context) {
    LabelTone result;

    // Tone: after "@VIE|" (else "@VIE&") up to the next "|" or the end.
    std::size_t marker = context.find("@VIE|");
    if (marker == std::string_view::npos) {
        // The "&" form is tried only when the "|" form is absent from the whole text, so
        // "@VIE&4|@VIE|2" gives tone 2.
        marker = context.find("@VIE&");
    }
    if (marker == std::string_view::npos) {
        return std::nullopt;
    }
    // Both markers are 5 characters long, so one offset serves for either.
    std::string_view field = context.substr(marker + 5);
    // With no further bar, find gives npos and the field runs to the end of the text.
    field = field.substr(0, field.find('|'));
    const auto tone = base::parse_integer<std::uint8_t>(field);
    if (!tone || *tone > 5) {
        return std::nullopt;
    }
    result.tone = *tone;

    // Syllable start and a second number: "-{start}!{second}[" before the first "[".
    const std::size_t bracket = context.find('[');
    if (bracket == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t bang = context.substr(0, bracket).rfind('!');
    if (bang == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t dash = context.substr(0, bang).rfind('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    const auto start = base::parse_integer<std::uint8_t>(context.substr(dash + 1, bang - dash - 1));
    // The second number is required to be valid and nonzero but is not kept.
    const auto second = base::parse_integer<std::uint8_t>(context.substr(bang + 1, bracket - bang - 1));
    if (!start || !second || *start == 0 || *second == 0) {
        return std::nullopt;
    }
    result.syllable_start = *start;

    // Tone target: "!{target}^" before the first "/F:".
    const std::size_t f_field = context.find("/F:");
    if (f_field == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t caret = context.substr(0, f_field).rfind('^');
    if (caret == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t target_bang = context.substr(0, caret).rfind('!');
    if (target_bang == std::string_view::npos) {
        return std::nullopt;
    }
    const auto target = base::parse_float(context.substr(target_bang + 1, caret - target_bang - 1));
    // The finite test is needed for NaN, since a comparison of NaN with 120 is false and would let
    // it through.
    if (!target || !std::isfinite(*target) || std::fabs(*target) > 120.0f) {
        return std::nullopt;
    }
    result.tone_target = *target;
    return result;
}

ToneEnvelope tone_envelope(std::size_t length, std::size_t attack_frames, std::size_t release_frames,
                           std::size_t plateau_frames) {
    ToneEnvelope envelope;
    // Taking the smaller value keeps the unsigned subtraction from wrapping: length 3 with a
    // plateau of 8 gives 0 shaped frames.
    envelope.shaped = length - std::min(length, plateau_frames);
    const std::size_t a0 = std::min(attack_frames, envelope.shaped);
    const std::size_t r0 = std::min(release_frames, envelope.shaped);
    // With no shaped frames both parts are 0 and this test is false, so the division below cannot
    // be by zero.
    if (a0 + r0 > envelope.shaped) {
        // Attack 8 and release 4 in 10 frames give 80 / 12, floored to 6. The release takes the
        // remaining 4, so flooring loses no frame.
        envelope.attack = a0 * envelope.shaped / (a0 + r0);
        envelope.release = envelope.shaped - envelope.attack;
    } else {
        envelope.attack = a0;
        envelope.release = r0;
    }
    return envelope;
}

// The text is rounded, so two close shapes may print alike. cache_config keeps the full values and
// is the one to compare by.
std::string VietnameseTonePlugin::configuration() const {
    return fmt::format("weight={:.2f}% compression={:.2f}% attack={:.0f}ms release={:.0f}ms plateau={:.0f}ms "
                       "cubic-bezier({:.2f},{:.2f},{:.2f},{:.2f})",
                       weight_ * 100.0f, shape_.compression * 100.0f, shape_.attack_ms, shape_.release_ms,
                       shape_.plateau_ms, shape_.easing[0], shape_.easing[1], shape_.easing[2],
                       shape_.easing[3]);
}

namespace {

// JSON has no NaN or infinity, so these become null. Widening a finite float to double keeps its
// exact value.
nlohmann::json widened(float value) {
    return std::isfinite(value) ? nlohmann::json(static_cast<double>(value)) : nlohmann::json(nullptr);
}

struct Anchor {
    float x; // centre frame
    float y; // tone target, cents
};

// What the first pass over a group keeps for a frame. The mean and peak need the whole group, so
// nothing is written to the F0 until the records are complete.
struct Record {
    std::size_t frame;
    float score;  // score F0, Hz
    float cents;  // current F0 relative to the score
    float target; // shaped target, cents
    float weight; // envelope weight
};

} // namespace

CacheConfig VietnameseTonePlugin::cache_config() const {
    CacheConfig config;
    config["attackMs"] = widened(shape_.attack_ms);
    config["compression"] = widened(shape_.compression);
    config["easing"] = nlohmann::json::array({widened(shape_.easing[0]), widened(shape_.easing[1]),
                                              widened(shape_.easing[2]), widened(shape_.easing[3])});
    config["plateauMs"] = widened(shape_.plateau_ms);
    config["releaseMs"] = widened(shape_.release_ms);
    config["weight"] = widened(weight_);
    return config;
}

// Edits f0 in place. The labels and score_f0 run in parallel, and alignment gives the 1-based
// label of each frame.
std::expected<std::size_t, Error> VietnameseTonePlugin::post_pitch(const PostPitchInputs& inputs,
                                                                   std::span<float> f0) const {
    // This comes before the size checks, so a weight of zero succeeds even on inputs that would be
    // refused otherwise.
    if (weight_ == 0.0f) {
        return 0;
    }
    const std::size_t label_count = inputs.labels.size();
    if (label_count == 0 || inputs.score_f0.size() != label_count || inputs.alignment.size() != f0.size()) {
        return std::unexpected(
            invalid_timing("VIE tone hook requires matching nonempty labels, score F0, alignment, and F0"));
    }

    std::vector<std::optional<LabelTone>> tones(label_count);
    for (std::size_t k = 0; k < label_count; ++k) {
        tones[k] = parse_label_tone(inputs.labels[k].context);
    }

    // First and last frame of each label.
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // A label that no frame refers to keeps kNone and gives no anchor later.
    std::vector<std::size_t> first(label_count, kNone);
    std::vector<std::size_t> last(label_count, kNone);
    for (std::size_t i = 0; i < inputs.alignment.size(); ++i) {
        const std::int64_t a = inputs.alignment[i];
        // The sign is tested first, so the cast to unsigned sees positive values only. Later code
        // subtracts 1 and indexes by alignment without checking again.
        if (a <= 0 || static_cast<std::uint64_t>(a) > label_count) {
            return std::unexpected(
                invalid_timing("VIE tone hook alignment refers outside the label sequence"));
        }
        const std::size_t k = static_cast<std::size_t>(a - 1);
        if (first[k] == kNone) {
            first[k] = i;
        }
        last[k] = i;
    }

    // Tone groups: label ranges [begin, end).
    struct Group {
        std::size_t begin;
        std::size_t end;
    };
    std::vector<Group> groups;
    constexpr std::size_t kNoGroup = static_cast<std::size_t>(-1);
    std::size_t open_begin = kNoGroup;
    std::uint8_t open_tone = 0;
    for (std::size_t k = 0; k < label_count; ++k) {
        const auto& tone = tones[k];
        // A label joins the open group when it has the same tone and does not start a syllable.
        // One without tone fields or with another tone ends the group.
        const bool continues =
            tone && tone->syllable_start != 1 && open_begin != kNoGroup && tone->tone == open_tone;
        if (continues) {
            continue;
        }
        // Closing comes before opening, so a label with start 1 ends the previous group and begins
        // its own even when the tone is the same.
        if (open_begin != kNoGroup) {
            groups.push_back({open_begin, k});
            open_begin = kNoGroup;
        }
        if (tone && tone->syllable_start == 1) {
            open_begin = k;
            open_tone = tone->tone;
        }
    }
    // A group still open after the last label has not been stored by the loop.
    if (open_begin != kNoGroup) {
        groups.push_back({open_begin, label_count});
    }

    const std::size_t attack_frames = ms_to_frames(shape_.attack_ms);
    const std::size_t release_frames = ms_to_frames(shape_.release_ms);
    const std::size_t plateau_frames = ms_to_frames(shape_.plateau_ms);
    auto bezier = [&](float u) { return css_cubic_bezier(u, shape_.easing); };

    std::size_t changed = 0;
    std::vector<Anchor> anchors;
    std::vector<Record> records;
    for (const Group& group : groups) {
        anchors.clear();
        std::size_t first_label = kNone;
        std::size_t last_label = kNone;
        for (std::size_t j = group.begin; j < group.end; ++j) {
            if (!tones[j] || first[j] == kNone) {
                continue;
            }
            // The centre may fall between frames: first 4 and last 7 give 5.5.
            anchors.push_back({static_cast<float>(first[j] + last[j]) * 0.5f, tones[j]->tone_target});
            if (first_label == kNone) {
                first_label = j;
            }
            last_label = j;
        }
        if (anchors.size() < 2) {
            continue;
        }
        const std::size_t frame_start = first[first_label];
        // One past the last frame, so the range also covers frames lying between the group's
        // labels.
        const std::size_t frame_end = last[last_label] + 1;
        if (frame_end <= frame_start) {
            continue; // labels out of frame order: nothing to shape
        }

        const std::size_t length = frame_end - frame_start;
        const ToneEnvelope envelope = tone_envelope(length, attack_frames, release_frames, plateau_frames);
        const std::size_t shaped = envelope.shaped;
        const std::size_t attack_len = envelope.attack;
        const std::size_t release_len = envelope.release;
        // With 22 shaped frames and a release of 5, the fall starts at offset 17.
        const std::size_t release_start = shaped - release_len;

        records.clear();
        for (std::size_t i = frame_start; i < frame_end; ++i) {
            if (!is_voiced(f0[i])) {
                continue;
            }
            // The score belongs to the frame's own label, so a group may span notes of different
            // pitch.
            const float score = inputs.score_f0[static_cast<std::size_t>(inputs.alignment[i] - 1)];
            if (!is_voiced(score)) {
                continue;
            }

            // The tone curve through the anchors.
            const float x = static_cast<float>(i);
            // Frames at or beyond the last anchor hold its target, as those up to the first anchor
            // hold that one's.
            float y = anchors.back().y;
            if (x <= anchors.front().x) {
                y = anchors.front().y;
            } else if (x < anchors.back().x) {
                for (std::size_t b = 1; b < anchors.size(); ++b) {
                    const Anchor& pa = anchors[b - 1];
                    const Anchor& pb = anchors[b];
                    if (pa.x < x && x <= pb.x) {
                        const float span = pb.x - pa.x;
                        // Anchors that nearly coincide take the later one's target instead of
                        // dividing by a span close to zero.
                        const float t = std::clamp(span <= kF0Epsilon ? 1.0f : (x - pa.x) / span, 0.0f, 1.0f);
                        y = pa.y + (pb.y - pa.y) * bezier(t);
                        break;
                    }
                }
            }

            // The envelope.
            const std::size_t d = std::min(i - frame_start, length - 1);
            float w = 1.0f;
            if (d >= shaped) {
                w = 0.0f;
            } else if (d < attack_len) {
                // Dividing by the length less one brings the last attack frame to full weight: a
                // length of 5 gives 0, 0.25, 0.5, 0.75 and 1 before easing. A length of 1 would
                // divide by zero, so it goes straight to 1.
                const float u =
                    attack_len == 1
                        ? 1.0f
                        : std::min(static_cast<float>(d) / static_cast<float>(attack_len - 1), 1.0f);
                w = bezier(u);
            } else if (release_len > 0 && d >= release_start) {
                const float u = release_len == 1 ? 1.0f
                                                 : std::min(static_cast<float>(d - release_start) /
                                                                static_cast<float>(release_len - 1),
                                                            1.0f);
                // The release is the same easing turned over, falling from 1 at its first frame to
                // 0 at its last when it has two or more.
                w = 1.0f - bezier(u);
            }

            const float cents = 1200.0f * std::log2(f0[i] / score);
            // The frame's present deviation is added to the tone curve, so the predicted movement
            // survives under the new shape. The plugin weight scales the curve alone, the envelope
            // both.
            records.push_back({i, score, cents, (y * weight_ + cents) * w, w});
        }
        if (records.empty()) {
            continue;
        }

        // Remove the group's mean offset and limit the peak.
        const float count = static_cast<float>(records.size());
        float sum_w = 0.0f;
        float sum_target = 0.0f;
        for (const Record& r : records) {
            sum_w += r.weight;
            sum_target += r.target;
        }
        const float mean_w = sum_w / count;
        // Subtracting weight * ratio makes the corrected targets sum to zero while leaving frames
        // of weight 0 at 0. When the mean weight is near zero no correction is made, which avoids
        // the division.
        const float ratio = mean_w > kF0Epsilon ? (sum_target / count) / mean_w : 0.0f;
        float peak = 0.0f;
        for (const Record& r : records) {
            const float offset = std::fabs(r.target - r.weight * ratio);
            if (offset > peak) { // NaN never compares greater
                peak = offset;
            }
        }
        // One factor for the whole group keeps the shape of the curve: a peak of 160 gives 0.75.
        const float scale = peak > 120.0f ? 120.0f / peak : 1.0f;

        for (const Record& r : records) {
            // Compression blends from the present deviation, kept at 0, to the corrected target,
            // reached at 1.
            const float cents =
                r.cents + shape_.compression * ((r.target - r.weight * ratio) * scale - r.cents);
            const float hz = std::clamp(r.score * std::exp2(cents / 1200.0f), 40.0f, 2000.0f);
            // A NaN result fails this comparison, so it is neither written nor counted.
            if (std::fabs(hz - f0[r.frame]) > kF0Epsilon) {
                f0[r.frame] = hz;
                ++changed;
            }
        }
    }
    return changed;
}

} // namespace engine::hooks
