/*
 * Writes plain script data as JSON text in C++, in the manner of JSON.stringify, and gives up on
 * values whose conversion could run script code. The installed global function calls
 * plain_json_text, which makes one PlainWriter for the call; the writer walks the value depth
 * first and appends to a single string. The first value that is not plain ends the walk, and the
 * script gets undefined as the sign to write the reply itself. If the context carries a ReplySlot,
 * the text is moved there and the script gets an empty string, which
 * PersistentPluginContext::invoke exchanges for the text.
 */
#include "editor/plugins/plain_json.h"

#include "editor/plugins/native_binding.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>

namespace editor::plugins {

namespace {

// Bounds the recursion and with it the native stack. It also ends the walk of an object that
// contains itself. The outermost value has depth 0, so an object at depth 255 is still written and
// one at depth 256 is refused.
constexpr int kMaxDepth = 256;
// In bytes of output, 64 MiB. It is compared after text has been appended, so the string can
// briefly grow past it before the walk is given up.
constexpr std::size_t kMaxText = std::size_t{64} << 20;
// Members that write nothing add no text, so the text's bound does not bound
// the time spent on them; past this many the script's own way takes over,
// under the call's time limit.
constexpr std::size_t kMaxOmitted = std::size_t{1} << 20;

// What a value came to: text written, nothing (JSON leaves it out), or not
// plain data.
enum class Written { Text, Nothing, NotPlain };

// How a value is written: as it stands, or in the wire form of the kernel's
// timing fields (a document, or a span or edit inside one).
enum class Form { Plain, Document, Span, Edit };

// The names the wire form looks up on a document, a span or an edit; while
// Object.prototype holds none of them, a lookup finds own properties only.
constexpr std::array<std::string_view, 13> kWireNames{
    "start",  "start100ns", "end",    "end100ns",    "boundaryOffset", "boundaryOffset100ns",
    "phones", "rows",       "labels", "timingEdits", "phonePlan",      "engineScore",
    "value"};
// The enumerators index both kWireNames and wire_atoms_, so their order must match the table of
// names: kEnd is 2, and kWireNames[2] is "end". It is an unscoped enum so that they serve as
// indexes without a cast.
enum WireName : std::size_t {
    kStart,
    kStart100ns,
    kEnd,
    kEnd100ns,
    kBoundaryOffset,
    kBoundaryOffset100ns,
    kPhones,
    kRows,
    kLabels,
    kTimingEdits,
    kPhonePlan,
    kEngineScore,
    kValue,
};
// A timing field's two names: the one the wire form drops, the one it keeps.
struct TimeField {
    WireName dropped;
    WireName kept;
};
constexpr std::array<TimeField, 2> kSpanFields{{{kStart, kStart100ns}, {kEnd, kEnd100ns}}};
constexpr std::array<TimeField, 1> kEditFields{{{kBoundaryOffset, kBoundaryOffset100ns}}};

// The quoting of JSON.stringify over the UTF-8 form of a script string:
// '"', '\\' and the five short escapes, other code points below 0x20 and
// unpaired surrogates (three bytes from 0xED 0xA0) as "\u" and four
// lower-case hexadecimal digits, everything else as it stands.
void append_quoted(std::string& out, std::string_view utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto escape = [&](unsigned code) {
        out += "\\u";
        out += kHex[(code >> 12) & 0xf];
        out += kHex[(code >> 8) & 0xf];
        out += kHex[(code >> 4) & 0xf];
        out += kHex[code & 0xf];
    };
    out += '"';
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // A run of bytes that stand as they are, appended at once.
        const std::size_t run = i;
        // 0xed ends a run because it leads the code points from U+D000 to U+DFFF, and only the
        // byte after it tells an ordinary character from a surrogate.
        while (i < utf8.size()) {
            const auto c = static_cast<unsigned char>(utf8[i]);
            if (c < 0x20 || c == '"' || c == '\\' || c == 0xed) {
                break;
            }
            ++i;
        }
        out.append(utf8.data() + run, i - run);
        if (i == utf8.size()) {
            break;
        }
        const auto byte = static_cast<unsigned char>(utf8[i]);
        switch (byte) {
        case '"':
            out += "\\\"";
            // Inside the switch, `continue` goes on with the outer loop, whose ++i steps over the
            // byte just escaped; the next run starts behind it.
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\b':
            out += "\\b";
            continue;
        case '\f':
            out += "\\f";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        default:
            break;
        }
        if (byte < 0x20) {
            escape(byte);
        } else if (byte == 0xed && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0xa0) {
            escape(0xd000u | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3fu) << 6) |
                   (static_cast<unsigned char>(utf8[i + 2]) & 0x3fu));
            i += 2;
        } else {
            // An ordinary character led by 0xed: only its first byte is appended here, and its
            // other two go out with the next run.
            out += static_cast<char>(byte);
        }
    }
    out += '"';
}

