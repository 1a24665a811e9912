/*
 * Writes small Fluent message files into temporary folders, loads them as catalogues and checks
 * what lookups give back: the text in the asked language, else the English text, else the id
 * itself. Loading is checked both for a whole folder, where a bad file just leaves its locale out,
 * and for a single locale, where the error text can be read. Logging is checked from outside: the
 * test program starts itself again with an environment variable set, and the parent reads the log
 * that child leaves. The process-wide catalogue, shared state, is touched by one test, which needs
 * to make the first lookup.
 */
#include "editor/paths.h"
#include "editor/ui/foundation/localizer.h"
#include "editor/ui/foundation/translate.h"
#include "logging/process_logging.h"
#include "test_support/log_entries.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace editor::ui::foundation {
namespace {

using settings::UiLanguage;

// The fallback language, so it holds ids that the Vietnamese text lacks or cannot format. The
// term, the attribute and the select expression are there for the lookups that must not treat them
// as plain messages.
constexpr std::string_view kEnglish = "settings-title = Settings\n"
                                      "action-save = Save\n"
                                      "greeting = Hello, { $name }!\n"
                                      "both-broken = { $missing }\n"
                                      "only-english = English only\n"
                                      "attrs = Value\n"
                                      "    .tip = Tip\n"
                                      "-brand = Velmora\n"
                                      "choice = { $n ->\n"
                                      "    [one] one\n"
                                      "   *[other] other\n"
                                      "}\n";

// Differs from the English text on purpose: "greeting" asks for $nam where callers pass "name",
// "only-english" and "choice" are absent, and "attrs" has an attribute but no value. It is seven
// lines long, and a parse error expected below counts on that.
constexpr std::string_view kVietnamese = "settings-title = Cài đặt\n"
                                         "action-save = Lưu\n"
                                         "greeting = Xin chào, { $nam }!\n"
                                         "both-broken = { $missing }\n"
                                         "attrs =\n"
                                         "    .tip = Gợi ý\n"
                                         "-brand = Velmora\n";

// The child scenario: starts process logging in the portable data directory,
// loads the catalogue from the folder the variable names and formats
// "greeting" in English without its argument.
constexpr const char* kLoggedCatalogueChild = "VELMORA_I18N_TEST_LOGGED_LOAD";

// A test environment's SetUp runs ahead of the first test, and this one ends the process, so the
// child never runs any tests or starts a child of its own. The exit status is the answer the
// parent checks.
struct LoggedCatalogueChild : ::testing::Environment {
    void SetUp() override {
        // Logging has to start before the catalogue loads, since loading already writes the first
        // of the two warnings the parent looks for.
        const bool logging =
            logging::init_process_logging("velmora", AppPaths::discover().data_dir, false).has_value();
        const Localizer catalogue = Localizer::load(std::getenv(kLoggedCatalogueChild));
        // One bundle is right here: the parent's Vietnamese file is broken and only English loads.
        // The call to format is also what causes the second warning, so it is needed even apart
        // from its result; && runs it only when the count is one.
        const bool english =
            catalogue.bundles.size() == 1 && !catalogue.format("en-US", i18n::UiMessage("greeting"));
        // _Exit runs no destructors or exit handlers and need not flush stdio buffers, so they are
        // flushed by hand first.
        std::fflush(nullptr);
        std::_Exit(logging && english ? 0 : 1);
    }
};

// Runs while the program's globals are initialised, because an environment must be registered
// before the tests start. The bool exists only to give the lambda a place to run.
const bool kLoggedCatalogueChildRegistered = [] {
    // An unset or empty variable means an ordinary test run. This check is also why SetUp can pass
    // the variable on without testing it for null.
    if (const char* folder = std::getenv(kLoggedCatalogueChild); folder && *folder) {
        ::testing::AddGlobalTestEnvironment(new LoggedCatalogueChild);
    }
    return true;
}();

// A folder with up to two message files; an empty text means that the file is not written at all,
// which is how the tests get a missing locale. Several tests call load on a temporary Folder and
// go on using the catalogue after that Folder is destroyed.
struct Folder {
    test_support::TempDir dir;
    Folder(std::string_view english, std::string_view vietnamese) {
        if (!english.empty()) {
            test_support::write_file(dir.path() / "en-US.ftl", english);
        }
        if (!vietnamese.empty()) {
            test_support::write_file(dir.path() / "vi-VN.ftl", vietnamese);
        }
    }
    Localizer load() const { return Localizer::load(dir.path()); }
};

std::string text(const Localizer& catalogue, UiLanguage language, i18n::UiMessage message) {
    return translate(catalogue, language, message);
}

TEST(Localizer, LooksUpTheUiLanguageThenEnglishThenTheId) {
    const Localizer catalogue = Folder(kEnglish, kVietnamese).load();
    // Stops here if a file failed to load, as the fallbacks would otherwise blur the cause of the
    // failures below.
    ASSERT_EQ(catalogue.bundles.size(), 2u);
    struct Case {
        UiLanguage language;
        i18n::UiMessage message;
        std::string expected;
    };
    const Case cases[] = {
        {UiLanguage::English, i18n::UiMessage("settings-title"), "Settings"},
        {UiLanguage::Vietnamese, i18n::UiMessage("settings-title"), "Cài đặt"},
        {UiLanguage::Vietnamese, i18n::UiMessage("only-english"), "English only"},
        {UiLanguage::Vietnamese, i18n::UiMessage("nowhere"), "nowhere"},
        // A missing argument in Vietnamese: the English text, with the
        // argument; never a placeholder.
        {UiLanguage::Vietnamese, i18n::UiMessage("greeting").with("name", "Lan"), "Hello, Lan!"},
        {UiLanguage::English, i18n::UiMessage("greeting").with("name", "Ann"), "Hello, Ann!"},
        {UiLanguage::English, i18n::UiMessage("greeting"), "greeting"},
        {UiLanguage::Vietnamese, i18n::UiMessage("both-broken"), "both-broken"},
        // A term is no message; a Vietnamese message with only attributes
        // falls back to the English value.
        {UiLanguage::Vietnamese, i18n::UiMessage("-brand"), "-brand"},
        {UiLanguage::English, i18n::UiMessage("brand"), "brand"},
        {UiLanguage::Vietnamese, i18n::UiMessage("attrs"), "Value"},
        // Text arguments select only identifier keys equal to their text.
        {UiLanguage::English, i18n::UiMessage("choice").with("n", 1u), "other"},
        {UiLanguage::English, i18n::UiMessage("choice").with("n", "one"), "one"},
        // The later of two values of one name holds.
        {UiLanguage::English, i18n::UiMessage("greeting").with("name", 3u).with("name", 12u), "Hello, 12!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.message.id));
        EXPECT_EQ(text(catalogue, c.language, c.message), c.expected);
    }
}

// Fluent implementations commonly wrap inserted arguments in the invisible marks U+2068 and
// U+2069. They would not show up in a printed failure, so they are searched for by code point.
TEST(Localizer, InsertedArgumentsCarryNoIsolationMarks) {
    const Localizer catalogue = Folder(kEnglish, "").load();
    const std::string greeting =
        text(catalogue, UiLanguage::English, i18n::UiMessage("greeting").with("name", "Ann"));
    EXPECT_EQ(greeting.find("\u2068"), std::string::npos);
    EXPECT_EQ(greeting.find("\u2069"), std::string::npos);
}

TEST(Localizer, AFormattingErrorGivesNoResultAndNamesTheProblem) {
    const Localizer catalogue = Folder(kEnglish, kVietnamese).load();
    // The argument passed is "name" but the Vietnamese pattern asks for $nam, so the error names
    // the variable in the file, not the argument given.
    const LocaleFormat vietnamese =
        catalogue.try_format("vi-VN", i18n::UiMessage("greeting").with("name", "Lan"));
    EXPECT_FALSE(vietnamese.text.has_value());
    ASSERT_EQ(vietnamese.errors.size(), 1u);
    EXPECT_EQ(vietnamese.errors[0], "Unknown variable: $nam");
    // Absent locales and messages are no errors.
    EXPECT_EQ(catalogue.try_format("fr-FR", i18n::UiMessage("settings-title")).errors.size(), 0u);
    // Unlike translate, format looks only in the locale it is given: the message exists in
    // English, yet the result is empty.
    EXPECT_FALSE(catalogue.format("vi-VN", i18n::UiMessage("only-english")).has_value());
}

TEST(Localizer, MissingFilesLeaveTheirLocalesOut) {
    const Localizer english_only = Folder(kEnglish, "").load();
    EXPECT_EQ(english_only.bundles.size(), 1u);
    EXPECT_EQ(text(english_only, UiLanguage::Vietnamese, i18n::UiMessage("action-save")), "Save");
    const Localizer none = Folder("", "").load();
    EXPECT_TRUE(none.bundles.empty());
    EXPECT_EQ(text(none, UiLanguage::Vietnamese, i18n::UiMessage("settings-title")), "settings-title");
    EXPECT_EQ(text(none, UiLanguage::English, i18n::UiMessage("settings-title")), "settings-title");
}

TEST(Localizer, AnyBrokenEntryOrRepeatedIdDropsTheWholeFile) {
    // An opened brace that is never closed. The seven good lines before it must be lost as well,
    // so "settings-title" comes out in English.
    const std::string broken = std::string(kVietnamese) + "bad = { \n";
    const Localizer catalogue = Folder(kEnglish, broken).load();
    EXPECT_EQ(catalogue.bundles.count("vi-VN"), 0u);
    EXPECT_EQ(text(catalogue, UiLanguage::Vietnamese, i18n::UiMessage("settings-title")), "Settings");

    struct Case {
        std::string source;
        std::string prefix;
    };
    const Case cases[] = {
        {std::string(kVietnamese) + "bad = { \n", "parse errors: [\"line 9: "},
        {"action-save = Lưu\naction-save = Ghi\n",
         "duplicate messages: [\"Attempt to override an existing message: "
         "\\\"action-save\\\"\"]"},
        {"-t = a\n-t = b\nt = c\n", "duplicate messages: ["},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const Folder folder(kEnglish, c.source);
        const auto loaded = load_locale(folder.dir.path(), "vi-VN");
        ASSERT_FALSE(loaded.has_value());
        EXPECT_TRUE(loaded.error().starts_with(c.prefix)) << loaded.error();
        EXPECT_EQ(folder.load().bundles.count("vi-VN"), 0u);
    }
    // A missing file is an error with the system's wording when one locale is asked for, though
    // loading the folder merely leaves that locale out.
    const Folder missing(kEnglish, "");
    const auto unread = load_locale(missing.dir.path(), "vi-VN");
    ASSERT_FALSE(unread.has_value());
    EXPECT_NE(unread.error().find("No such file"), std::string::npos) << unread.error();
}

TEST(Localizer, AFileNestedTooDeeplyIsDroppedNotRecursedInto) {
    // Select expressions nested 50,000 deep, each in the default variant of
    // the one before.
    std::string deep = "settings-title = C\u00E0i \u0111\u1EB7t\ndeep = ";
    for (int i = 0; i < 50000; ++i) {
        deep += "{ $x ->\n *[a] ";
    }
    deep += "x";
    // Closes every level again, so that the depth, not a missing brace, is what gets the file
    // refused.
    for (int i = 0; i < 50000; ++i) {
        deep += "\n}";
    }
    deep += "\n";
    const Folder folder(kEnglish, deep);
    const auto loaded = load_locale(folder.dir.path(), "vi-VN");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), "parse errors: [\"line 102: expressions nest deeper than 100\"]");
    const Localizer catalogue = folder.load();
    EXPECT_EQ(catalogue.bundles.count("vi-VN"), 0u);
    EXPECT_EQ(text(catalogue, UiLanguage::Vietnamese, i18n::UiMessage("settings-title")), "Settings");
}

