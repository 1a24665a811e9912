// Reading described values from object-notation text.
//
// Index:
// - records: named, unnamed, fields in any order, separators between entries
// - lists, maps, fixed groups
// - optional values, single-value records, variants
#include "base/object_notation_reader.h"

#include "base/object_notation_support.h"

#include "base/hex_digit.h"
#include "base/unicode.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace base {

using namespace object_notation_detail;

// ---- records ---------------------------------------------------------------

ObjectNotationReader::Status ObjectNotationReader::begin_record(const RecordDescription& record,
                                                                RecordCursor& cursor) {
    // The cursor holds a pointer to the description, so the description has to stay alive until
    // the last next_field call on this cursor.
    cursor.record = &record;
    cursor.done = false;
    cursor.first = true;
    cursor.comma = false;
    cursor.bare = false;
    cursor.budget_units = 0;
    // One flag per field, at the same index as in record.fields; next_field uses them to find
    // duplicate and missing fields.
    cursor.seen.assign(record.fields.size(), false);
    // Compared before white space is skipped, because bare_record_at_ is the position right after
    // the "(" of Some or of a variant. In "Some( a: 1)" the skip would move pos_ one further and
    // the match would be lost.
    const bool may_be_bare = pos_ == bare_record_at_;
    if (auto s = skip_whitespace(); !s) {
        return s;
    }
    if (may_be_bare && identifier_follows()) {
        // Bare fields: an identifier followed by ":".
        const std::size_t save = pos_;
        std::string_view name;
        // A lookahead whose failures are dropped: whatever stops it, pos_ goes back and the normal
        // path below meets the same text again, to read it or to report it.
        if (read_identifier(name) && skip_whitespace() && peek() == ':') {
            // Put back so that next_field reads this first name itself; the lookahead just decides
            // which form the record has.
            pos_ = save;
            // A bare record has no parentheses of its own. For "Some(a: 1)" next_field stops in
            // front of the ")" and leaves it for close_wrapper, which has to consume it.
            cursor.bare = true;
            return take_unit();
        }
        pos_ = save;
        token_start_ = save;
    }
    // The separate r# test catches text such as r#"x"#, which identifier_follows turns down as a
    // raw string. read_identifier then reports a missing identifier instead of a missing
    // parenthesis.
    if (identifier_follows() || starts_with("r#")) {
        std::string_view name;
        if (auto s = read_identifier(name); !s) {
            return s;
        }
        if (name != record.type_name) {
            return fail(Kind::ExpectedStructName,
                        fmt::format("Expected struct {} but found {}", quote_name(record.type_name),
                                    quote_name(name)));
        }
        if (auto s = skip_whitespace(); !s) {
            return s;
        }
    } else if ((extensions_ & kExplicitStructNames) != 0 ||
               record.type_name_policy == TypeNamePolicy::Required) {
        // No name was written. "(a: 1)" is accepted unless the extension flag or the record's own
        // policy makes the name mandatory.
        return fail(Kind::ExpectedExplicitStructName,
                    fmt::format("Expected the explicit struct name {}, but none was found",
                                quote_name(record.type_name)));
    }
    if (peek() != '(') {
        return fail(Kind::ExpectedStructOpening,
                    fmt::format("Expected opening `(` for struct {}", quote_name(record.type_name)));
    }
    token_start_ = pos_;
    ++pos_;
    // This unit stands for the record itself; next_field gives it back when it meets the closing
    // parenthesis.
    return take_unit();
}

// Between the entries of a container: white space and, after the first
// entry, one optional comma and the white space after it. `comma` tells
// whether the comma was there.
ObjectNotationReader::Status ObjectNotationReader::skip_separator(bool first, bool& comma) {
    if (auto s = skip_whitespace(); !s) {
        return s;
    }
    // Before the first entry a comma is neither consumed nor noted, and enter_entry ignores
    // `comma` there. In "(, a: 1)" the comma stays in place and fails when the field name is read.
    if (!first) {
        comma = peek() == ',';
        if (comma) {
            token_start_ = pos_;
            ++pos_;
            return skip_whitespace();
        }
    }
    return {};
}

