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
        m.backward_repeat = times ? std::max<std::uint32_t>(*times, 1) : 2;
    } else if (direction == "forward") {
        m.forward_repeat = true;
    }
}

} // namespace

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

std::expected<std::vector<NavigationMeasure>, IoError> collect_navigation(std::string_view text) {
    std::vector<NavigationMeasure> measures;
    xml::XmlReader reader(text);
    enum class PartState { Before, Inside, After } part = PartState::Before;
    std::size_t part_depth = 0;    // reader depth of the first part's start tag
    std::size_t measure_depth = 0; // reader depth of the current measure, 0 when none
    for (;;) {
        auto event = reader.next();
        if (!event) {
            return std::unexpected(IoError::failed(std::move(event.error())));
        }
        const XmlEventKind kind = event->kind;
        if (kind == XmlEventKind::EndOfInput) {
            return measures;
        }
        if (kind == XmlEventKind::End) {
            if (measure_depth != 0 && reader.depth() + 1 == measure_depth) {
                measure_depth = 0;
            } else if (part == PartState::Inside && reader.depth() + 1 == part_depth) {
                part = PartState::After;
            }
            continue;
        }
        if (kind != XmlEventKind::Start && kind != XmlEventKind::Empty) {
            continue;
        }
        const std::string_view name = event->name;
        if (name == "part" && part == PartState::Before) {
            part = kind == XmlEventKind::Start ? PartState::Inside : PartState::After;
            part_depth = reader.depth();
            continue;
        }
        if (part != PartState::Inside) {
            continue;
        }
        if (name == "measure" && measure_depth == 0) {
            measures.emplace_back();
            if (kind == XmlEventKind::Start) {
                measure_depth = reader.depth();
            }
            continue;
        }
        if (measure_depth == 0) {
            continue;
        }
        NavigationMeasure& m = measures.back();
        if (name == "sound") {
            read_sound(*event, m);
        } else if (name == "ending") {
            read_ending(*event, m);
        } else if (name == "repeat") {
            read_repeat(*event, m);
        }
    }
}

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
        if (plan.size() >= kMaxPlaybackMeasures) {
            return std::unexpected(IoError::failed("MusicXML navigation expansion exceeded 100000 measures"));
        }
        const NavigationMeasure& m = measures[cursor];
        if (m.forward_repeat) {
            repeat_start = cursor;
        }
        if (active[cursor] &&
            std::find(active[cursor]->begin(), active[cursor]->end(), pass) == active[cursor]->end()) {
            ++cursor;
            continue;
        }
        plan.push_back({cursor, pass});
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

std::expected<std::string, IoError> rewrite_in_playback_order(std::string_view text,
                                                              const PlaybackPlan& plan) {
    std::string out;
    out.reserve(text.size());
    xml::XmlReader reader(text);
    bool in_part = false;
    std::vector<std::string> stored; // the current part's measures, as written
    std::string capture;
    std::size_t capture_depth = 0; // open elements of the captured measure
    const IoError too_large =
        IoError::failed(fmt::format("MusicXML navigation expansion exceeded {} bytes", kMaxExpandedBytes));
    for (;;) {
        auto event = reader.next();
        if (!event) {
            return std::unexpected(IoError::failed(std::move(event.error())));
        }
        const XmlEventKind kind = event->kind;
        if (kind == XmlEventKind::EndOfInput) {
            break;
        }
        if (capture_depth != 0) {
            xml::write_event(capture, *event);
            if (kind == XmlEventKind::Start) {
                ++capture_depth;
            } else if (kind == XmlEventKind::End && --capture_depth == 0) {
                const std::size_t size = capture.size();
                stored.push_back(std::move(capture));
                capture.clear();
                capture.reserve(size); // measures tend to be alike in size
            }
            continue;
        }
        if (kind == XmlEventKind::Start && event->name == "measure" && in_part) {
            xml::write_event(capture, *event);
            capture_depth = 1;
            continue;
        }
        if (kind == XmlEventKind::Start && event->name == "part") {
            stored.clear();
            in_part = true;
        } else if (kind == XmlEventKind::End && event->name == "part") {
            // Size the part first: an expansion too large fails before any
            // of it is written.
            std::size_t added = 0;
            for (const PlaybackEntry& entry : plan) {
                if (entry.measure >= stored.size()) {
                    return std::unexpected(
                        IoError::failed("MusicXML navigation references a missing measure"));
                }
                added += stored[entry.measure].size();
                if (out.size() + added > kMaxExpandedBytes) {
                    return std::unexpected(too_large);
                }
            }
            if (out.size() + added > out.capacity()) {
                // Room for the other parts too, guessed from this part's
                // growth: capacity never touched costs no memory, while
                // each reallocation copies everything written so far.
                std::size_t stored_bytes = 1;
                for (const std::string& measure : stored) {
                    stored_bytes += measure.size();
                }
                const std::size_t growth = added / stored_bytes + 1;
                const std::size_t guess = std::min(
                    kMaxExpandedBytes, out.size() + added + text.size() * std::min<std::size_t>(growth, 64));
                out.reserve(std::max({out.size() + added, out.capacity() * 2, guess}));
            }
            for (const PlaybackEntry& entry : plan) {
                out += stored[entry.measure];
            }
            stored.clear();
            in_part = false;
        }
        xml::write_event(out, *event);
        if (out.size() > kMaxExpandedBytes) {
            return std::unexpected(too_large);
        }
    }
    if (!base::is_valid_utf8(out)) {
        return std::unexpected(IoError::failed("MusicXML writer produced invalid UTF-8 (invalid sequence)"));
    }
    return out;
}

} // namespace editor::im_export
