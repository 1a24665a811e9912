/*
 * Checks how a cast id and a model path become a portrait key, how that key or a face file name
 * picks one PNG from an ordered list of folders, and how the result is kept in a cache. The key
 * rules run as a table against a small catalogue. The loading tests write real one-colour PNGs
 * into temporary folders and tell which file was chosen by the accent colour that comes back. The
 * cache tests count how often the folder list is asked for, so a hit shows as an unchanged count.
 * The last test works on the process-wide cache, and sets an environment variable and the working
 * directory before its first lookup.
 */
#include "editor/ui/editor/voice_rail/portrait_asset.h"

#include "editor/ui/editor/voice_rail/portrait_files.h"
#include "test_support/file_writes.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace editor::ui::voice_rail {
namespace {

// The ids differ in case: "Miral" is not upper case, so a key of "Miral" can only be the
// catalogue's own spelling, while "MIRAL" comes from upper-casing. TONE alone has a face file, and
// the cache test relies on that when it writes tone_face.png and no TONE.png.
models::ModelCatalog portrait_test_catalog() {
    models::ModelCatalog catalog;
    auto add = [&](std::string id, std::optional<std::string> face_file = std::nullopt) {
        models::ModelMetadata model;
        model.id = std::move(id);
        // Built from model.id because id has already been moved from.
        model.name = model.id + " name";
        model.face_file = std::move(face_file);
        catalog.models.push_back(std::move(model));
    };
    add("Miral");
    add("TONE", "tone_face.png");
    add("ALTO");
    return catalog;
}

TEST(PortraitKey, RulesInOrder) {
    struct KeyCase {
        const char* cast_id;
        const char* model_path;
        const char* key;
    };
    // Rows are grouped by the rule that decides them, and an earlier rule wins. In rule 1 a
    // backslash separates folders too, and a trailing separator is ignored. In rule 2 the stem
    // ends at the last dot, so "x..y" gives "X.", but a leading dot starts no extension, so
    // ".hidden" stays whole. A path with no usable stem, such as "/", "/x/.." or bytes that are
    // not UTF-8, goes on to the cast id.
    const KeyCase cases[] = {
        // 1. Catalogue ids, as the catalogue writes them.
        {"zephyron.miral", "", "Miral"},
        {"zephyron.alto", "/somewhere/else", "ALTO"},
        {"", "/models/tone", "TONE"},
        {"", "C:\\models\\Alto\\", "ALTO"},
        {"MIRAL", "", "Miral"},
        {"zephyron.miral", "/models/TONE", "Miral"}, // first catalogue entry that matches
        {"custom/tone", "", "TONE"},
        // 2. The model folder's stem in upper case.
        {"zephyron.kaito", "/models/Kaito", "KAITO"},
        {"", "/models/voice.v2/", "VOICE"},
        {"", "/models/voice.v2/.", "VOICE"},
        {"", "relative/.hidden", ".HIDDEN"},
        {"", "/models/x..y", "X."},
        // "MODEL" in any case, with or without an extension, falls to rule 3.
        {"zephyron.kaito", "/x/model", "KAITO"},
        {"zephyron.kaito", "/x/Model.onnx", "KAITO"},
        {"zephyron.kaito", "/x/..", "KAITO"},
        {"zephyron.kaito", "/", "KAITO"},
        {"zephyron.kaito", "/x/\xff\xfe", "KAITO"},
        // 3. The cast id after its last ".".
        {"velmora.reference_audio", "", "REFERENCE_AUDIO"},
        {"custom", "", "CUSTOM"},
        {"a/b", "", "A/B"},
        // 4. Nothing else.
        {"", "", "NA"},
        {"a.", "", "NA"},
        {"", "/x/model", "NA"},
    };
    const models::ModelCatalog catalog = portrait_test_catalog();
    for (const KeyCase& c : cases) {
        // Names the failing row by both inputs, since many rows share the same expected key.
        SCOPED_TRACE(std::string(c.cast_id) + " | " + c.model_path);
        EXPECT_EQ(portrait_key(catalog, c.cast_id, c.model_path), c.key);
    }
    // With no catalogue entry to match and no path, the cast id's last part is upper-cased, so the
    // same id now gives "MIRAL" and not "Miral".
    EXPECT_EQ(portrait_key(models::ModelCatalog{}, "zephyron.miral", ""), "MIRAL");
}

// A small opaque PNG of one colour, made by ImageMagick.
std::string solid_png(const std::string& color) {
    test_support::TempDir dir;
    const auto file = dir / "solid.png";
    // The PNG32: prefix makes ImageMagick write 8-bit RGBA; left to choose, it may store a
    // one-colour picture as a palette or grey file. The size 4x2 is what the width check in the
    // loading test expects.
    const test_support::RunResult made =
        test_support::run({"convert", "-size", "4x2", "xc:" + color, "PNG32:" + file.string()});
    // An ASSERT cannot be used here, because it returns without a value and this function returns
    // a string.
    EXPECT_EQ(made.status, 0) << made.err;
    // Callers get the bytes and not the path, so they can write them under any name or cut them
    // short to make a corrupt file.
    return test_support::read_file(file);
}

// Four existing, empty folders under one root. Their order in the vector is the search order that
// load_portrait is given, and root itself is a place outside all of them.
struct PortraitFolders {
    test_support::TempDir root;
    std::vector<std::filesystem::path> folders;