TEST(Localizer, UnusableFilesAndFormattingErrorsAreLoggedAsWarnings) {
    const Folder folder(kEnglish, "broken = {\n");
    // Receives the child's log files, keeping them apart from the message files and from the
    // user's own data.
    const test_support::TempDir portable;
    test_support::RunOptions options;
    // The first variable turns the new process into the child scenario and names its message
    // folder; the second decides where its logs go.
    options.extra_env = {std::string(kLoggedCatalogueChild) + "=" + folder.dir.path().string(),
                         "VELMORA_PORTABLE_DIR=" + portable.path().string(), "VELMORA_LOG=info"};
    const auto child = test_support::run({test_support::this_program()}, options);
    ASSERT_EQ(child.status, 0) << child.err;
    std::vector<nlohmann::json> warnings;
    for (const nlohmann::json& entry : test_support::log_entries(portable.path() / "diagnostics" / "logs")) {
        // Other parts of the program may log too, so only this module's entries are kept, in the
        // order they were read.
        if (entry.value("target", "") == "velmora::ui::foundation::i18n") {
            warnings.push_back(entry);
        }
    }
    // Both entries are indexed below, so a wrong count has to end the test here. The load warning
    // comes first, the formatting warning second.
    ASSERT_EQ(warnings.size(), 2u);
    const nlohmann::json& unavailable = warnings[0].at("fields");
    EXPECT_EQ(warnings[0].at("level"), "WARN");
    EXPECT_EQ(unavailable.at("message"), "UI translation resource unavailable");
    EXPECT_EQ(unavailable.at("path"), (folder.dir.path() / "vi-VN.ftl").string());
    EXPECT_EQ(unavailable.at("error"), "parse errors: [\"line 2: expected an inline expression\"]");
    const nlohmann::json& failed = warnings[1].at("fields");
    EXPECT_EQ(failed.at("message"), "UI translation format failed");
    EXPECT_EQ(failed.at("locale"), "en-US");
    EXPECT_EQ(failed.at("id"), "greeting");
    EXPECT_EQ(failed.at("errors"), "[\"Unknown variable: $name\"]");
}

