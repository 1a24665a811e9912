// The per-thread context cache: keys against Python's hashlib over the same
// bytes, sharing within a thread, new contexts for changed content, and one
// context per thread.
#include "editor/plugins/context_cache.h"
#include "editor/plugins/tests/shared_bytes.h"

#include "test_support/oracles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace editor::plugins {
namespace {

using testing::bytes;

// hashlib over id, 0, bundle, then 0, name, 0, bytes per file in sorted order.
std::string python_key(const std::string& id, const std::string& bundle, const GuestFileMap& files) {
    std::string input = id + '\n' + bundle + '\n';
    // The arguments are base64 so that zero bytes and non-UTF-8 text survive the command line.
    // After id and bundle, names and contents alternate, hence the slices 2::2 and 3::2. For id p,
    // bundle b and files a and b, the hashed bytes are p 0 b 0 a 0 first 0 b 0 second.
    std::string script = "import hashlib, sys, base64\n"
                         "parts = [base64.b64decode(a) for a in sys.argv[1:]]\n"
                         "data = parts[0] + b'\\0' + parts[1]\n"
                         "names = parts[2::2]; contents = parts[3::2]\n"
                         "for n, c in sorted(zip(names, contents)): data += b'\\0' + n + b'\\0' + c\n"
                         "print(hashlib.sha256(data).hexdigest(), end='')\n";
    // The text goes in on standard input. With -w0 the tool does not wrap long output and adds no
    // newline, so the result can be used as an argument unchanged.
    auto b64 = [](const std::string& text) {
        const auto r = test_support::run({"base64", "-w0"}, test_support::RunOptions{text, {}, {}});
        return r.out;
    };
    std::vector<std::string> args{b64(id), b64(bundle)};
    // Handed in reverse order: the oracle sorts by name itself.
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        args.push_back(b64(it->first));
        args.push_back(b64(*it->second));
    }
    // The script prints the digest without a newline, so its output can be compared with the key
    // directly.
    const auto result = test_support::run_python(script, args);
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

TEST(ContextCache, KeysMatchHashlib) {
    struct Case {
        std::string id;
        std::string bundle;
        GuestFileMap files;
    };
    // Strings with a zero byte are given an explicit length, 9 and 2, because construction from a
    // plain literal would stop at the zero. In the last case Z sorts before é, as byte 0x5A is
    // less than 0xC3; comparing bytes as signed values would turn this round and change the key.
    const Case cases[] = {
        {"lang.vi.test", "plugin({})", {}},
        {"", "", {}},
        {"p", "b", {{"b", bytes("second")}, {"a", bytes("first")}}},
        {"p", "b", {{"empty.json", bytes("")}}},
        {"p", std::string("with\0zero", 9), {{"data/lexicon.json", bytes(std::string("\0\xff", 2))}}},
        {"\xc3\xa9t\xc3\xa9", "\xe2\x82\xac", {{"\xc3\xa9", bytes("x")}, {"Z", bytes("y")}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(context_key(c.id, c.bundle, c.files), python_key(c.id, c.bundle, c.files)) << c.id;
    }
    // An empty file still counts: its name and two zero bytes.
    EXPECT_NE(context_key("p", "b", {}), context_key("p", "b", {{"e", bytes("")}}));
    // The separators keep the parts apart.
    EXPECT_NE(context_key("ab", "c", {}), context_key("a", "bc", {}));
}

// The script keeps its count in the context: bump raises it and returns it, any other argument
// just returns it. Reading the count thus tells whether two handles lead to the same context.
constexpr const char* kCounter =
    "let n = 0; globalThis.__velmoraInvoke = (t) => t === 'bump' ? String(++n) : String(n);";

TEST(ContextCache, SameContentSharesOneContextPerThread) {
    const GuestFileMap files{{"lexicon.json", bytes("{}")}};
    auto first = shared_plugin_context("cache.share", kCounter, files);
    // The second map is built anew with its own bytes, so sharing must rest on equal content and
    // not on equal addresses.
    auto second = shared_plugin_context("cache.share", kCounter, GuestFileMap{{"lexicon.json", bytes("{}")}});
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_EQ(first->get(), second->get());
    EXPECT_EQ((*first)->invoke("bump"), "1");
    EXPECT_EQ((*second)->invoke("read"), "1") << "state left by one client is seen by the other";

    // One changed byte of the id, the bundle or a file: another context; the
    // first stays cached.
    const std::string other_bundle = std::string(kCounter) + " ";
    auto changed_id = shared_plugin_context("cache.shard", kCounter, files);
    auto changed_bundle = shared_plugin_context("cache.share", other_bundle, files);
    auto changed_file = shared_plugin_context("cache.share", kCounter, {{"lexicon.json", bytes("[]")}});
    // The count in the first context is 1 by now. Reading 0 shows that each of these contexts ran
    // the bundle afresh.
    for (auto* changed : {&changed_id, &changed_bundle, &changed_file}) {
        ASSERT_TRUE(changed->has_value());
        EXPECT_NE(changed->value().get(), first->get());
        EXPECT_EQ(changed->value()->invoke("read"), "0");
    }
    auto again = shared_plugin_context("cache.share", kCounter, files);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->get(), first->get());
}

// Raising the count here before the other thread starts makes the two outcomes differ: a shared
// context would read 1 over there, one of its own reads 0.
TEST(ContextCache, TwoThreadsGetTwoContexts) {
    auto mine = shared_plugin_context("cache.threads", kCounter, {});
    ASSERT_TRUE(mine.has_value());
    EXPECT_EQ((*mine)->invoke("bump"), "1");
    std::string seen_there;
    // Starts as true so that a failed build in the other thread, which skips the assignment, fails
    // the test too.
    bool same = true;
    std::thread other([&] {
        auto theirs = shared_plugin_context("cache.threads", kCounter, {});
        if (theirs) {
            same = theirs->get() == mine->get();
            seen_there = *(*theirs)->invoke("read");
        }
    });
    // Joining comes before the captured variables are read, so they need no lock.
    other.join();
    EXPECT_FALSE(same);
    EXPECT_EQ(seen_there, "0");
    EXPECT_EQ((*mine)->invoke("read"), "1");
}

// The script runs without error but defines no invoke function, so the build fails at that lookup.
// The second attempt must give the same error; a context kept from the first would show up as a
// success.
TEST(ContextCache, FailedBuildsReportTheStepAndAreNotCached) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto failed = shared_plugin_context("cache.fail", "globalThis.y = 1;", {});
        EXPECT_EQ(failed, std::unexpected(std::string(
                              "plugin has no invoke function: Error converting from js 'undefined' into type "
                              "'function'")));
    }
}

} // namespace
} // namespace editor::plugins