// Serves a single call of write: that call moves the text out and fills the wire atoms, which the
// destructor frees once. After a failure the partial text stays in out_ and is discarded with the
// writer.
class PlainWriter {
public:
    // The two prototypes are read from a fresh object and a fresh array, not from the globals
    // `Object` and `Array`, which a script can replace. If this fails, write finds something other
    // than an object and gives up.
    explicit PlainWriter(JSContext* ctx)
        : ctx_(ctx), object_prototype_(prototype_of(JS_NewObject(ctx))),
          array_prototype_(prototype_of(JS_NewArray(ctx))), to_json_(JS_NewAtom(ctx, "toJSON")) {}
    ~PlainWriter() {
        JS_FreeAtom(ctx_, to_json_);
        // Slots that were not filled hold JS_ATOM_NULL, which JS_FreeAtom ignores.
        for (const JSAtom atom : wire_atoms_) {
            JS_FreeAtom(ctx_, atom);
        }
        for (const auto& [atom, text] : keys_) {
            JS_FreeAtom(ctx_, atom);
        }
    }
    PlainWriter(const PlainWriter&) = delete;
    PlainWriter& operator=(const PlainWriter&) = delete;

    std::optional<std::string> write(JSValueConst value, bool wire) {
        // A toJSON on Object.prototype or Array.prototype would be inherited by the plain objects
        // and arrays below, and JSON.stringify would call it. Testing the two prototypes once
        // spares a lookup along the chain for each value.
        if (to_json_ == JS_ATOM_NULL || !JS_IsObject(object_prototype_.get()) ||
            !JS_IsObject(array_prototype_.get()) || holds(object_prototype_.get(), to_json_) ||
            holds(array_prototype_.get(), to_json_)) {
            return std::nullopt;
        }
        if (wire) {
            for (std::size_t n = 0; n < kWireNames.size(); ++n) {
                wire_atoms_[n] = JS_NewAtomLen(ctx_, kWireNames[n].data(), kWireNames[n].size());
                if (wire_atoms_[n] == JS_ATOM_NULL) {
                    JS_FreeValue(ctx_, JS_GetException(ctx_));
                    return std::nullopt;
                }
                // An inherited timing name would be seen by a script's ordinary property read but
                // not by the own-property reads here, so the two ways could give different
                // replies.
                if (holds(object_prototype_.get(), wire_atoms_[n])) {
                    return std::nullopt;
                }
            }
        }
        // A top-level undefined or symbol comes back as Nothing and also ends here, since there is
        // no text to return.
        if (value_text(value, 0, wire ? Form::Document : Form::Plain) != Written::Text) {
            return std::nullopt;
        }
        return std::move(out_);
    }

private:
    // Takes over `object`, which is freed on return; only its prototype is kept.
    JsValue prototype_of(JSValue object) {
        JsValue held(ctx_, object);
        if (held.is_exception()) {
            JS_FreeValue(ctx_, JS_GetException(ctx_));
            return {};
        }
        return JsValue(ctx_, JS_GetPrototype(ctx_, held.get()));
    }

