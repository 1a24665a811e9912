/*
 * Works out the order in which measures are played and writes the document again in that order. A
 * NavigationReader gathers the repeats, endings and jumps of the first part, walk_navigation
 * follows them into a plan of measure and pass, and a PlaybackWriter holds back the measures of a
 * part until its end tag and then writes them as the plan says. The one plan serves all parts.
 * unroll_in_playback_order does both jobs in one reading of the text and falls back to separate
 * readings when a part closes inside the first one.
 */
#include "editor/im_export/musicxml/playback_order.h"

#include "base/numeric.h"
#include "base/unicode.h"
#include "base/white_space.h"
#include "editor/im_export/musicxml/xml_reader.h"
#include "editor/im_export/musicxml/xml_writer.h"

#include <fmt/format.h>
#include <map>
#include <set>

namespace editor::im_export {

namespace {

using xml::XmlEvent;
using xml::XmlEventKind;

// A measure may hold several `sound` elements. The first value of a named mark stays, while da
// capo and fine are only ever switched on.
void read_sound(const XmlEvent& event, NavigationMeasure& m) {
    auto keep_first = [&](std::optional<std::string>& field, std::string_view name) {
        if (!field) {
            if (auto value = xml::attribute(event, name)) {
                field = std::string(*value);
            }
        }
    };
    keep_first(m.segno, "segno");
    keep_first(m.coda, "coda");
    keep_first(m.dal_segno, "dalsegno");
    keep_first(m.to_coda, "tocoda");
    if (xml::attribute(event, "dacapo") == "yes") {
        m.da_capo = true;
    }
    // The mere presence of the attribute counts, whatever its value.
    if (xml::attribute(event, "fine")) {
        m.fine = true;
    }
}

void read_ending(const XmlEvent& event, NavigationMeasure& m) {
    const auto number = xml::attribute(event, "number");
    if (!number) {
        return;
    }
    std::vector<std::uint32_t> numbers = parse_ending_numbers(*number);
    if (!numbers.empty()) {
        // A type other than "start" closes the ending. An ending without a single readable number
        // is ignored.
        m.endings.push_back({xml::attribute(event, "type") == "start", std::move(numbers)});
    }
}

void read_repeat(const XmlEvent& event, NavigationMeasure& m) {
    const auto direction = xml::attribute(event, "direction");
    if (direction == "backward") {
        std::optional<std::uint32_t> times;
        if (auto text = xml::attribute(event, "times")) {
            times = base::parse_integer<std::uint32_t>(*text);
        }
        // The number of times the section is played in total: 2 when it is missing or unreadable,
        // and 0 is raised to 1, which means no going back.
        m.backward_repeat = times ? std::max<std::uint32_t>(*times, 1) : 2;
    } else if (direction == "forward") {
        m.forward_repeat = true;
    }
}

} // namespace

// Splits at commas and keeps the pieces that parse, in order: "1, 2" gives 1 and 2, and "1,x,3"
// gives 1 and 3. Repeated numbers are kept.
std::vector<std::uint32_t> parse_ending_numbers(std::string_view text) {
    std::vector<std::uint32_t> numbers;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t comma = text.find(',', begin);
        const std::string_view piece =
            text.substr(begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin);
        if (auto n = base::parse_integer<std::uint32_t>(base::trim_white_space(piece))) {
            numbers.push_back(*n);
        }
        if (comma == std::string_view::npos) {
            return numbers;
        }
        begin = comma + 1;
    }
}

namespace {

// The navigation marks of the first part, read event by event.
class NavigationReader {
public:
    // `depth` is the reader's depth after the event.
    void read(const XmlEvent& event, std::size_t depth) {
        const XmlEventKind kind = event.kind;
        if (kind == XmlEventKind::End) {
            // The depth is taken after the event, so an end tag leaves it one lower than its start
            // tag did. Comparing depths rather than names keeps a nested element of the same name
            // from closing the measure or the part.
            if (measure_depth_ != 0 && depth + 1 == measure_depth_) {
                measure_depth_ = 0;
            } else if (part_ == PartState::Inside && depth + 1 == part_depth_) {
                part_ = PartState::After;
            }
            return;
        }
        if (kind != XmlEventKind::Start && kind != XmlEventKind::Empty) {
            return;
        }
        const std::string_view name = event.name;
        if (name == "part" && part_ == PartState::Before) {
            // An empty `part` element has no end tag to wait for and counts as read at once.
            part_ = kind == XmlEventKind::Start ? PartState::Inside : PartState::After;
            part_depth_ = depth;
            return;
        }
        if (part_ != PartState::Inside) {
            return;
        }
        if (name == "measure" && measure_depth_ == 0) {
            // An empty measure gets an entry as well, but is not entered, as nothing inside it can
            // follow.
            measures.emplace_back();
            if (kind == XmlEventKind::Start) {
                measure_depth_ = depth;
            }
            return;
        }
        if (measure_depth_ == 0) {
            return;
        }
        NavigationMeasure& m = measures.back();
        if (name == "sound") {
            read_sound(event, m);
        } else if (name == "ending") {
            read_ending(event, m);
        } else if (name == "repeat") {
            read_repeat(event, m);
        }
    }