    PortraitFolders() {
        for (const char* name : {"one", "two", "three", "four"}) {
            folders.push_back(root / name);
            std::filesystem::create_directories(folders.back());
        }
    }
};

// A file that can be read ends the search even if it does not decode; a file that cannot be read
// is passed over and the next folder is tried. Red and green files in different folders show which
// one decided.
TEST(LoadPortrait, TheFirstReadableFileDecides) {
    ASSERT_TRUE(test_support::require_tool("convert"));
    const std::string red = solid_png("#FF0000");
    const std::string green = solid_png("#00FF00");

    {
        SCOPED_TRACE("a later folder when the first lacks the file");
        PortraitFolders f;
        // Folders 0 and 1 stay empty. Green in folder 2 must win over red in folder 3.
        test_support::write_file(f.folders[2] / "KEY.png", green);
        test_support::write_file(f.folders[3] / "KEY.png", red);
        const PortraitAsset asset = load_portrait("KEY", std::nullopt, f.folders);
        EXPECT_EQ(asset.key, "KEY");
        ASSERT_TRUE(asset.image);
        EXPECT_EQ(asset.image->width, 4u);
        EXPECT_EQ(asset.accent, (Rgba8{0, 255, 0, 255}));
    }
    {
        SCOPED_TRACE("a corrupt file hides a good one");
        PortraitFolders f;
        // The first 40 bytes hold the 8-byte signature, the 25-byte IHDR chunk and 7 bytes of what
        // follows. The file reads without trouble but cannot be decoded.
        test_support::write_file(f.folders[0] / "KEY.png", red.substr(0, 40));
        test_support::write_file(f.folders[1] / "KEY.png", green);
        const PortraitAsset asset = load_portrait("KEY", std::nullopt, f.folders);
        // The good file in the next folder is not used as a fallback: the result has no image and
        // the default accent.
        EXPECT_FALSE(asset.image);
        EXPECT_EQ(asset.accent, kDefaultAccent);
    }
    {
        SCOPED_TRACE("a folder of the file's name cannot be read");
        PortraitFolders f;
        // Opening a directory as a file gives no bytes, so this counts as unreadable and, unlike
        // the corrupt file above, lets folder 1 decide.
        std::filesystem::create_directories(f.folders[0] / "KEY.png");
        test_support::write_file(f.folders[1] / "KEY.png", red);
        const PortraitAsset asset = load_portrait("KEY", std::nullopt, f.folders);
        ASSERT_TRUE(asset.image);
        EXPECT_EQ(asset.accent, (Rgba8{255, 0, 0, 255}));
    }
    {
        SCOPED_TRACE("the face file names the file");
        PortraitFolders f;
        // The face file lies in a later folder than TONE.png. Green shows that the key's own file
        // name is not tried when a face file is given; otherwise red in folder 0 would win.
        test_support::write_file(f.folders[1] / "tone_face.png", green);
        test_support::write_file(f.folders[0] / "TONE.png", red);
        const PortraitAsset asset = load_portrait("TONE", "tone_face.png", f.folders);
        ASSERT_TRUE(asset.image);
        EXPECT_EQ(asset.accent, (Rgba8{0, 255, 0, 255}));
    }
    {
        SCOPED_TRACE("no file anywhere");
        PortraitFolders f;
        const PortraitAsset asset = load_portrait("NA", std::nullopt, f.folders);
        EXPECT_EQ(asset.key, "NA");
        EXPECT_FALSE(asset.image);
    }
    {
        // No portrait is read from a named pipe (here with a writer that
        // would send a picture), a link to an endless device, or a file
        // larger than a decoded portrait may be: none of them can be read,
        // so the next folder's file decides.
        SCOPED_TRACE("files that are no portrait file cannot be read");
        PortraitFolders f;
        test_support::PipeFeeder fed(
            f.folders[0] / "KEY.png", [&] { return red; }, red.size());
        // Reading /dev/zero never reaches an end, so a reader without a bound on type or size
        // would hang here.
        std::filesystem::create_symlink("/dev/zero", f.folders[1] / "KEY.png");
        // One byte above the limit is the smallest size that must be refused.
        test_support::make_sparse_file(f.folders[2] / "KEY.png", kPngMemoryLimit + 1);
        // The last folder holds the one usable file, so a green accent proves that the three
        // before it were all passed over.
        test_support::write_file(f.folders[3] / "KEY.png", green);
        const PortraitAsset asset = load_portrait("KEY", std::nullopt, f.folders);
        ASSERT_TRUE(asset.image);
        EXPECT_EQ(asset.accent, (Rgba8{0, 255, 0, 255}));
    }
}

// Both the key and the face file can reach the file system as a name, and both must be a single
// path component. A refused name gives the same result as a missing file: no image and the default
// accent.
TEST(LoadPortrait, NamesThatAreNotOnePlainFileNameAreNeverJoinedToAFolder) {
    ASSERT_TRUE(test_support::require_tool("convert"));
    const std::string red = solid_png("#FF0000");
    PortraitFolders f;
    // Files the unsafe names would reach.
    std::filesystem::create_directories(f.folders[0] / "sub");
    std::filesystem::create_directories(f.folders[0] / "A");
    // These files really exist and decode. If one of the names below were joined to a folder, an
    // image would come back and the test would fail.
    test_support::write_file(f.folders[0] / "sub" / "face.png", red);
    test_support::write_file(f.folders[0] / "A" / "B.png", red);
    test_support::write_file(f.root / "outside.png", red);
    test_support::write_file(f.folders[0] / "outside.png", red);

    // Joining a folder with an absolute path drops the folder in std::filesystem, so this name
    // would reach the file directly. The string must outlive the table, which holds only a view of
    // it.
    const std::string absolute = (f.root / "outside.png").string();
    // The last two rows put the path into the key instead. "A/B" is a key that portrait_key can
    // produce, from the cast id "a/b", and "../outside" with ".png" added would lead from folder 0
    // to the file in root.
    const struct {
        const char* key;
        std::optional<std::string_view> face_file;
    } cases[] = {
        {"TONE", "sub/face.png"},
        {"TONE", "../outside.png"},
        {"TONE", absolute},
        {"TONE", ".."},
        {"TONE", "."},
        {"TONE", ""},
        {"A/B", std::nullopt},
        {"../outside", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::string(c.face_file.value_or("-")));
        const PortraitAsset asset = load_portrait(c.key, c.face_file, f.folders);
        EXPECT_FALSE(asset.image);
        EXPECT_EQ(asset.accent, kDefaultAccent);
    }
    // The check is not stricter than needed: a backslash, a leading dot, three dots and a name
    // without extension all pass.
    for (const char* plain : {"face.png", "a\\b.png", ".hidden.png", "...", "KEY"}) {
        EXPECT_TRUE(is_plain_file_name(plain)) << plain;
    }
}

TEST(PortraitAssetCache, LoadsOncePerKeyAndSharesTheImage) {
    ASSERT_TRUE(test_support::require_tool("convert"));
    PortraitFolders f;
    test_support::write_file(f.folders[0] / "tone_face.png", solid_png("#0000FF"));
    const models::ModelCatalog catalog = portrait_test_catalog();
    PortraitCache cache;
    int searches = 0;
    // The cache asks for the folders through this callback, so searches counts the lookups that
    // went to disk.
    auto folders = [&] {
        ++searches;
        return f.folders;
    };

    // The cast id gives the key TONE, and the catalogue entry of that key supplies the face file
    // name.
    const PortraitAsset first = portrait_asset(cache, catalog, folders, "zephyron.tone", "");
    EXPECT_EQ(first.key, "TONE");
    ASSERT_TRUE(first.image);
    EXPECT_EQ(first.accent, (Rgba8{0, 0, 255, 255}));
    EXPECT_EQ(searches, 1);

    // A changed or removed file is not seen again; the image is shared.
    std::filesystem::remove(f.folders[0] / "tone_face.png");
    // Different inputs, but the folder stem also gives the key TONE, so this is a hit although the
    // file is gone.
    const PortraitAsset again = portrait_asset(cache, catalog, folders, "", "/models/TONE");
    EXPECT_EQ(searches, 1);
    // Equal pointers show that the pixels are shared and not copied or decoded again.
    EXPECT_EQ(again.image.get(), first.image.get());

    // A failed load is kept too.
    const PortraitAsset missing = portrait_asset(cache, catalog, folders, "", "");
    EXPECT_EQ(missing.key, "NA");
    EXPECT_FALSE(missing.image);
    // The file that was missing now exists, but the kept failure still answers. The count of 2 is
    // the TONE search plus the first NA search.
    test_support::write_file(f.folders[0] / "NA.png", solid_png("#00FF00"));
    EXPECT_FALSE(portrait_asset(cache, catalog, folders, "", "").image);
    EXPECT_EQ(searches, 2);

    // An insertion replaces an entry of the same key.
    PortraitAsset replacement = missing;
    replacement.accent = Rgba8{1, 2, 3, 255};
    cache.insert(replacement);
    EXPECT_EQ(cache.find("NA")->accent, (Rgba8{1, 2, 3, 255}));
    // Keys are compared with their case.
    EXPECT_FALSE(cache.find("na").has_value());
}

TEST(PortraitAssetCache, TheProcessCacheSearchesTheWorkingDirectoryThenTheDataDirectory) {
    ASSERT_TRUE(test_support::require_tool("convert"));
    test_support::TempDir work;
    test_support::TempDir data;
    std::filesystem::create_directories(work / "data" / "models");
    std::filesystem::create_directories(data / "models");
    // Keys only this test uses, so that the process's cache has no entry.
    test_support::write_file(work / "data" / "models" / "PORTRAITFIRST.png", solid_png("#FF0000"));
    test_support::write_file(data / "models" / "PORTRAITFIRST.png", solid_png("#00FF00"));
    test_support::write_file(data / "models" / "PORTRAITSECOND.png", solid_png("#0000FF"));
    const test_support::ScopedEnv portable("VELMORA_PORTABLE_DIR", data.path().string());
    const std::filesystem::path previous = std::filesystem::current_path();
    // The working directory belongs to the whole process. No ASSERT stands between this line and
    // the one that restores it, so a failed check cannot return early and leave later tests in a
    // temporary folder.
    std::filesystem::current_path(work.path());
    // The empty catalogue and empty paths leave the key to the cast id: "custom.portraitfirst"
    // becomes PORTRAITFIRST.
    const models::ModelCatalog catalog;
    const PortraitAsset first = portrait_asset(catalog, "custom.portraitfirst", "");
    const PortraitAsset second = portrait_asset(catalog, "custom.portraitsecond", "");
    std::filesystem::current_path(previous);
    EXPECT_EQ(first.accent, (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(second.accent, (Rgba8{0, 0, 255, 255}));
    EXPECT_TRUE(portrait_cache().find("PORTRAITSECOND").has_value());
}

} // namespace
} // namespace editor::ui::voice_rail