// The start of an entry that is not the container's end: input must remain,
// and every entry but the first must follow a comma.
ObjectNotationReader::Status ObjectNotationReader::enter_entry(bool& first, bool comma) {
    // Tested before the comma, so that "[1" is reported as the end of input and not as a missing
    // comma.
    if (at_end()) {
        return fail(Kind::EndOfInput);
    }
    // Callers test for the closing character before they call this; otherwise the end of "[1]"
    // would count as an entry without its comma.
    if (!first && !comma) {
        return fail(Kind::ExpectedComma);
    }
    first = false;
    return {};
}

// Returns at each known field with cursor.field set and the reader just after the colon; the
// caller must read that value before it calls again. Unknown fields are handled inside the loop,
// and the closing parenthesis sets cursor.done instead of a field.
ObjectNotationReader::Status ObjectNotationReader::next_field(RecordCursor& cursor) {
    const RecordDescription& record = *cursor.record;
    while (true) {
        // The unit taken for the previous field's value is returned here, since this call is the
        // first sign that the value has been read.
        if (cursor.budget_units > 0) {
            give_unit();
            cursor.budget_units = 0;
        }
        if (auto s = skip_separator(cursor.first, cursor.comma); !s) {
            return s;
        }
        if (peek() == ')') {
            // Complete the record in declaration order.
            for (std::size_t i = 0; i < record.fields.size(); ++i) {
                // Fields may come in any order, so a missing one is known only at the end. The
                // first unflagged required field of the description is the one named in the error.
                if (!cursor.seen[i] && record.fields[i].presence == FieldPresence::Required) {
                    return fail(Kind::MissingField,
                                fmt::format("Unexpected missing field named {} in {}",
                                            quote_name(record.fields[i].name), quote_name(record.type_name)));
                }
            }
            give_unit();
            if (!cursor.bare) {
                token_start_ = pos_;
                ++pos_;
            }
            cursor.done = true;
            return {};
        }
        if (auto s = enter_entry(cursor.first, cursor.comma); !s) {
            return s;
        }
        // The name is charged a unit while it is read. If the record's own unit was the last one,
        // reading stops here with NestingLimit, before the name is looked at.
        if (auto s = take_unit(); !s) {
            return s;
        }
        std::string_view name;
        if (auto s = read_identifier(name); !s) {
            return s;
        }
        give_unit();
        const std::size_t index = record.find(name);
        // An unknown name has no flag in `seen`, so when the policy is not Error the same unknown
        // name may occur twice without a DuplicateField error.
        if (index == RecordDescription::kNoField) {
            if (record.unknown_fields == UnknownFieldPolicy::Error) {
                std::vector<std::string_view> names;
                for (const FieldDescription& f : record.fields) {
                    names.push_back(f.name);
                }
                return fail(Kind::UnknownField,
                            fmt::format("Unexpected field named {} in {}, {}", quote_name(name),
                                        quote_name(record.type_name), expected_one_of(names, "fields")));
            }
        } else if (cursor.seen[index]) {
            return fail(Kind::DuplicateField,
                        fmt::format("Unexpected duplicate field named {} in {}",
                                    quote_name(record.fields[index].name), quote_name(record.type_name)));
        }
        if (auto s = skip_whitespace(); !s) {
            return s;
        }
        if (peek() != ':') {
            return fail(at_end() ? Kind::EndOfInput : Kind::ExpectedColon);
        }
        token_start_ = pos_;
        ++pos_;
        if (auto s = take_unit(); !s) {
            return s;
        }
        // Records that the value's unit is outstanding, so the top of the loop returns it for a
        // skipped value and for one read by the caller alike.
        cursor.budget_units = 1;
        if (index == RecordDescription::kNoField) {
            if (auto s = skip_value(); !s) {
                return s;
            }
            continue;
        }
        cursor.seen[index] = true;
        cursor.field = index;
        return {};
    }
}