    // 1 for an array, 0 for any other value, -1 (the exception dropped) for
    // a revoked proxy.
    int is_array(JSValueConst value) {
        if (!JS_IsObject(value)) {
            return 0;
        }
        const int array = JS_IsArray(ctx_, value);
        if (array < 0) {
            JS_FreeValue(ctx_, JS_GetException(ctx_));
        }
        return array;
    }

    // Whether `object` has an own property `atom` (never a proxy here).
    bool holds(JSValueConst object, JSAtom atom) {
        // Without a descriptor QuickJS reports only whether the property exists, so there are no
        // values to free.
        const int found = JS_GetOwnProperty(ctx_, nullptr, object, atom);
        if (found < 0) {
            JS_FreeValue(ctx_, JS_GetException(ctx_));
            // A failed lookup counts as a property found, which makes write give up instead of
            // going on without an answer.
            return true;
        }
        return found != 0;
    }

    // A value in its form. Spans and edits must be objects; a document that
    // is none, or an array, is written as it stands.
    Written value_text(JSValueConst value, int depth, Form form = Form::Plain) {
        if (form != Form::Plain) {
            const int array = is_array(value);
            if (array < 0) {
                return Written::NotPlain;
            }
            if (!JS_IsObject(value) || array != 0) {
                // An element of a span or edit list that is a number, a string or an array has no
                // timing fields to pick, so the whole value is left to the script.
                if (form != Form::Document) {
                    return Written::NotPlain;
                }
                form = Form::Plain;
            }
        }
        // Where QuickJS packs doubles into the tag bits, the plain tag of a double varies; the
        // normalised tag brings them all to JS_TAG_FLOAT64.
        switch (JS_VALUE_GET_NORM_TAG(value)) {
        case JS_TAG_STRING:
            return string_text(value);
        case JS_TAG_INT: {
            std::array<char, 16> digits{};
            const auto end =
                std::to_chars(digits.data(), digits.data() + digits.size(), JS_VALUE_GET_INT(value));
            out_.append(digits.data(), end.ptr);
            return Written::Text;
        }
        case JS_TAG_FLOAT64:
            return number_text(value);
        case JS_TAG_BOOL:
            out_ += JS_VALUE_GET_BOOL(value) ? "true" : "false";
            return Written::Text;
        case JS_TAG_NULL:
            out_ += "null";
            return Written::Text;
        // The caller decides what Nothing means: an object drops the member, an array writes null
        // in its place.
        case JS_TAG_UNDEFINED:
        case JS_TAG_SYMBOL:
            return Written::Nothing;
        case JS_TAG_OBJECT:
            return object_text(value, depth, form);
        // BigInt ends up here, for which JSON.stringify throws; the script's own way then raises
        // that error.
        default:
            return Written::NotPlain;
        }
    }

    Written string_text(JSValueConst value) {
        std::size_t length = 0;
        const char* utf8 = JS_ToCStringLen(ctx_, &length, value);
        if (utf8 == nullptr) {
            JS_FreeValue(ctx_, JS_GetException(ctx_));
            return Written::NotPlain;
        }
        append_quoted(out_, {utf8, length});
        JS_FreeCString(ctx_, utf8);
        // A string that is the whole value has no array or object around it to check the bound, so
        // it is checked here as well.
        return out_.size() <= kMaxText ? Written::Text : Written::NotPlain;
    }

    // Whole numbers below 2^53 are their digits ("0" for -0); the others as
    // the interpreter writes numbers, non-finite ones as null.
    Written number_text(JSValueConst value) {
        const double number = JS_VALUE_GET_FLOAT64(value);
        if (!std::isfinite(number)) {
            out_ += "null";
            return Written::Text;
        }
        // Below 2^53 the cast to a 64-bit integer is exact and plain digits match the script's own
        // form: -3.0 becomes "-3". Larger whole numbers may need an exponent, so 1e21 goes to the
        // interpreter and becomes "1e+21".
        if (std::trunc(number) == number && std::fabs(number) < 9007199254740992.0) {
            std::array<char, 24> digits{};
            const auto end = std::to_chars(digits.data(), digits.data() + digits.size(),
                                           static_cast<std::int64_t>(number));
            out_.append(digits.data(), end.ptr);
            return Written::Text;
        }
        std::size_t length = 0;
        const char* text = JS_ToCStringLen(ctx_, &length, value);
        if (text == nullptr) {
            JS_FreeValue(ctx_, JS_GetException(ctx_));
            return Written::NotPlain;
        }
        out_.append(text, length);
        JS_FreeCString(ctx_, text);
        return Written::Text;
    }

