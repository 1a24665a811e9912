// The shipped message files: both parse cleanly (ours and the reference
// parser), hold the same ids, format as the reference formats them, and hold
// every id the interface looks up, in the list beside this test and in the
// editor's code.
#include "base/read_file.h"
#include "editor/ui/foundation/localizer.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace editor::ui::foundation {
namespace {

const std::filesystem::path kFolder = VELMORA_SOURCE_DIR "/metadata/i18n";

// Uses EXPECT because ASSERT can only return from a void function. An unreadable file therefore
// marks the test as failed, and the caller goes on with an empty text.
std::string file_text(const std::filesystem::path& path) {
    auto text = base::read_text_file(path, {1024 * 1024, "a translation file"});
    EXPECT_TRUE(text.has_value()) << path;
    return text.value_or("");
}

// Gives an empty set when the locale does not load, with the load error recorded as a test
// failure.
std::set<std::string> ids_of(std::string_view locale) {
    auto bundle = load_locale(kFolder, locale);
    EXPECT_TRUE(bundle.has_value()) << bundle.error();
    std::set<std::string> ids;
    if (bundle) {
        for (const auto& [id, message] : bundle->messages) {
            ids.insert(id);
        }
    }
    return ids;
}

TEST(MessageFiles, BothLocalesLoadWithTheSameIds) {
    const std::set<std::string> english = ids_of("en-US");
    const std::set<std::string> vietnamese = ids_of("vi-VN");
    // A floor on the count, since two empty sets would also compare equal.
    EXPECT_GT(english.size(), 350u);
    EXPECT_EQ(english, vietnamese);
    EXPECT_EQ(Localizer::load(kFolder).bundles.size(), 2u);
}

TEST(MessageFiles, TheReferencePackagesReadAndFormatThemAsWeDo) {
    ASSERT_TRUE(test_support::require_tool("node"));
    // One case per locale, sent together as JSON on the script's standard input. The answers are
    // matched to the cases by position, so the order here matters below.
    nlohmann::json cases = nlohmann::json::array();
    for (std::string_view locale : {kEnglishLocale, kVietnameseLocale}) {
        cases.push_back({{"source", file_text(kFolder / (std::string(locale) + ".ftl"))},
                         {"locale", locale},
                         {"args", nlohmann::json::object()}});
    }
    const test_support::RunResult node = test_support::run(
        {"node", VELMORA_SOURCE_DIR "/editor/ui/foundation/tests/fluent_reference.js"},
        {.input = cases.dump(), .extra_env = {"NODE_PATH=" VELMORA_SOURCE_DIR "/.deps/node_modules"}});
    ASSERT_EQ(node.status, 0) << node.err;
    const nlohmann::json reference = nlohmann::json::parse(node.out);
    const Localizer catalogue = Localizer::load(kFolder);
    for (std::size_t k = 0; k < 2; ++k) {
        const std::string locale = cases[k]["locale"];
        SCOPED_TRACE(locale);
        EXPECT_FALSE(reference[k]["junk"].get<bool>());
        EXPECT_FALSE(reference[k]["duplicate"].get<bool>());
        // Without this floor an empty list of formats would skip the loop and pass.
        EXPECT_GT(reference[k]["formats"].size(), 350u);
        for (const nlohmann::json& format : reference[k]["formats"]) {
            const std::string id = format["id"];
            // Formatted without arguments, as the reference was, so that both meet the same
            // missing variables.
            const LocaleFormat ours = catalogue.try_format(locale, i18n::UiMessage(id));
            // Where the reference succeeds, the texts must be equal, and an absent text of ours
            // counts as different. Where it fails, ours must report an error too, but the wording
            // is not compared.
            if (format["errors"].empty()) {
                EXPECT_EQ(ours.text, std::optional<std::string>(format["text"].get<std::string>())) << id;
            } else {
                // Messages that need their arguments.
                EXPECT_FALSE(ours.errors.empty()) << id;
            }
        }
    }
}

TEST(MessageFiles, EveryIdTheInterfaceNamesIsInEnglish) {
    const std::set<std::string> english = ids_of("en-US");
    std::ifstream list(VELMORA_SOURCE_DIR "/editor/ui/foundation/tests/required_message_ids.txt");
    ASSERT_TRUE(list);
    int listed = 0;
    // Each line is taken whole as an id, so a blank line or a trailing space in the list fails the
    // test.
    for (std::string id; std::getline(list, id);) {
        EXPECT_TRUE(english.contains(id)) << id;
        ++listed;
    }
    EXPECT_GT(listed, 300);
}

// Message ids in the editor's code: UiMessage("id"), tr_id(language, "id"),
// task titles ("task-...") and the keyed ids. Tests are left out (they make up their own ids).
TEST(MessageFiles, EveryIdTheCodeLooksUpIsInEnglish) {
    const std::set<std::string> english = ids_of("en-US");
    // Takes "action-save" from tr_id(language, "action-save"). The first argument may hold no
    // comma or parenthesis, so a call whose language is itself a function call is not picked up;
    // nor is an id that is not a literal.
    const std::regex lookup(R"re((?:UiMessage\(|tr_id\([^,()]*,\s*)"([a-z0-9-]+)")re");
    // Any quoted text starting with "task-" counts, whatever it is used for, so such a literal
    // needs an English message.
    const std::regex task(R"re("(task-[a-z0-9-]+)")re");
    // Matches a line holding just one quoted id and a comma, as in a table of ids.
    const std::regex keyed(R"re(^\s*"([a-z0-9-]+)",\s*$)re");
    std::set<std::string> used;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VELMORA_SOURCE_DIR "/editor")) {
        const std::filesystem::path& path = entry.path();
        const std::string ext = path.extension().string();
        // "/tests/" with both slashes matches only a folder of exactly that name; sources in a
        // folder such as test_support are still searched.
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h") ||
            path.string().find("/tests/") != std::string::npos) {
            continue;
        }
        const std::string text = file_text(path);
        // The iterators point into text and lookup, so both must be named objects that outlive the
        // loop. Group 1 is the id without its quotes.
        for (std::sregex_iterator at(text.begin(), text.end(), lookup), end; at != end; ++at) {
            used.insert((*at)[1]);
        }
        for (std::sregex_iterator at(text.begin(), text.end(), task), end; at != end; ++at) {
            used.insert((*at)[1]);
        }
        // The table pattern would match string lists in other sources that are no message ids, so
        // it is applied to this file alone.
        if (path.filename() == "ui_key.cpp") {
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line);) {
                std::smatch match;
                if (std::regex_match(line, match, keyed)) {
                    used.insert(match[1]);
                }
            }
        }
    }
    // Guards the patterns themselves: if they stopped matching the code, the loop below would have
    // nothing to check and would pass.
    EXPECT_GT(used.size(), 40u);
    for (const std::string& id : used) {
        EXPECT_TRUE(english.contains(id)) << id << " is looked up but en-US.ftl lacks it";
    }
}

} // namespace
} // namespace editor::ui::foundation
