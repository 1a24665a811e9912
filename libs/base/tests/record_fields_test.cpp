// Records written from their one field list: omittable fields left out while
// empty and read back as that value, and the sorted JSON writer's member
// order against the JSON value's own.
#include "base/record_fields.h"

#include "base/json_value_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace fields_test {

// Checks records whose reading and writing both come from one tuple of field descriptors, each
// pairing a name with a member pointer. describe_record turns a tuple into the description that
// read_fields takes beside it, while write_fields takes the tuple itself as a template argument.
// The read_value and write_value overloads tie each type to its tuple, and Group holds Entry,
// which holds Mark. The tests compare exact text, or read it back and compare with the defaulted
// equality operators.
struct Mark {
    bool up = false;
    bool down = false;
    friend bool operator==(const Mark&, const Mark&) = default;
};

// Names out of byte order on purpose: capitals and "_" before small letters,
// a name that is a prefix of another.
struct Entry {
    std::string zeta;
    std::uint32_t Alpha = 0;
    std::optional<std::string> beta;
    std::vector<std::string> betaList;
    Mark mark;
    std::map<std::string, base::JsonValue> extra;
    float b_ = 0;
    friend bool operator==(const Entry&, const Entry&) = default;
};

struct Group {
    std::string name;
    std::vector<Entry> entries;
    std::optional<Mark> last;
    friend bool operator==(const Group&, const Group&) = default;
};

// Default fields are still written when false, unlike omittable ones: a Mark with just down set
// comes out as up false, down true.
inline constexpr std::tuple kMarkFields{
    base::RecordField{"up", &Mark::up, base::FieldPresence::Default},
    base::RecordField{"down", &Mark::down, base::FieldPresence::Default},
};

// Tuple order is the order in which the plain JSON and object notation writers emit the members.
// b_ is not omittable, so it is written as 0.0 even at zero.
inline constexpr std::tuple kEntryFields{
    base::RecordField{"zeta", &Entry::zeta},    base::RecordField{"Alpha", &Entry::Alpha},
    base::OmittableField{"beta", &Entry::beta}, base::OmittableField{"betaList", &Entry::betaList},
    base::OmittableField{"mark", &Entry::mark}, base::OmittableField{"extra", &Entry::extra},
    base::RecordField{"b_", &Entry::b_},
};

inline constexpr std::tuple kGroupFields{
    base::RecordField{"name", &Group::name},
    base::RecordField{"entries", &Group::entries},
    base::OmittableField{"last", &Group::last},
};

// The tuples are constexpr, so they already hold their values when these descriptions are built
// from them.
const base::RecordDescription kMark = base::describe_record("Mark", kMarkFields);
const base::RecordDescription kEntry = base::describe_record("Entry", kEntryFields);
const base::RecordDescription kGroup = base::describe_record("Group", kGroupFields);

// kMark was built from kMarkFields, so the two arguments agree on names and order; they must stay
// a matching pair.
template <class Reader> typename Reader::Status read_value(Reader& r, Mark& v) {
    return base::read_fields(r, kMark, kMarkFields, v);
}
template <class Writer> void write_value(Writer& w, const Mark& v) {
    base::write_fields<kMarkFields>(w, kMark.type_name, v);
}
template <class Reader> typename Reader::Status read_value(Reader& r, Entry& v) {
    return base::read_fields(r, kEntry, kEntryFields, v);
}
template <class Writer> void write_value(Writer& w, const Entry& v) {
    base::write_fields<kEntryFields>(w, kEntry.type_name, v);
}
template <class Reader> typename Reader::Status read_value(Reader& r, Group& v) {
    return base::read_fields(r, kGroup, kGroupFields, v);
}
template <class Writer> void write_value(Writer& w, const Group& v) {
    base::write_fields<kGroupFields>(w, kGroup.type_name, v);
}

std::string sorted_json(const Group& group) {
    base::SortedJsonWriter w;
    write_value(w, group);
    return w.finish();
}

// Leaves the omittable fields at their empty values, so just zeta, Alpha and b_ are written.
Entry bare_entry() {
    Entry entry;
    entry.zeta = "z";
    entry.Alpha = 1;
    return entry;
}

// Gives each omittable field a value that counts as present. beta holds an empty string, but the
// optional is engaged, so it is written.
Entry full_entry() {
    Entry entry = bare_entry();
    entry.beta = "";
    entry.betaList = {"b"};
    entry.mark.down = true;
    // The keys are given as y, x but come out as x, y, because nlohmann::json keeps object members
    // sorted.
    entry.extra["k"] = base::JsonValue{nlohmann::json{{"y", 1}, {"x", nullptr}}};
    // Must print as 0.1, the shortest text for the float; widened to double first it would show
    // the extra digits 0.10000000149.
    entry.b_ = 0.1f;
    return entry;
}

TEST(RecordFields, OmittableFieldsAreLeftOutWhileEmptyInEveryWriter) {
    const Group group{.name = "g", .entries = {bare_entry(), full_entry()}, .last = std::nullopt};
    EXPECT_EQ(base::to_json(group),
              R"({"name":"g","entries":[{"zeta":"z","Alpha":1,"b_":0.0},)"
              R"({"zeta":"z","Alpha":1,"beta":"","betaList":["b"],"mark":{"up":false,"down":true},)"
              R"("extra":{"k":{"x":null,"y":1}},"b_":0.1}]})");
    EXPECT_EQ(base::to_object_notation(group, {}).value(),
              R"((name:"g",entries:[(zeta:"z",Alpha:1,b_:0.0),)"
              R"((zeta:"z",Alpha:1,beta:Some(""),betaList:["b"],mark:(up:false,down:true),)"
              R"(extra:{"k":{"x":(),"y":1}},b_:0.1)]))");
}

TEST(RecordFields, AnAbsentOmittableFieldReadsBackAsTheValueThatLeftItOut) {
    // The engaged Mark{} in last must come back as present, not as nullopt, although the same
    // value in an Entry's mark field is left out.
    for (const Group& group : {Group{.name = "g", .entries = {bare_entry()}, .last = std::nullopt},
                               Group{.name = "g", .entries = {full_entry()}, .last = Mark{}}}) {
        EXPECT_EQ(base::from_json_text<Group>(base::to_json(group)).value(), group);
        // Members arrive here in byte order rather than tuple order, so the reader has to place
        // them by name.
        EXPECT_EQ(base::from_json_text<Group>(sorted_json(group)).value(), group);
    }
    // A required field stays required.
    auto missing = base::from_json_text<Entry>(R"({"zeta":"z","b_":0})");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "missing field `Alpha`");
}

TEST(RecordFields, TheSortedWriterPutsMembersInByteOrderAtEveryLevel) {
    const Group group{.name = "g", .entries = {bare_entry(), full_entry()}, .last = Mark{.up = true}};
    // By bytes, A (0x41) sorts before the small letters, and b_ before beta because _ is 0x5F and
    // e is 0x65; beta precedes betaList as its prefix.
    const std::string expected =
        R"({"entries":[{"Alpha":1,"b_":0.0,"zeta":"z"},)"
        R"({"Alpha":1,"b_":0.1,"beta":"","betaList":["b"],"extra":{"k":{"x":null,"y":1}},)"
        R"("mark":{"down":true,"up":false},"zeta":"z"}],"last":{"down":false,"up":true},"name":"g"})";
    EXPECT_EQ(sorted_json(group), expected);
    EXPECT_EQ(base::to_json_text(base::to_json_value(group).value), expected);
}

} // namespace fields_test