    Written object_text(JSValueConst value, int depth, Form form) {
        // The proxy test comes before JS_GetPrototype because reading a proxy's prototype can run
        // its trap, which is script code. A function is refused outright although JSON would leave
        // it out, so one function inside the data sends the whole value back to the script.
        if (depth >= kMaxDepth || JS_IsProxy(value) || JS_IsFunction(ctx_, value) ||
            JS_GetTypedArrayKind(value) != JS_TYPED_ARRAY_NONE || JS_IsArrayBufferObject(value)) {
            return Written::NotPlain;
        }
        const JsValue prototype(ctx_, JS_GetPrototype(ctx_, value));
        const int array = is_array(value);
        if (array < 0) {
            return Written::NotPlain;
        }
        // Objects made with a null prototype are refused here.
        if (!JS_IsObject(prototype.get())) {
            return Written::NotPlain;
        }
        if (array != 0) {
            return JS_VALUE_GET_PTR(prototype.get()) == JS_VALUE_GET_PTR(array_prototype_.get())
                       ? array_text(value, depth)
                       : Written::NotPlain;
        }
        // Comparing pointers accepts only objects directly under this context's Object.prototype.
        // Class instances, dates and maps have a prototype of their own, which may bring a toJSON,
        // and are left to the script.
        return JS_VALUE_GET_PTR(prototype.get()) == JS_VALUE_GET_PTR(object_prototype_.get())
                   ? members_text(value, depth, form)
                   : Written::NotPlain;
    }

    // An own data property's value; none for an accessor or a missing one.
    std::optional<JsValue> own_value(JSValueConst object, JSAtom atom) {
        // Reading the descriptor instead of the property keeps a getter from running. QuickJS
        // fills the descriptor only when the property is found, so it is not touched before both
        // tests below.
        JSPropertyDescriptor descriptor;
        const int found = JS_GetOwnProperty(ctx_, &descriptor, object, atom);
        if (found < 0) {
            JS_FreeValue(ctx_, JS_GetException(ctx_));
            return std::nullopt;
        }
        if (found == 0) {
            return std::nullopt;
        }
        // The descriptor owns three references. All are wrapped before the accessor test, so the
        // getter and setter are freed on either way out.
        JsValue value(ctx_, descriptor.value);
        JsValue getter(ctx_, descriptor.getter);
        JsValue setter(ctx_, descriptor.setter);
        if ((descriptor.flags & JS_PROP_GETSET) != 0) {
            return std::nullopt;
        }
        return value;
    }

    Written array_text(JSValueConst array, int depth, Form elements = Form::Plain) {
        // The length of an array is an own data property, so this read runs no script code.
        const JsValue length_value(ctx_, JS_GetPropertyStr(ctx_, array, "length"));
        std::uint32_t length = 0;
        if (JS_ToUint32(ctx_, &length, length_value.get()) < 0) {
            JS_FreeValue(ctx_, JS_GetException(ctx_));
            return Written::NotPlain;
        }
        out_ += '[';
        for (std::uint32_t i = 0; i < length; ++i) {
            if (i > 0) {
                out_ += ',';
            }
            const JSAtom atom = JS_NewAtomUInt32(ctx_, i);
            std::optional<JsValue> element = own_value(array, atom);
            JS_FreeAtom(ctx_, atom);
            if (!element) {
                return Written::NotPlain; // a hole or an accessor
            }
            const Written written = value_text(element->get(), depth + 1, elements);
            if (written == Written::NotPlain) {
                return written;
            }
            // JSON keeps the positions of an array: [1, undefined, 2] becomes [1,null,2].
            if (written == Written::Nothing) {
                out_ += "null";
            }
            // An element adds at least one character, so this bound also limits the time spent on
            // a very long array.
            if (out_.size() > kMaxText) {
                return Written::NotPlain;
            }
        }
        out_ += ']';
        return Written::Text;
    }