    // Whether the first part has closed: later events change nothing.
    bool first_part_read() const { return part_ == PartState::After; }

    std::vector<NavigationMeasure> measures;

private:
    enum class PartState { Before, Inside, After } part_ = PartState::Before;
    std::size_t part_depth_ = 0;    // reader depth of the first part's start tag
    std::size_t measure_depth_ = 0; // reader depth of the current measure, 0 when none
};

} // namespace

std::expected<std::vector<NavigationMeasure>, IoError> collect_navigation(std::string_view text) {
    xml::XmlReader reader(text);
    NavigationReader navigation;
    for (;;) {
        auto event = reader.next();
        if (!event) {
            return std::unexpected(IoError::failed(std::move(event.error())));
        }
        if (event->kind == XmlEventKind::EndOfInput) {
            return std::move(navigation.measures);
        }
        navigation.read(*event, reader.depth());
    }
}

// Walks the measures as a player would and records each one played with its pass. Take a repeat
// start at 0, ending 1 with the backward repeat at 2 and ending 2 at 3: pass 1 plays 0, 1, 2, then
// pass 2 plays 0, 1, skips 2 and plays 3. Fails when a jump has no target or the plan grows past
// the limit.
std::expected<PlaybackPlan, IoError> walk_navigation(const std::vector<NavigationMeasure>& measures) {
    PlaybackPlan plan;
    if (measures.empty()) {
        return plan;
    }

    // Active endings, carried from measure to measure.
    std::vector<std::optional<std::vector<std::uint32_t>>> active(measures.size());
    std::optional<std::vector<std::uint32_t>> current;
    for (std::size_t i = 0; i < measures.size(); ++i) {
        for (const NavigationMeasure::Ending& ending : measures[i].endings) {
            if (ending.start) {
                current = ending.numbers;
            }
        }
        // Stored before a closing mark is looked at, so the measure that closes an ending still
        // belongs to it. An ending from 3 to 4 covers both, but not 5.
        active[i] = current;
        for (const NavigationMeasure::Ending& ending : measures[i].endings) {
            if (!ending.start) {
                current.reset();
                break;
            }
        }
    }

    std::map<std::string, std::size_t> segnos;
    std::map<std::string, std::size_t> codas;
    for (std::size_t i = 0; i < measures.size(); ++i) {
        if (measures[i].segno) {
            // When a name occurs more than once, the last measure bearing it is the target.
            segnos[*measures[i].segno] = i;
        }
        if (measures[i].coda) {
            codas[*measures[i].coda] = i;
        }
    }

    std::size_t cursor = 0;
    std::uint32_t pass = 1;
    std::size_t repeat_start = 0;
    bool jumped = false;
    std::set<std::size_t> jumps_taken;
    std::map<std::size_t, std::uint32_t> repeat_counts;
    while (cursor < measures.size()) {
        // Stops walks that would never end, such as a coda lying before the measure that jumps to
        // it. A backward move comes only after a measure has been added, so such a loop does reach
        // the limit.
        if (plan.size() >= kMaxPlaybackMeasures) {
            return std::unexpected(IoError::failed("MusicXML navigation expansion exceeded 100000 measures"));
        }
        const NavigationMeasure& m = measures[cursor];
        if (m.forward_repeat) {
            repeat_start = cursor;
        }
        // A measure under an ending is played only on the passes that ending lists. Skipping it
        // also skips its jumps and its backward repeat.
        if (active[cursor] &&
            std::find(active[cursor]->begin(), active[cursor]->end(), pass) == active[cursor]->end()) {
            ++cursor;
            continue;
        }
        plan.push_back({cursor, pass});
        // Fine and "to coda" count only after a da capo or dal segno; before that the music runs
        // through them. The measure carrying the mark is itself played, as it is already in the
        // plan.
        if (jumped) {
            if (m.fine) {
                break;
            }
            if (m.to_coda) {
                const auto coda = codas.find(*m.to_coda);
                if (coda == codas.end()) {
                    return std::unexpected(
                        IoError::failed(fmt::format("MusicXML coda `{}` was not found", *m.to_coda)));
                }
                cursor = coda->second;
                continue;
            }
        }
        // Each jump is taken once per measure. When the walk comes by again, insert reports the
        // measure as known and the music goes on.
        if (m.da_capo && jumps_taken.insert(cursor).second) {
            jumped = true;
            cursor = 0;
            continue;
        }
        if (m.dal_segno && jumps_taken.insert(cursor).second) {
            const auto segno = segnos.find(*m.dal_segno);
            if (segno == segnos.end()) {
                return std::unexpected(
                    IoError::failed(fmt::format("MusicXML segno `{}` was not found", *m.dal_segno)));
            }
            cursor = segno->second;
            jumped = true;
            continue;
        }
        if (m.backward_repeat) {
            std::uint32_t& count = repeat_counts[cursor];
            // With three times asked for, counts 1 and 2 go back and count 3 goes on. The counts
            // outlast a da capo or dal segno, so a repeat already played out is not taken again.
            count = base::saturating_add<std::uint32_t>(count, 1);
            if (count < *m.backward_repeat) {
                pass = base::saturating_add<std::uint32_t>(pass, 1);
                cursor = repeat_start;
                continue;
            }
        }
        ++cursor;
    }
    return plan;
}

