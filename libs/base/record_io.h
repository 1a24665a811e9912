// Reading and writing records in object-notation text, JSON text and JSON
// values with one pair of function templates per record type.
//
// A record type provides, in its own namespace, a description and two
// templates; `Reader` is ObjectNotationReader, JsonTextReader or
// JsonValueReader, `Writer` is ObjectNotationWriter or JsonWriter:
//
//     struct TempoPoint { std::uint32_t tick = 0; double bpm = 120.0; };
//
//     extern const base::RecordDescription kTempoPointRecord; // record_description.h
//
//     template <class Reader>
//     typename Reader::Status read_value(Reader& r, TempoPoint& p) {
//         return base::read_record(r, kTempoPointRecord, [&](std::size_t field) {
//             switch (field) {
//             case 0: return read_value(r, p.tick);
//             default: return read_value(r, p.bpm);
//             }
//         });
//     }
//
//     template <class Writer>
//     void write_value(Writer& w, const TempoPoint& p) {
//         w.begin_record("TempoPoint");
//         w.field("tick"); write_value(w, p.tick);
//         w.field("bpm"); write_value(w, p.bpm);
//         w.end_record();
//     }
//
// Then, for whole documents:
//
//     auto p = base::from_object_notation<TempoPoint>(text);       // or ObjectNotationError
//     auto q = base::from_json_text<TempoPoint>(json_text);        // or JsonError (with position)
//     auto r = base::from_json_value<TempoPoint>(json_value);      // or JsonError (no position)
//     auto s = base::to_object_notation(p, {.layout = true, .depth_limit = 5});
//     std::string t = base::to_json(p);                             // compact JSON
//
// The field values start as the record's defaults: pass a value holding them
// as the `initial` argument when T{} does not. Scalars, std::string,
// JsonValue, JsonText, std::optional, std::vector, std::map<std::string, T> and
// std::array (a fixed group) are handled here; read_value/write_value are
// found by argument-dependent lookup, so records nest in each other freely.
// Single-value records and enumerations use read_newtype / read_unit_variant
// and the writer's begin_newtype / write_variant.
//
// Compile cost: a record's pair is compiled once per library, not in every
// file that reads or writes it. The library instantiates the pairs of its
// records for the three readers and two writers in one file
// (record_instances.cpp) and the record's header declares them after their
// definitions:
//
//     extern template base::JsonTextReader::Status read_value(base::JsonTextReader&, TempoPoint&);
//     extern template void write_value(base::JsonWriter&, const TempoPoint&);
//     ...
#pragma once

#include "base/json_reader.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "base/object_notation_reader.h"
#include "base/object_notation_writer.h"
#include "base/record_description.h"

#include <array>
#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace base {

template <class T>
concept ScalarValue =
    std::is_arithmetic_v<T> || std::is_same_v<T, std::string> || std::is_same_v<T, JsonValue>;

// ---- reading ---------------------------------------------------------------

template <class Reader, ScalarValue T> typename Reader::Status read_value(Reader& r, T& value) {
    return r.read(value);
}

template <class Reader, class T> typename Reader::Status read_value(Reader& r, std::optional<T>& value) {
    WrapCursor c;
    if (auto s = r.begin_optional(c); !s) {
        return s;
    }
    if (!c.present) {
        value.reset();
        return {};
    }
    value.emplace();
    if (auto s = read_value(r, *value); !s) {
        return s;
    }
    return r.end_optional(c);
}

template <class Reader, class T> typename Reader::Status read_value(Reader& r, std::vector<T>& value) {
    value.clear();
    SequenceCursor c;
    if (auto s = r.begin_list(c); !s) {
        return s;
    }
    while (true) {
        if (auto s = r.next_element(c); !s) {
            return s;
        }
        if (c.done) {
            return {};
        }
        T& element = value.emplace_back();
        if (auto s = read_value(r, element); !s) {
            return s;
        }
    }
}

// A map with text keys; a key given twice: the later value wins.
template <class Reader, class T>
typename Reader::Status read_value(Reader& r, std::map<std::string, T>& value) {
    value.clear();
    SequenceCursor c;
    if (auto s = r.begin_map(c); !s) {
        return s;
    }
    std::string key;
    while (true) {
        if (auto s = r.next_key(c, key); !s) {
            return s;
        }
        if (c.done) {
            return {};
        }
        T element{};
        if (auto s = read_value(r, element); !s) {
            return s;
        }
        value.insert_or_assign(key, std::move(element));
    }
}

// A fixed group of N members; the length error names "an array of length N".
template <class Reader, class T, std::size_t N>
typename Reader::Status read_value(Reader& r, std::array<T, N>& value) {
    static const std::string expectation = "an array of length " + std::to_string(N);
    SequenceCursor c;
    if (auto s = r.begin_tuple(c, N, expectation); !s) {
        return s;
    }
    while (true) {
        if (auto s = r.next_member(c); !s) {
            return s;
        }
        if (c.done) {
            return {};
        }
        if (auto s = read_value(r, value[c.index - 1]); !s) {
            return s;
        }
    }
}