// ---- lists, maps, fixed groups ---------------------------------------------

ObjectNotationReader::Status ObjectNotationReader::begin_list(SequenceCursor& cursor) {
    cursor = SequenceCursor{};
    if (auto s = skip_whitespace(); !s) {
        return s;
    }
    if (peek() != '[') {
        return fail(at_end() ? Kind::EndOfInput : Kind::ExpectedOpeningBracket);
    }
    token_start_ = pos_;
    ++pos_;
    cursor.budget_units = 1;
    return take_unit();
}

// A list holds one unit from "[" to "]" and takes none per element, unlike next_member, which
// takes one for each member.
ObjectNotationReader::Status ObjectNotationReader::next_element(SequenceCursor& cursor) {
    if (auto s = skip_separator(cursor.first, cursor.comma); !s) {
        return s;
    }
    // Tested before enter_entry, so "[]" and "[1,]" both close here: the separator step has
    // already passed the trailing comma.
    if (peek() == ']') {
        token_start_ = pos_;
        ++pos_;
        give_unit();
        cursor.done = true;
        return {};
    }
    if (auto s = enter_entry(cursor.first, cursor.comma); !s) {
        return s;
    }
    ++cursor.index;
    return {};
}

ObjectNotationReader::Status ObjectNotationReader::begin_map(SequenceCursor& cursor) {
    cursor = SequenceCursor{};
    if (auto s = skip_whitespace(); !s) {
        return s;
    }
    if (peek() != '{') {
        return fail(at_end() ? Kind::EndOfInput : Kind::ExpectedOpeningBrace);
    }
    token_start_ = pos_;
    ++pos_;
    return take_unit();
}

// Before a map key: its separator, or the map's closing brace (then the
// cursor is done).
ObjectNotationReader::Status ObjectNotationReader::enter_key(SequenceCursor& cursor) {
    if (auto s = skip_separator(cursor.first, cursor.comma); !s) {
        return s;
    }
    if (peek() == '}') {
        token_start_ = pos_;
        ++pos_;
        // Returns the unit taken by begin_map; like a list, a map is charged once and not per
        // entry.
        give_unit();
        cursor.done = true;
        return {};
    }
    if (auto s = enter_entry(cursor.first, cursor.comma); !s) {
        return s;
    }
    ++cursor.index;
    return {};
}

// After a map key: the ":" before its value.
ObjectNotationReader::Status ObjectNotationReader::key_colon() {
    if (auto s = skip_whitespace(); !s) {
        return s;
    }
    if (peek() != ':') {
        return fail(at_end() ? Kind::EndOfInput : Kind::ExpectedColon);
    }
    token_start_ = pos_;
    ++pos_;
    return {};
}

ObjectNotationReader::Status ObjectNotationReader::next_key(SequenceCursor& cursor, std::string& key) {
    // At the closing brace this returns success with `key` untouched, so the caller has to check
    // cursor.done before it uses the key or reads a value.
    if (auto s = enter_key(cursor); !s || cursor.done) {
        return s;
    }
    if (auto s = read_string_body(key); !s) {
        return s;
    }
    return key_colon();
}

// The key is a slice of the reader's text, not a copy as in next_key, and comes without the "r#"
// of a raw identifier.
ObjectNotationReader::Status ObjectNotationReader::next_identifier_key(SequenceCursor& cursor,
                                                                       std::string_view& key) {
    if (auto s = enter_key(cursor); !s || cursor.done) {
        return s;
    }
    if (auto s = read_identifier(key); !s) {
        return s;
    }
    return key_colon();
}

// Takes no unit itself, since next_member takes one per member. `length` is the exact number of
// members, and `expectation` fills the message "Expected ... but found ..." when there are fewer.
ObjectNotationReader::Status ObjectNotationReader::begin_tuple(SequenceCursor& cursor, std::size_t length,
                                                               std::string_view expectation) {
    cursor = SequenceCursor{};
    cursor.length = length;
    cursor.expectation = expectation;
    if (auto s = skip_whitespace(); !s) {
        return s;
    }
    if (peek() != '(') {
        return fail(at_end() ? Kind::EndOfInput : Kind::ExpectedOpeningParenthesis);
    }
    token_start_ = pos_;
    ++pos_;
    return {};
}