std::expected<PlaybackPlan, IoError> musicxml_playback_plan(std::string_view text) {
    auto measures = collect_navigation(text);
    if (!measures) {
        return std::unexpected(std::move(measures.error()));
    }
    return walk_navigation(*measures);
}

namespace {

// The document written again event by event, each part's measures in plan
// order.
class PlaybackWriter {
public:
    explicit PlaybackWriter(std::size_t text_size) : text_size_(text_size) { out_.reserve(text_size); }

    // Whether the event closes a part: the writer needs the plan for it.
    bool ends_part(const XmlEvent& event) const {
        // Must match the condition under which write reaches its own part-end branch, since the
        // caller prepares the plan on this answer.
        return capture_depth_ == 0 && event.kind == XmlEventKind::End && event.name == "part";
    }

    std::optional<IoError> write(const XmlEvent& event, const PlaybackPlan& plan) {
        const XmlEventKind kind = event.kind;
        // Inside a measure everything goes to capture_. The depth starts at 1 for the measure's
        // own tag and returns to 0 at its end tag, so nested elements need no name checks.
        if (capture_depth_ != 0) {
            xml::write_event(capture_, event);
            if (kind == XmlEventKind::Start) {
                ++capture_depth_;
            } else if (kind == XmlEventKind::End && --capture_depth_ == 0) {
                const std::size_t size = capture_.size();
                stored_.push_back(std::move(capture_));
                // A moved-from string has an unspecified value; clearing it makes it empty again
                // for the next measure.
                capture_.clear();
                capture_.reserve(size); // measures tend to be alike in size
            }
            return std::nullopt;
        }
        if (kind == XmlEventKind::Start && event.name == "measure" && in_part_) {
            xml::write_event(capture_, event);
            capture_depth_ = 1;
            return std::nullopt;
        }
        if (kind == XmlEventKind::Start && event.name == "part") {
            stored_.clear();
            in_part_ = true;
        } else if (kind == XmlEventKind::End && event.name == "part") {
            // The stored measures must go out before the part's end tag is written below. Other
            // content of the part was written as it came and so precedes them.
            if (auto error = write_part(plan)) {
                return error;
            }
        }
        xml::write_event(out_, event);
        if (out_.size() > kMaxExpandedBytes) {
            return too_large();
        }
        return std::nullopt;
    }

    std::expected<std::string, IoError> finish() {
        if (!base::is_valid_utf8(out_)) {
            return std::unexpected(
                IoError::failed("MusicXML writer produced invalid UTF-8 (invalid sequence)"));
        }
        return std::move(out_);
    }

private:
    static IoError too_large() {
        return IoError::failed(
            fmt::format("MusicXML navigation expansion exceeded {} bytes", kMaxExpandedBytes));
    }