TEST(Localizer, InvalidLocaleIdsAreRefusedBeforeABundleIsMade) {
    const Folder folder(kEnglish, "");
    // The file exists and parses, so the refusal can only come from the locale id: a language tag
    // needs a language of at least two letters.
    test_support::write_file(folder.dir.path() / "x.ftl", "a = b\n");
    const auto loaded = load_locale(folder.dir.path(), "x");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_TRUE(loaded.error().starts_with("invalid locale: ")) << loaded.error();
}

TEST(Localizer, TheProcessCatalogueIsInstalledOnceFromTheSourceTreeOnFirstUse) {
    // Nothing in this test program installs a catalogue, so the first lookup
    // loads the source tree's message files; a later install is dropped.
    EXPECT_EQ(tr(UiLanguage::English, UiKey::SettingsTitle), "Settings");
    EXPECT_EQ(tr_id(UiLanguage::Vietnamese, "action-save"), "Lưu");
    // The replacement has one bundle and another text for "action-save", so either check below
    // would notice if it had taken effect.
    EXPECT_FALSE(install_localizer(Folder("action-save = Replaced\n", "").load()));
    EXPECT_EQ(tr_message(UiLanguage::English, i18n::UiMessage("action-save")), "Save");
    EXPECT_EQ(localizer().bundles.size(), 2u);
}