ObjectNotationReader::Status ObjectNotationReader::next_member(SequenceCursor& cursor) {
    if (cursor.budget_units > 0) {
        give_unit();
        cursor.budget_units = 0;
    }
    if (auto s = skip_separator(cursor.first, cursor.comma); !s) {
        return s;
    }
    // All members are read, so only ")" may follow, after an optional comma. With length 2, "(1,
    // 2,)" closes here, while "(1, 2, 3)" stops at the 3 with ExpectedClosingParenthesis.
    if (cursor.index == cursor.length) {
        if (peek() != ')') {
            return fail(at_end() ? Kind::EndOfInput : Kind::ExpectedClosingParenthesis);
        }
        token_start_ = pos_;
        ++pos_;
        cursor.done = true;
        return {};
    }
    // The group ends too early. With length 3, "(1, 2)" gives "only 2 elements"; the parenthesis
    // is stepped over first so that the reported span includes it.
    if (peek() == ')') {
        ++pos_;
        return fail(Kind::InvalidLength,
                    fmt::format("Expected {} but found {}", cursor.expectation,
                                cursor.index == 1 ? std::string("only one element")
                                                  : fmt::format("only {} elements", cursor.index)));
    }
    if (auto s = enter_entry(cursor.first, cursor.comma); !s) {
        return s;
    }
    ++cursor.index;
    cursor.budget_units = 1;
    return take_unit();
}

// ---- optional values, single-value records, variants ------------------------

ObjectNotationReader::Status ObjectNotationReader::close_wrapper(WrapCursor& cursor) {
    // Shared end of optional values, newtypes and variants. The value's unit is returned even when
    // there were no parentheses, because an implicit Some or an unwrapped newtype takes one too.
    if (cursor.budget_units > 0) {
        give_unit();
        cursor.budget_units = 0;
    }
    if (!cursor.wrapped) {
        return {};
    }
    if (auto s = skip_whitespace(); !s) {
        return s;
    }
    // One trailing comma is allowed, as in "Some(1,)".
    if (peek() == ',') {
        token_start_ = pos_;
        ++pos_;
        if (auto s = skip_whitespace(); !s) {
            return s;
        }
    }
    if (peek() != ')') {
        return fail(at_end() ? Kind::EndOfInput : Kind::ExpectedClosingParenthesis);
    }
    token_start_ = pos_;
    ++pos_;
    return {};
}

// On success the caller checks cursor.present, reads the value if there is one, and then calls
// end_optional, which closes the parenthesis and returns the unit.
ObjectNotationReader::Status ObjectNotationReader::begin_optional(WrapCursor& cursor) {
    cursor = WrapCursor{};
    if (auto s = skip_whitespace(); !s) {
        return s;
    }
    if (consume_word("None")) {
        return {};
    }
    // With kImplicitSome, the word Some without a "(" may itself be the start of the value, so it
    // is put back and left for the value's reader.
    const std::size_t save = pos_;
    if (consume_word("Some")) {
        if (auto s = skip_whitespace(); !s) {
            return s;
        }
        if (peek() == '(') {
            ++pos_;
            cursor.present = true;
            cursor.wrapped = true;
            cursor.budget_units = 1;
            if ((extensions_ & kUnwrapVariantNewtypes) != 0) {
                // Lets a record that starts exactly here drop its own parentheses, so "Some(a: 1)"
                // reads like "Some((a: 1))".
                bare_record_at_ = pos_;
            }
            return take_unit();
        }
        if ((extensions_ & kImplicitSome) == 0) {
            return fail(at_end() ? Kind::EndOfInput : Kind::ExpectedOption);
        }
        pos_ = save;
        token_start_ = save;
    }
    // Nothing is consumed: the value starts at pos_, and `wrapped` is not set, so close_wrapper
    // will not look for a ")".
    if ((extensions_ & kImplicitSome) != 0 && !at_end()) {
        cursor.present = true;
        cursor.budget_units = 1;
        return take_unit();
    }
    return fail(at_end() ? Kind::EndOfInput : Kind::ExpectedOption);
}