    // A timing field of a span or edit as the kernel picks it: the kept
    // name's value, else the dropped name's; present, finite and, when both
    // are given, equal. Also whether the kept name is written in place.
    struct PickedTime {
        JsValue value;
        // True when the kept name is an enumerable property, so that members_text meets it while
        // going through the names; otherwise it is added after them.
        bool kept_in_place = false;
    };
    std::optional<PickedTime> pick_time(JSValueConst object, const TimeField& field) {
        const auto read = [&](WireName name, bool* enumerable) -> std::optional<JsValue> {
            JSPropertyDescriptor descriptor;
            const int found = JS_GetOwnProperty(ctx_, &descriptor, object, wire_atoms_[name]);
            if (found < 0) {
                JS_FreeValue(ctx_, JS_GetException(ctx_));
                return std::nullopt;
            }
            // A missing name reads as undefined, the same as a name that holds undefined. Only an
            // accessor or a failed lookup gives no value and ends the pick.
            if (found == 0) {
                return JsValue(ctx_, JS_UNDEFINED);
            }
            JsValue value(ctx_, descriptor.value);
            JsValue getter(ctx_, descriptor.getter);
            JsValue setter(ctx_, descriptor.setter);
            if ((descriptor.flags & JS_PROP_GETSET) != 0) {
                return std::nullopt;
            }
            if (enumerable != nullptr) {
                *enumerable = (descriptor.flags & JS_PROP_ENUMERABLE) != 0;
            }
            return value;
        };
        const auto finite = [](JSValueConst v) {
            return JS_VALUE_GET_TAG(v) == JS_TAG_INT ||
                   (JS_VALUE_GET_NORM_TAG(v) == JS_TAG_FLOAT64 && std::isfinite(JS_VALUE_GET_FLOAT64(v)));
        };
        const auto number = [](JSValueConst v) {
            return JS_VALUE_GET_TAG(v) == JS_TAG_INT ? static_cast<double>(JS_VALUE_GET_INT(v))
                                                     : JS_VALUE_GET_FLOAT64(v);
        };
        bool kept_enumerable = false;
        std::optional<JsValue> dropped = read(field.dropped, nullptr);
        std::optional<JsValue> kept = read(field.kept, &kept_enumerable);
        if (!dropped || !kept) {
            return std::nullopt;
        }
        const bool has_dropped = !JS_IsUndefined(dropped->get());
        const bool has_kept = !JS_IsUndefined(kept->get());
        // With start 5 and start100ns 5 the pick succeeds; with 5 and 6, with neither, or with a
        // string or NaN in one of them it fails.
        if ((!has_dropped && !has_kept) || (has_dropped && !finite(dropped->get())) ||
            (has_kept && !finite(kept->get())) ||
            (has_dropped && has_kept && number(dropped->get()) != number(kept->get()))) {
            return std::nullopt; // the kernel's own way reports it
        }
        // When both names are given their values compare equal, so either one yields the same
        // digits; even 0 and -0 are both written as "0".
        return PickedTime{has_dropped ? std::move(*dropped) : std::move(*kept), kept_enumerable};
    }

    // QuickJS keeps one atom for equal names, so comparing atoms is enough and no text is read.
    bool is_name(JSAtom atom, WireName name) const { return atom == wire_atoms_[name]; }