TEST(Localizer, MessageFolderPrefersTheOneBesideTheProgram) {
    const test_support::TempDir exe;
    EXPECT_EQ(message_folder(exe.path()), source_message_folder());
    // The folder stays empty: its existence alone decides the choice, not the files in it.
    std::filesystem::create_directories(exe.path() / "metadata" / "i18n");
    EXPECT_EQ(message_folder(exe.path()), exe.path() / "metadata" / "i18n");
}

// The cast needs the provider keys to be consecutive: 19 + 3 is member 22. A key inserted ahead of
// them shifts the numbers and fails this test.
TEST(UiKey, KeysNameTheirIdsInOrder) {
    EXPECT_EQ(ui_key_id(UiKey::SettingsTitle), "settings-title");
    EXPECT_EQ(ui_key_id(UiKey::SettingsLanguage), "settings-language");
    EXPECT_EQ(ui_key_id(UiKey::LogsEmpty), "logs-empty");
    // Provider i is member 19 + i.
    EXPECT_EQ(ui_key_id(static_cast<UiKey>(19 + 3)), "settings-provider-ort-migraphx");
    EXPECT_EQ(ui_key_id(UiKey::ProviderOpenvinoAuto), "settings-provider-openvino-auto");
}

} // namespace
} // namespace editor::ui::foundation