// Reads a record: `read_field(index)` reads the value of the field at
// `index` of the description and returns the reader's Status.
template <class Reader, class F>
typename Reader::Status read_record(Reader& r, const RecordDescription& record, F&& read_field) {
    RecordCursor c;
    if (auto s = r.begin_record(record, c); !s) {
        return s;
    }
    while (true) {
        if (auto s = r.next_field(c); !s) {
            return s;
        }
        if (c.done) {
            return {};
        }
        if (auto s = read_field(c.field); !s) {
            return s;
        }
    }
}

// Reads a single-value record (NoteId(7) in object notation, 7 in JSON).
template <class Reader, class T>
typename Reader::Status read_newtype(Reader& r, std::string_view type_name, T& inner) {
    WrapCursor c;
    if (auto s = r.begin_newtype(type_name, c); !s) {
        return s;
    }
    if (auto s = read_value(r, inner); !s) {
        return s;
    }
    return r.end_newtype(c);
}

// Reads an enumeration without data into `value` by the variant's index:
// `values[i]` is the enumerator of `variants.names[i]`.
template <class Reader, class E, std::size_t N>
typename Reader::Status read_unit_variant(Reader& r, const VariantDescription& variants,
                                          const std::array<E, N>& values, E& value) {
    std::size_t index = 0;
    if (auto s = r.read_unit_variant(variants, index); !s) {
        return s;
    }
    value = values[index];
    return {};
}

// JSON kept as its compact text: read as a value, with that reader's checks
// (duplicate keys, depth), and kept as the text a JsonWriter writes for it.
template <class Reader> typename Reader::Status read_value(Reader& r, JsonText& value) {
    JsonValue parsed;
    if (auto s = r.read(parsed); !s) {
        return s;
    }
    value.text = to_json_text(parsed.value);
    return {};
}

// ---- writing ---------------------------------------------------------------

template <class Writer, ScalarValue T> void write_value(Writer& w, const T& value) {
    w.write(value);
}

template <class Writer> void write_value(Writer& w, const JsonText& value) {
    w.write(value);
}

template <class Writer, class T> void write_value(Writer& w, const std::optional<T>& value) {
    if (!value) {
        w.write_none();
        return;
    }
    w.begin_some();
    write_value(w, *value);
    w.end_some();
}

template <class Writer, class T> void write_value(Writer& w, const std::vector<T>& value) {
    w.begin_list();
    for (const T& element : value) {
        w.element();
        write_value(w, element);
    }
    w.end_list();
}

template <class Writer, class T> void write_value(Writer& w, const std::map<std::string, T>& value) {
    w.begin_map();
    for (const auto& [key, element] : value) {
        w.key(key);
        write_value(w, element);
    }
    w.end_map();
}

template <class Writer, class T, std::size_t N> void write_value(Writer& w, const std::array<T, N>& value) {
    w.begin_tuple();
    for (const T& element : value) {
        w.member();
        write_value(w, element);
    }
    w.end_tuple();
}

// ---- whole documents -------------------------------------------------------

template <class T>
std::expected<T, ObjectNotationError> from_object_notation(std::string_view text, T initial = T{},
                                                           unsigned extensions = 0) {
    ObjectNotationReader r(text, extensions);
    if (auto s = r.read_attributes(); !s) {
        return std::unexpected(s.error());
    }
    if (auto s = read_value(r, initial); !s) {
        return std::unexpected(s.error());
    }
    if (auto s = r.finish(); !s) {
        return std::unexpected(s.error());
    }
    return initial;
}

template <class T> std::expected<T, JsonError> from_json_text(std::string_view text, T initial = T{}) {
    JsonTextReader r(text);
    if (auto s = read_value(r, initial); !s) {
        return std::unexpected(s.error());
    }
    if (auto s = r.finish(); !s) {
        return std::unexpected(s.error());
    }
    return initial;
}

template <class T> std::expected<T, JsonError> from_json_value(const nlohmann::json& value, T initial = T{}) {
    JsonValueReader r(value);
    if (auto s = read_value(r, initial); !s) {
        return std::unexpected(s.error());
    }
    return initial;
}

template <class T>
std::expected<std::string, ObjectNotationWriteError> to_object_notation(const T& value,
                                                                        ObjectNotationSettings settings) {
    ObjectNotationWriter w(settings);
    write_value(w, value);
    return w.finish();
}

template <class T> std::string to_json(const T& value) {
    JsonWriter w;
    write_value(w, value);
    return w.finish();
}

} // namespace base