    Written members_text(JSValueConst object, int depth, Form form) {
        // Stays empty for plain objects and documents, so the loops over the fields below do
        // nothing for them.
        std::span<const TimeField> fields;
        if (form == Form::Span) {
            fields = kSpanFields;
        } else if (form == Form::Edit) {
            fields = kEditFields;
        }
        std::array<std::optional<PickedTime>, 2> times;
        // The times are picked before any member is written, because the kept name may be listed
        // before the dropped one whose value it needs.
        for (std::size_t f = 0; f < fields.size(); ++f) {
            times[f] = pick_time(object, fields[f]);
            if (!times[f]) {
                return Written::NotPlain;
            }
        }

        JSPropertyEnum* names = nullptr;
        std::uint32_t count = 0;
        // Symbol keys and non-enumerable properties are left out, as JSON does, and the names come
        // in the object's own property order.
        if (JS_GetOwnPropertyNames(ctx_, &names, &count, object, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0) {
            JS_FreeValue(ctx_, JS_GetException(ctx_));
            return Written::NotPlain;
        }
        // Frees the names and their array on the many early returns below. Atoms that must outlive
        // this need a reference of their own, as append_key takes one.
        struct Release {
            JSContext* ctx;
            JSPropertyEnum* names;
            std::uint32_t count;
            ~Release() {
                for (std::uint32_t i = 0; i < count; ++i) {
                    JS_FreeAtom(ctx, names[i].atom);
                }
                js_free(ctx, names);
            }
        } release{ctx_, names, count};

        out_ += '{';
        bool first = true;
        // One member: its key, then its value in its form; the text it made
        // is taken back when JSON leaves it out.
        const auto member_text = [&](JSAtom atom, JSValueConst value, Form member_form, bool elements) {
            const std::size_t before = out_.size();
            if (!first) {
                out_ += ',';
            }
            if (!append_key(atom)) {
                return Written::NotPlain;
            }
            const Written written = elements ? array_text(value, depth + 1, member_form)
                                             : value_text(value, depth + 1, member_form);
            if (written == Written::NotPlain) {
                return written;
            }
            // Cutting back to the earlier length removes the comma and the key together. For {a:
            // 1, b: undefined} the text is 6 bytes long after the first member, grows to 11 with
            // the comma and the key of b, and returns to 6.
            if (written == Written::Nothing) {
                out_.resize(before);
                return ++omitted_ > kMaxOmitted ? Written::NotPlain : Written::Nothing;
            }
            // Cleared only once a member stands, so when the first members are left out the next
            // one still gets no comma.
            first = false;
            return out_.size() > kMaxText ? Written::NotPlain : Written::Text;
        };
        for (std::uint32_t i = 0; i < count; ++i) {
            const JSAtom atom = names[i].atom;
            // A listed toJSON could be a function that JSON.stringify would call, so the object is
            // refused whatever the member holds.
            if (atom == to_json_) {
                return Written::NotPlain;
            }
            std::optional<JsValue> member = own_value(object, atom);
            if (!member) {
                return Written::NotPlain;
            }
            Form member_form = Form::Plain;
            bool elements = false;
            bool skip = false;
            for (std::size_t f = 0; f < fields.size(); ++f) {
                // The dropped name writes nothing itself; its value has already gone into the
                // picked time. The kept name is written where it stands, but with the picked
                // value, which matters when it holds undefined and the dropped name has the
                // number.
                if (is_name(atom, fields[f].dropped)) {
                    skip = true;
                } else if (is_name(atom, fields[f].kept)) {
                    *member = JsValue(ctx_, JS_DupValue(ctx_, times[f]->value.get()));
                }
            }
            // The wire form of these lists applies only to direct members of a document, and only
            // when they hold arrays; anything else under the same names is written as it stands.
            if (form == Form::Document && is_array(member->get()) > 0) {
                if (is_name(atom, kPhones) || is_name(atom, kRows) || is_name(atom, kLabels)) {
                    member_form = Form::Span;
                    elements = true;
                } else if (is_name(atom, kTimingEdits)) {
                    member_form = Form::Edit;
                    elements = true;
                }
            }
            // These members are documents in turn, so timing lists inside them are converted too:
            // {value: {phones: [{start: 1, end: 2}]}} becomes
            // {"value":{"phones":[{"start100ns":1,"end100ns":2}]}}.
            if (form == Form::Document &&
                (is_name(atom, kPhonePlan) || is_name(atom, kEngineScore) || is_name(atom, kValue))) {
                member_form = Form::Document;
            }
            if (skip) {
                continue;
            }
            if (member_text(atom, member->get(), member_form, elements) == Written::NotPlain) {
                return Written::NotPlain;
            }
        }
        // A kept name the object did not list is added after its members.
        for (std::size_t f = 0; f < fields.size(); ++f) {
            // A kept name that exists but is not enumerable was not listed above either, so it is
            // also added here.
            if (times[f]->kept_in_place) {
                continue;
            }
            if (member_text(wire_atoms_[fields[f].kept], times[f]->value.get(), Form::Plain, false) ==
                Written::NotPlain) {
                return Written::NotPlain;
            }
        }
        out_ += '}';
        return Written::Text;
    }

    // The quoted key and its colon; each name is quoted once a call.
    bool append_key(JSAtom atom) {
        auto found = keys_.find(atom);
        if (found == keys_.end()) {
            const JsValue name(ctx_, JS_AtomToString(ctx_, atom));
            std::size_t length = 0;
            const char* utf8 = name.is_exception() ? nullptr : JS_ToCStringLen(ctx_, &length, name.get());
            if (utf8 == nullptr) {
                JS_FreeValue(ctx_, JS_GetException(ctx_));
                return false;
            }
            std::string quoted;
            append_quoted(quoted, {utf8, length});
            JS_FreeCString(ctx_, utf8);
            quoted += ':';
            // The cache needs its own reference to the atom. Otherwise QuickJS could free the atom
            // with the object's names and give its number to another name, and the cache would
            // then write the wrong key.
            found = keys_.emplace(JS_DupAtom(ctx_, atom), std::move(quoted)).first;
        }
        out_ += found->second;
        return true;
    }

    // Must stay the first member: the initialisers of the two prototypes and of to_json_ use it,
    // and members are initialised in the order of declaration.
    JSContext* ctx_;
    JsValue object_prototype_;
    JsValue array_prototype_;
    JSAtom to_json_;
    std::array<JSAtom, kWireNames.size()> wire_atoms_{}; // JS_ATOM_NULL unless wire
    std::unordered_map<JSAtom, std::string> keys_;
    std::string out_;
    // Counts over the whole call and not per object, so many small objects with omitted members
    // reach the bound together.
    std::size_t omitted_ = 0;
};

// Returns undefined when there is no argument or the value is not plain, an empty string when the
// text went to the slot, and the text itself otherwise. The optional second argument asks for the
// wire form.
JSValue plain_json_function(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValue*) {
    if (argc < 1) {
        return JS_UNDEFINED;
    }
    std::optional<std::string> text = plain_json_text(ctx, argv[0], argc > 1 && JS_ToBool(ctx, argv[1]) > 0);
    if (!text) {
        return JS_UNDEFINED;
    }
    // PersistentPluginContext::invoke sets the slot for the length of one request. A second call
    // within the same request replaces the text of the first.
    if (auto* slot = static_cast<ReplySlot*>(JS_GetContextOpaque(ctx))) {
        slot->text = std::move(*text);
        return JS_NewStringLen(ctx, "", 0);
    }
    JSValue string = JS_NewStringLen(ctx, text->data(), text->size());
    if (JS_IsException(string)) {
        // The kernel's own way meets the same limit and reports it.
        JS_FreeValue(ctx, JS_GetException(ctx));
        return JS_UNDEFINED;
    }
    return string;
}

} // namespace

// The writer, its key cache and its atoms live for this one call, so nothing is carried over if
// the script changes its prototypes between calls.
std::optional<std::string> plain_json_text(JSContext* ctx, JSValueConst value, bool wire) {
    return PlainWriter(ctx).write(value, wire);
}

// Has to run before the script that uses the function. The global is an ordinary property,
// writable and configurable, so scripts can replace or delete it.
std::expected<void, ScriptError> install_plain_json(JSContext* ctx) {
    auto function = new_native_function(ctx, "__velmoraPlainJson", 1, plain_json_function);
    if (!function) {
        return std::unexpected(std::move(function.error()));
    }
    JsValue global(ctx, JS_GetGlobalObject(ctx));
    return define_data_property(ctx, global.get(), "__velmoraPlainJson", std::move(*function));
}

} // namespace editor::plugins