ObjectNotationReader::Status ObjectNotationReader::end_optional(WrapCursor& cursor) {
    return close_wrapper(cursor);
}

// The type name may be left out unless kExplicitStructNames is set, and the parentheses may be
// left out under kUnwrapNewtypes. A written name makes the parentheses mandatory even then.
ObjectNotationReader::Status ObjectNotationReader::begin_newtype(std::string_view type_name,
                                                                 WrapCursor& cursor) {
    cursor = WrapCursor{};
    if (auto s = skip_whitespace(); !s) {
        return s;
    }
    bool named = false;
    if (identifier_follows() || starts_with("r#")) {
        std::string_view name;
        if (auto s = read_identifier(name); !s) {
            return s;
        }
        if (name != type_name) {
            return fail(Kind::ExpectedStructName, fmt::format("Expected struct {} but found {}",
                                                              quote_name(type_name), quote_name(name)));
        }
        named = true;
        if (auto s = skip_whitespace(); !s) {
            return s;
        }
    } else if ((extensions_ & kExplicitStructNames) != 0) {
        return fail(
            Kind::ExpectedExplicitStructName,
            fmt::format("Expected the explicit struct name {}, but none was found", quote_name(type_name)));
    }
    if (peek() == '(') {
        token_start_ = pos_;
        ++pos_;
        cursor.wrapped = true;
    } else if (named || (extensions_ & kUnwrapNewtypes) == 0) {
        return fail(Kind::ExpectedStructOpening,
                    fmt::format("Expected opening `(` for struct {}", quote_name(type_name)));
    }
    cursor.present = true;
    cursor.budget_units = 1;
    return take_unit();
}

ObjectNotationReader::Status ObjectNotationReader::end_newtype(WrapCursor& cursor) {
    return close_wrapper(cursor);
}

// Reads just the name and leaves a "(" after it unread, which is what begin_variant builds on.
ObjectNotationReader::Status ObjectNotationReader::read_unit_variant(const VariantDescription& variants,
                                                                     std::size_t& index) {
    if (auto s = skip_whitespace(); !s) {
        return s;
    }
    if (at_end()) {
        return fail(Kind::EndOfInput);
    }
    std::string_view name;
    if (auto s = read_identifier(name); !s) {
        return s;
    }
    index = variants.find(name);
    if (index == VariantDescription::kNoVariant) {
        return fail(Kind::UnknownVariant,
                    fmt::format("Unexpected variant named {} in enum {}, {}", quote_name(name),
                                quote_name(variants.enum_name), expected_one_of(variants.names, "variants")));
    }
    return {};
}

ObjectNotationReader::Status ObjectNotationReader::begin_variant(const VariantDescription& variants,
                                                                 WrapCursor& cursor) {
    cursor = WrapCursor{};
    if (auto s = read_unit_variant(variants, cursor.index); !s) {
        return s;
    }
    cursor.present = true;
    // White space is skipped just to look for "(". Without one, the position returns to the end of
    // the name and what follows is left for the next read.
    const std::size_t after_name = pos_;
    if (auto s = skip_whitespace(); !s) {
        return s;
    }
    if (peek() != '(') {
        pos_ = after_name;
        return {};
    }
    ++pos_;
    cursor.has_content = true;
    cursor.wrapped = true;
    cursor.budget_units = 1;
    if ((extensions_ & kUnwrapVariantNewtypes) != 0) {
        // The same rule as for Some: a record right after this "(" may be written as bare fields.
        bare_record_at_ = pos_;
    }
    return take_unit();
}

ObjectNotationReader::Status ObjectNotationReader::end_variant(WrapCursor& cursor) {
    return close_wrapper(cursor);
}

} // namespace base