    // The stored measures of the part that ends, in plan order.
    std::optional<IoError> write_part(const PlaybackPlan& plan) {
        // Size the part first: an expansion too large fails before any of it
        // is written.
        std::size_t added = 0;
        for (const PlaybackEntry& entry : plan) {
            // The plan comes from the first part, so a later part with fewer measures than the
            // plan reaches ends here with an error.
            if (entry.measure >= stored_.size()) {
                return IoError::failed("MusicXML navigation references a missing measure");
            }
            added += stored_[entry.measure].size();
            // Checked at each entry, so added stops growing soon after the limit, however long the
            // plan is.
            if (out_.size() + added > kMaxExpandedBytes) {
                return too_large();
            }
        }
        if (out_.size() + added > out_.capacity()) {
            // Room for the other parts too, guessed from this part's growth:
            // capacity never touched costs no memory, while each reallocation
            // copies everything written so far.
            std::size_t stored_bytes = 1;
            for (const std::string& measure : stored_) {
                stored_bytes += measure.size();
            }
            const std::size_t growth = added / stored_bytes + 1;
            const std::size_t guess = std::min(
                kMaxExpandedBytes, out_.size() + added + text_size_ * std::min<std::size_t>(growth, 64));
            // Never less than this part needs, and at least double the old capacity, so that many
            // small parts do not cause a reallocation each.
            out_.reserve(std::max({out_.size() + added, out_.capacity() * 2, guess}));
        }
        for (const PlaybackEntry& entry : plan) {
            out_ += stored_[entry.measure];
        }
        stored_.clear();
        in_part_ = false;
        return std::nullopt;
    }

    std::size_t text_size_;
    std::string out_;
    bool in_part_ = false;
    std::vector<std::string> stored_; // the current part's measures, as written
    std::string capture_;
    std::size_t capture_depth_ = 0; // open elements of the captured measure
};

} // namespace

std::expected<std::string, IoError> rewrite_in_playback_order(std::string_view text,
                                                              const PlaybackPlan& plan) {
    xml::XmlReader reader(text);
    PlaybackWriter writer(text.size());
    for (;;) {
        auto event = reader.next();
        if (!event) {
            return std::unexpected(IoError::failed(std::move(event.error())));
        }
        if (event->kind == XmlEventKind::EndOfInput) {
            return writer.finish();
        }
        if (auto error = writer.write(*event, plan)) {
            return std::unexpected(std::move(*error));
        }
    }
}

// Reads the text once, feeding each event first to the navigation and then to the writer. Errors
// rank in a fixed order, whatever is met first: XML errors, then a missing jump target or an
// overlong plan, then the writer's own.
std::expected<PlaybackText, IoError> unroll_in_playback_order(std::string_view text) {
    xml::XmlReader reader(text);
    NavigationReader navigation;
    PlaybackWriter writer(text.size());
    // Walked once the first part has closed, the first time a part's end
    // needs it.
    std::optional<std::expected<PlaybackPlan, IoError>> plan;
    // A failure of the walk or the writer stops the writing; the rest of the
    // document is still read, as an XML error anywhere comes first.
    std::optional<IoError> write_error;
    for (;;) {
        auto event = reader.next();
        if (!event) {
            return std::unexpected(IoError::failed(std::move(event.error())));
        }
        if (event->kind == XmlEventKind::EndOfInput) {
            break;
        }
        // Must come before the checks below: it is this call that marks the first part as closed
        // at its end tag.
        navigation.read(*event, reader.depth());
        if (write_error) {
            continue;
        }
        // Made once and kept. The walk needs all measures of the first part, and the writer needs
        // the plan from this event on.
        if (!plan && writer.ends_part(*event)) {
            if (!navigation.first_part_read()) {
                // A part closes inside the first one: its plan needs the
                // whole document, so the passes run one after the other.
                auto whole = musicxml_playback_plan(text);
                if (!whole) {
                    return std::unexpected(std::move(whole.error()));
                }
                auto expanded = rewrite_in_playback_order(text, *whole);
                if (!expanded) {
                    return std::unexpected(std::move(expanded.error()));
                }
                return PlaybackText{std::move(*whole), std::move(*expanded)};
            }
            plan = walk_navigation(navigation.measures);
        }
        // The outer test asks whether the walk has run, the inner one whether it succeeded.
        if (plan && !*plan) {
            write_error = plan->error();
            continue;
        }
        // Stands in while no plan exists. The writer looks at the plan only at a part's end, and
        // by then the real one is made.
        static const PlaybackPlan kNoPlan;
        write_error = writer.write(*event, plan ? **plan : kNoPlan);
    }
    // The walk's error comes before the writer's, as when the plan is made
    // first.
    if (!plan) {
        plan = walk_navigation(navigation.measures);
    }
    if (!*plan) {
        return std::unexpected(std::move(plan->error()));
    }
    if (write_error) {
        return std::unexpected(std::move(*write_error));
    }
    auto expanded = writer.finish();
    if (!expanded) {
        return std::unexpected(std::move(expanded.error()));
    }
    return PlaybackText{std::move(**plan), std::move(*expanded)};
}

} // namespace editor::im_export
