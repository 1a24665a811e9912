// The frozen `file` global over shared, immutable bytes, in real QuickJS
// contexts: layout, freezing, every script write path refused, and one copy
// of the bytes shared by contexts on two threads.
#include "editor/plugins/guest_files.h"
#include "editor/plugins/tests/script_context.h"
#include "editor/plugins/tests/shared_bytes.h"
#include "test_support/oracles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace editor::plugins {
namespace {

using testing::ScriptContext;

using testing::bytes;

// Installs host bytes as the global file in QuickJS contexts and lets scripts read them and try to
// change them. Evaluation gives back a string, either the script's result or a text starting with
// "throws", so most checks compare strings. This helper returns the address behind an ArrayBuffer,
// which the tests compare with the host's own pointer to show that nothing was copied. It frees
// its value before returning, so the address is good only as long as something else, here the
// installed file object, keeps the buffer alive. The last test runs two contexts on two threads
// and then checks that their references are gone.
const std::uint8_t* buffer_address(ScriptContext& context, const char* expression) {
    JSValue value =
        JS_Eval(context.ctx(), expression, std::strlen(expression), "<test>", JS_EVAL_TYPE_GLOBAL);
    std::size_t size = 0;
    const std::uint8_t* data = JS_GetArrayBuffer(context.ctx(), &size, value);
    JS_FreeValue(context.ctx(), value);
    return data;
}

TEST(GuestFiles, FrozenObjectsOfImmutableBuffersInInputOrder) {
    // File names come out in the map's order, where an underscore sorts before a lowercase letter.
    // The name __proto__ has to become an own property; a plain assignment in script would set the
    // prototype instead, and the key would be missing from the list.
    const GuestFileMap one = {{"a.bin", bytes("\x01\x02\x03\x04\x05\x06\x07\x08")},
                              {"dict/words.txt", bytes("hello")},
                              {"__proto__", bytes("odd name")}};
    const GuestFileMap none;
    // Packages keep the order given here, lang.one before hook.two, which is not alphabetical. The
    // entries point to the maps, so the maps have to live through the install call.
    const GuestPackage packages[] = {{"lang.one", &one}, {"hook.two", &none}};
    ScriptContext context;
    ASSERT_TRUE(install_guest_files(context.ctx(), packages).has_value());
    EXPECT_EQ(context.eval("Object.keys(file).join()"), "lang.one,hook.two");
    EXPECT_EQ(context.eval("Object.keys(file['lang.one']).join()"), "__proto__,a.bin,dict/words.txt");
    EXPECT_EQ(context.eval("file['lang.one']['__proto__'] instanceof ArrayBuffer"), "true");
    EXPECT_EQ(context.eval("new TextDecoder().decode(file['lang.one']['dict/words.txt'])"), "hello");
    EXPECT_EQ(context.eval("Array.from(new Uint8Array(file['lang.one']['a.bin'], 6)).join()"), "7,8");
    // Eight bytes make two floats of four bytes.
    EXPECT_EQ(context.eval("new Float32Array(file['lang.one']['a.bin']).length"), "2");
    EXPECT_EQ(context.eval("Object.keys(file['hook.two']).length"), "0");
    EXPECT_EQ(context.eval("[file, file['lang.one'], file['hook.two']].every(Object.isFrozen)"), "true");
    // The value is split off so that just the three flags are compared. Together they mean that a
    // script can see the global but neither replace nor redefine it.
    EXPECT_EQ(context.eval("var {value, ...rest} = Object.getOwnPropertyDescriptor(globalThis, 'file'); "
                           "JSON.stringify(rest)"),
              R"({"writable":false,"enumerable":true,"configurable":false})");
    // The writes must throw and not just have no effect. In sloppy mode JavaScript would silently
    // ignore most of them.
    for (const char* write : {"file = {}", "globalThis.file = {}", "file.x = 1", "delete file['lang.one']",
                              "file['lang.one']['a.bin'] = null", "file['hook.two'].added = 1",
                              "Object.defineProperty(globalThis, 'file', {value: 1})"}) {
        // A write that goes through makes the script return 'changed', which fails the test for
        // the prefix.
        EXPECT_EQ(context.eval(std::string(write) + "; 'changed'").rfind("throws TypeError", 0), 0u) << write;
    }
    EXPECT_EQ(context.eval("Object.keys(file).join()"), "lang.one,hook.two");

    // No copy: the script's buffer is the host's memory.
    EXPECT_EQ(buffer_address(context, "file['lang.one']['a.bin']"),
              reinterpret_cast<const std::uint8_t*>(one.at("a.bin")->data()));
}

// The packages are not merged: x from the first is gone, and the id appears once.
TEST(GuestFiles, LaterPackageOfTheSameIdReplacesTheEarlier) {
    const GuestFileMap first = {{"x", bytes("1")}};
    const GuestFileMap second = {{"y", bytes("2")}};
    const GuestPackage packages[] = {{"same", &first}, {"same", &second}};
    ScriptContext context;
    ASSERT_TRUE(install_guest_files(context.ctx(), packages).has_value());
    EXPECT_EQ(context.eval("Object.keys(file).join() + ':' + Object.keys(file.same).join()"), "same:y");
}

TEST(GuestFiles, EveryScriptWritePathLeavesTheSharedBytesUnchanged) {
    const std::string original("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    const SharedBytes shared = bytes(original);
    const std::string digest = test_support::b3sum(*shared);
    ScriptContext context;
    ASSERT_TRUE(install_guest_files(context.ctx(), "p", GuestFileMap{{"bin", shared}}).has_value());
    // own reads buf at the time of the call, so assigning another buffer to buf redirects every
    // script below without changing its text.
    context.eval("var buf = file.p.bin; var own = () => new Uint8Array(buf);");

    // The tslib functions and encodeInto refuse while converting their arguments, which gives one
    // fixed message. For writes refused by the engine itself any TypeError is accepted.
    const std::string refused =
        "throws TypeError: Error converting from js 'TypedArray' into type 'mutable ArrayBuffer'";
    struct Case {
        const char* script;
        std::string expected; // empty: any TypeError
    };
    // Some cases reach the bytes by a detour. The species cases make slice ask a forged
    // constructor for its result, which hands back the shared buffer, so the copy would land
    // there. from and of do the same through their this value. In compareExchange, 0x04030201 is
    // the little-endian reading of bytes 1, 2, 3, 4, so the comparison succeeds and a write is
    // really attempted.
    const std::vector<Case> cases = {
        {"own()[0] = 9", ""},
        {"own().subarray(2)[0] = 9", ""},
        {"new Float32Array(buf)[1] = 1.5", ""},
        {"new Int8Array(buf, 4)[0] = -1", ""},
        {"new BigInt64Array(buf)[0] = 9n", ""},
        {"new DataView(buf).setUint8(0, 9)", ""},
        {"new DataView(buf, 2).setFloat32(0, 1)", ""},
        {"own().set([9, 9])", ""},
        {"own().set(new Uint8Array([9]), 7)", ""},
        {"own().fill(9)", ""},
        {"own().copyWithin(0, 4)", ""},
        {"own().reverse()", ""},
        {"own().sort((a, b) => b - a)", ""},
        {"Atomics.store(new Int32Array(buf), 0, 9)", ""},
        {"Atomics.add(new Int32Array(buf), 1, 1)", ""},
        {"Atomics.exchange(new Int32Array(buf), 0, 1)", ""},
        {"Atomics.compareExchange(new Int32Array(buf), 0, 0x04030201, 9)", ""},
        {"Object.defineProperty(own(), 0, {value: 9})", ""},
        {"Object.assign(own(), [9])", ""},
        {"Array.prototype.fill.call(own(), 9)", ""},
        {"Array.prototype.reverse.call(own())", ""},
        {"Array.prototype.copyWithin.call(own(), 0, 1)", ""},
        {"Uint8Array.from.call(function () { return own(); }, [9])", ""},
        {"Uint8Array.of.call(function () { return own(); }, 9)", ""},
        {"var m = new Uint8Array(8); m.constructor = {[Symbol.species]: function () { return own(); }}; "
         "m.slice(0)",
         ""},
        {"var b = new ArrayBuffer(8); b.constructor = {[Symbol.species]: function () { return buf; }}; "
         "b.slice(0)",
         ""},
        {"tslib.scaleInPlace(new Float32Array(buf), 2)", refused},
        {"tslib.copyInto(new Float32Array([1, 2]), new Float32Array(buf))", refused},
        {"tslib.abs(new Float32Array([1, 2]), new Float32Array(buf))", refused},
        {"tslib.axpyInPlace(1, new Float32Array([1, 1]), new Float32Array(buf))", refused},
        {"tslib.addInPlace(new Float32Array(buf), new Float32Array([1, 1]))", refused},
        {"new TextEncoder().encodeInto('zz', own())", refused},
    };
    for (const Case& c : cases) {
        // Control: on an ordinary buffer the same script writes.
        context.eval("buf = new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]).buffer;");
        // Without this control, a script that writes nothing for some other reason could not be
        // told from one that is refused. own().copyWithin(0, 4), for example, must turn the
        // ordinary bytes into 5,6,7,8,5,6,7,8.
        EXPECT_EQ(context.eval(std::string(c.script) + "; new Uint8Array(buf).join() !== '1,2,3,4,5,6,7,8'"),
                  "true")
            << c.script;
        context.eval("buf = file.p.bin;");
        const std::string result = context.eval(c.script);
        if (c.expected.empty()) {
            EXPECT_EQ(result.rfind("throws TypeError", 0), 0u) << c.script << " -> " << result;
        } else {
            EXPECT_EQ(result, c.expected) << c.script;
        }
    }
    // Refusals that do not throw.
    EXPECT_EQ(context.eval("Reflect.set(own(), 0, 9)"), "false");
    // A detached buffer would report a length of 0.
    EXPECT_EQ(context.eval("__detach(buf); buf.byteLength"), "8");
    // Reading still works, and reading from the bytes into other arrays too.
    EXPECT_EQ(context.eval("Array.from(own()).join()"), "1,2,3,4,5,6,7,8");
    // The same function refused these bytes as its output above. As input they are accepted, and
    // with no output given it returns an array of its own.
    EXPECT_EQ(context.eval("tslib.abs(new Float32Array(buf), undefined).length"), "2");
    // slice copies into a new buffer, here the last two of the eight bytes.
    EXPECT_EQ(context.eval("new Uint8Array(buf.slice(6)).join()"), "7,8");

    // Looks at the memory from the host's side, so the result does not depend on what the scripts
    // were shown.
    EXPECT_EQ(*shared, original);
    EXPECT_EQ(test_support::b3sum(*shared), digest);
}

TEST(GuestFiles, ContextsOnTwoThreadsShareOneCopyAndReleaseIt) {
    std::string data(4096, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The bytes run 0, 7, 14 and wrap at 256, so index 37 holds 259 - 256 = 3.
        data[i] = static_cast<char>(i * 7);
    }
    const SharedBytes shared = bytes(data);
    const GuestFileMap files = {{"table.bin", shared}};
    const auto* host = reinterpret_cast<const std::uint8_t*>(shared->data());
    // The checksum the scripts must read, computed on the host.
    std::int64_t checksum = 0;
    // The weight i + 1 makes the sum depend on position, so swapped bytes show up too. It begins
    // 0, 14, 56. With the modulus no step exceeds 1000002 + 255 * 4096 = 2044482, which a
    // JavaScript number holds exactly, so host and script must agree to the digit.
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The cast to an unsigned byte matters where char is signed: the script's Uint8Array reads
        // 0 to 255.
        checksum =
            (checksum + static_cast<std::uint8_t>(data[i]) * static_cast<std::int64_t>(i + 1)) % 1000003;
    }
    const std::string expected = std::to_string(checksum);
    std::atomic<int> failures{0};
    // The context is created and destroyed inside the worker, so it stays on one thread, and its
    // references to the bytes end when the worker returns.
    const auto worker = [&] {
        ScriptContext context;
        // Both threads compare with the same host pointer, so passing in both means they read one
        // copy.
        if (!install_guest_files(context.ctx(), "shared.pkg", files) ||
            buffer_address(context, "file['shared.pkg']['table.bin']") != host) {
            ++failures;
            return;
        }
        for (int round = 0; round < 50; ++round) {
            // After summing, the script tries to set the byte at index round to 1 and swallows the
            // exception; the final s is the result. None of the first 50 bytes is 1, so a write
            // that took hold would change the sum in a later round or in the other thread. At
            // index 0 it would add 1.
            const std::string sum =
                context.eval("var u = new Uint8Array(file['shared.pkg']['table.bin']); var s = 0; "
                             "for (let i = 0; i < u.length; i++) s = (s + u[i] * (i + 1)) % 1000003; "
                             "try { u[" +
                             std::to_string(round) + "] = 1 } catch (e) {} s");
            if (sum != expected) {
                ++failures;
            }
        }
    };
    std::thread first(worker);
    std::thread second(worker);
    // Both joins must come before the reference count is read: while a worker still runs, its
    // context may hold a reference.
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(*shared, data);
    // Both contexts are gone, and with them their references.
    EXPECT_EQ(shared.use_count(), 2); // `shared` and the map
}

} // namespace
} // namespace editor::plugins
