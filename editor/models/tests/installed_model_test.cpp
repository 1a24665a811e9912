// Installed voice models over temporary model folders: what inspection
// finds, when a model is complete, the folders of catalogue models and how a
// voice's name and cast id follow the catalogue.
#include "editor/models/installed_model.h"

#include "test_support/file_writes.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace editor::models {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

// A complete model folder for `version`, as an install leaves it.
void write_model_folder(const fs::path& folder, std::string_view version = "1.0.0") {
    // Works on an existing folder too and overwrites its files, so a second call can change the
    // version of a model already written.
    fs::create_directories(folder);
    write_file(folder / "info.toml", fmt::format("name = \"x\"\nversion = \"{}\"\n", version));
    for (const ModelPart part : kModelParts) {
        // The content is a mere placeholder: inspection goes by which files are there, and even an
        // empty one counts.
        write_file(folder / model_part_file_name(part), "onnx");
    }
    // The text is not valid TOML, so a case would fail if inspection came to depend on this file.
    write_file(folder / "velmora-model.toml", "not read here");
}

// An "info.toml" of `size` bytes: the version and a long comment.
std::string padded_info(std::size_t size) {
    // The head is 19 bytes long and the closing newline adds one, so size must be at least 20;
    // below that the unsigned subtraction wraps around. For 10485760 bytes, 10485740 letters are
    // filled in.
    const std::string head = "version = \"1.0.0\"\n#";
    return head + std::string(size - head.size() - 1, 'x') + "\n";
}

// Pins each file name to its record name, and the order of kModelParts with them.
TEST(InstalledModel, PartNames) {
    std::vector<std::string> names;
    for (const ModelPart part : kModelParts) {
        names.push_back(std::string(model_part_file_name(part)) + "=" +
                        std::string(model_part_record_name(part)));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"t.bin=timing", "p.bin=pitch", "s.bin=mel", "v.bin=wave"}));
}

// Each case breaks one thing in a complete folder. A model is complete when all four parts are
// there and the version matches exactly, so even a trailing space in the version makes it
// incomplete.
TEST(InstalledModel, InspectionCases) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> change; // applied to a complete folder
        std::optional<std::string> version;
        std::size_t parts;
        bool has_info;
        bool complete; // for "1.0.0"
    };
    // has_info says only that a file is there, not that it could be used: broken TOML, an integer
    // version or a file over the limit leave it true with no version. The limit itself is
    // inclusive, as 10 MiB passes and one byte more does not.
    const Case cases[] = {
        {"complete", [](const fs::path&) {}, "1.0.0", 4, true, true},
        {"no v.bin", [](const fs::path& f) { fs::remove(f / "v.bin"); }, "1.0.0", 3, true, false},
        {"empty t.bin counts", [](const fs::path& f) { write_file(f / "t.bin", ""); }, "1.0.0", 4, true,
         true},
        {"t.bin a folder",
         [](const fs::path& f) {
             // A folder under a part's name does not count as that part.
             fs::remove(f / "t.bin");
             fs::create_directory(f / "t.bin");
         },
         "1.0.0", 3, true, false},
        {"t.bin a link to a file",
         [](const fs::path& f) {
             // Links are followed when an installed model is inspected, unlike links inside an
             // archive, so a part may be a link to a file.
             fs::rename(f / "t.bin", f / "timing.onnx");
             fs::create_symlink("timing.onnx", f / "t.bin");
         },
         "1.0.0", 4, true, true},
        {"t.bin a dangling link",
         [](const fs::path& f) {
             // The link exists but its target does not, and what counts is the target.
             fs::remove(f / "t.bin");
             fs::create_symlink("gone.onnx", f / "t.bin");
         },
         "1.0.0", 3, true, false},
        {"integer version", [](const fs::path& f) { write_file(f / "info.toml", "version = 1\n"); },
         std::nullopt, 4, true, false},
        {"trailing space", [](const fs::path& f) { write_file(f / "info.toml", "version = \"1.0.0 \"\n"); },
         "1.0.0 ", 4, true, false},
        {"version in a table",
         [](const fs::path& f) { write_file(f / "info.toml", "[v]\nversion = \"1.0.0\"\n"); }, std::nullopt,
         4, true, false},
        {"info not UTF-8",
         [](const fs::path& f) { write_file(f / "info.toml", "version = \"1.0.0\" # \xff\n"); }, std::nullopt,
         4, true, false},
        {"info not TOML", [](const fs::path& f) { write_file(f / "info.toml", "version = \n"); },
         std::nullopt, 4, true, false},
        {"info of 10 MiB", [](const fs::path& f) { write_file(f / "info.toml", padded_info(10 << 20)); },
         "1.0.0", 4, true, true},
        {"info over 10 MiB",
         [](const fs::path& f) { write_file(f / "info.toml", padded_info((10 << 20) + 1)); }, std::nullopt, 4,
         true, false},
        {"no info", [](const fs::path& f) { fs::remove(f / "info.toml"); }, std::nullopt, 4, false, false},
        {"info a link to the real file",
         [](const fs::path& f) {
             fs::rename(f / "info.toml", f / "real-info.toml");
             fs::create_symlink("real-info.toml", f / "info.toml");
         },
         "1.0.0", 4, true, true},
        {"info a folder",
         [](const fs::path& f) {
             // A folder in place of the file counts as no info at all, in contrast to a file that
             // cannot be parsed.
             fs::remove(f / "info.toml");
             fs::create_directory(f / "info.toml");
         },
         std::nullopt, 4, false, false},
        {"no folder at all", [](const fs::path& f) { fs::remove_all(f); }, std::nullopt, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh root for each case keeps one change from reaching the next.
        TempDir root{"velmora-model"};
        const fs::path folder = root / "MIRAL";
        write_model_folder(folder);
        c.change(folder);
        const InstalledModel found = inspect_model_path(folder);
        EXPECT_EQ(found.path, folder);
        EXPECT_EQ(found.version, c.version);
        EXPECT_EQ(found.parts.size(), c.parts);
        EXPECT_EQ(found.has_info, c.has_info);
        EXPECT_EQ(found.is_complete("1.0.0"), c.complete);
        // The version asked for must match, so a folder complete for "1.0.0" is still incomplete
        // for "1.0.1".
        EXPECT_FALSE(found.is_complete("1.0.1"));
        // model_path, which looks at the files in another order, agrees.
        ModelMetadata model;
        // The id doubles as the folder's name below the root, so it must equal the name used
        // above.
        model.id = "MIRAL";
        model.version = "1.0.0";
        EXPECT_EQ(model_path(root.path(), model),
                  c.complete ? std::optional<fs::path>(folder) : std::nullopt);
        model.version = "1.0.1";
        EXPECT_FALSE(model_path(root.path(), model));
    }
}

// An "info.toml" that gives no version says why, so that "not installed"
// can say it too; a missing file is no problem of its own. A named pipe
// there (with a writer that would send a good file) or a link to an
// endless device is not opened for reading: inspecting never waits on it.
TEST(InstalledModel, InspectionSaysWhyThereIsNoVersion) {
    const std::string good = "version = \"1.0.0\"\n";
    // A problem of nullopt has two meanings here: the version was read, or there is no file to
    // complain about.
    const struct {
        std::string name;
        std::function<void(const fs::path&)> change; // applied to a complete folder
        std::optional<std::string> problem;
    } cases[] = {
        {"complete", [](const fs::path&) {}, std::nullopt},
        {"no info", [](const fs::path& f) { fs::remove(f / "info.toml"); }, std::nullopt},
        {"info over 10 MiB",
         [](const fs::path& f) { write_file(f / "info.toml", padded_info((10 << 20) + 1)); },
         "file is 10485761 bytes, over the 10485760-byte limit for a voice description"},
        {"info not UTF-8",
         [](const fs::path& f) { write_file(f / "info.toml", "version = \"1.0.0\" # \xff\n"); },
         "stream did not contain valid UTF-8"},
        {"integer version", [](const fs::path& f) { write_file(f / "info.toml", "version = 1\n"); },
         "it has no \"version\" string"},
        {"info a folder",
         [](const fs::path& f) {
             fs::remove(f / "info.toml");
             fs::create_directory(f / "info.toml");
         },
         "Is a directory (os error 21)"},
        {"info a link to an endless device",
         [](const fs::path& f) {
             // Reading this device would not come to an end, so the kind of file has to be checked
             // before its content is read.
             fs::remove(f / "info.toml");
             fs::create_symlink("/dev/zero", f / "info.toml");
         },
         "file is not a regular file but a character device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root{"velmora-model"};
        write_model_folder(root / "MIRAL");
        c.change(root / "MIRAL");
        EXPECT_EQ(inspect_model_path(root / "MIRAL").info_problem, c.problem);
    }

    TempDir root{"velmora-model"};
    write_model_folder(root / "MIRAL");
    // The regular file has to go first, since the pipe is put at the same path.
    fs::remove(root / "MIRAL" / "info.toml");
    // The feeder takes good by reference, so that string must outlive it.
    test_support::PipeFeeder fed(
        root / "MIRAL" / "info.toml", [&] { return good; }, good.size());
    const InstalledModel piped = inspect_model_path(root / "MIRAL");
    EXPECT_EQ(piped.version, std::nullopt);
    // Like a folder, a pipe does not count as info, although its problem is reported.
    EXPECT_FALSE(piped.has_info);
    EXPECT_EQ(piped.info_problem, "file is not a regular file but a named pipe");
    ModelMetadata model;
    model.id = "MIRAL";
    model.version = "1.0.0";
    // The pipe's writer offers the very version asked for, so a path here would mean that
    // model_path had read from it.
    EXPECT_FALSE(model_path(root.path(), model));

    // The TOML reader's own words, with where it stopped.
    write_model_folder(root / "NOVA");
    write_file(root / "NOVA" / "info.toml", "version = \n");
    const auto broken = inspect_model_path(root / "NOVA").info_problem;
    ASSERT_TRUE(broken);
    // Only the start is compared, which leaves the column and the rest of the wording to the
    // parser.
    EXPECT_TRUE(broken->starts_with("line 1 column ")) << *broken;
}

TEST(InstalledModel, InspectionKeepsThePathAsGiven) {
    TempDir root{"velmora-model"};
    write_model_folder(root / "A");
    // The doubled and the trailing slash are there to reveal any tidying of the path.
    const fs::path written = root.path().string() + "//A/";
    // Compares the native strings because comparing paths goes element by element and would
    // overlook the doubled slash.
    EXPECT_EQ(inspect_model_path(written).path.native(), written.native());
    EXPECT_TRUE(inspect_model_path(written).is_complete("1.0.0"));
}

// Built once and shared as const; a test that needs a different catalogue changes its own copy.
const ModelCatalog& three_model_catalog() {
    static const ModelCatalog catalog = [] {
        ModelCatalog c;
        // The default stands second, so code that simply took the first entry would be caught, and
        // its version differs from that of the others.
        for (const auto& [id, version, is_default] :
             {std::tuple{"MIRAL", "1.0.0", false}, std::tuple{"NOVA", "2.0", true},
              std::tuple{"ZED", "1.0.0", false}}) {
            ModelMetadata m;
            m.id = id;
            m.name = std::string(id) + " Romanized";
            m.display_name = std::string(id) + " Localized";
            m.version = version;
            m.is_default = is_default;
            c.models.push_back(std::move(m));
        }
        return c;
    }();
    return catalog;
}

TEST(InstalledModel, ModelPathsOfCatalogueEntries) {
    TempDir root{"velmora-models"};
    const ModelCatalog& catalog = three_model_catalog();
    // With nothing installed yet, both lookups come back empty.
    EXPECT_FALSE(model_path(root.path(), catalog.models[0]));
    EXPECT_FALSE(default_model_path(catalog, root.path()));
    write_model_folder(root / "MIRAL");
    EXPECT_EQ(model_path(root.path(), catalog.models[0]), root / "MIRAL");
    // The default is NOVA; MIRAL does not stand in for it here.
    EXPECT_FALSE(default_model_path(catalog, root.path()));
    // All files are present this time; the version alone keeps the default from being found.
    write_model_folder(root / "NOVA", "1.0.0");
    EXPECT_FALSE(default_model_path(catalog, root.path())); // the catalogue wants 2.0
    write_model_folder(root / "NOVA", "2.0");
    EXPECT_EQ(default_model_path(catalog, root.path()), root / "NOVA");
    // The folder's name must be the id exactly.
    write_model_folder(root / "zed");
    EXPECT_FALSE(model_path(root.path(), catalog.models[2]));
}

// The cast id follows the last part of the path in lower case, so "/m/NOVA" gives "zephyron.nova".
// The name changes only if it looks like it was not chosen by the user: it is blank, is "Cast "
// with or without a number, repeats the id, or is that of the model the old cast id points to.
TEST(InstalledModel, AlignCastWithCatalogue) {
    struct Case {
        std::string name;
        std::string cast_name;
        std::string cast_id;
        std::string path;
        ModelNameMode mode;
        std::string want_name;
        std::string want_cast_id;
    };
    // The catalogue entry is found without regard to case, as "/m/nova" shows. Without an entry
    // only a blank name is filled, with the folder's name in upper case: "custom" becomes "CUSTOM"
    // while "Cast 2" stays. The path "/" ends in no name, so both the name and the id are left as
    // they were.
    const Case cases[] = {
        {"default name, localized", "Cast 3", "", "/m/NOVA", ModelNameMode::Localized, "NOVA Localized",
         "zephyron.nova"},
        {"default name, romanized", "Cast 3", "", "/m/nova", ModelNameMode::Romanized, "NOVA Romanized",
         "zephyron.nova"},
        {"lower-case default name stays", "cast 3", "", "/m/NOVA", ModelNameMode::Localized, "cast 3",
         "zephyron.nova"},
        {"bare Cast stays", "Cast", "", "/m/NOVA", ModelNameMode::Localized, "Cast", "zephyron.nova"},
        {"\"Cast \" alone is replaced", "Cast ", "", "/m/NOVA", ModelNameMode::Localized, "NOVA Localized",
         "zephyron.nova"},
        {"blank name", "  ", "", "/m/NOVA", ModelNameMode::Localized, "NOVA Localized", "zephyron.nova"},
        {"name repeating the id", "nova", "zephyron.other", "/m/NOVA", ModelNameMode::Romanized,
         "NOVA Romanized", "zephyron.nova"},
        {"name of the previous model", "MIRAL", "zephyron.miral", "/m/NOVA", ModelNameMode::Romanized,
         "NOVA Romanized", "zephyron.nova"},
        {"user's name stays", "Lead", "", "/m/NOVA", ModelNameMode::Localized, "Lead", "zephyron.nova"},
        {"no catalogue entry, blank name", "", "", "/m/custom", ModelNameMode::Localized, "CUSTOM",
         "zephyron.custom"},
        {"no catalogue entry, default name", "Cast 2", "", "/m/custom", ModelNameMode::Localized, "Cast 2",
         "zephyron.custom"},
        {"path without a model", "Cast 2", "zephyron.nova", "/", ModelNameMode::Localized, "Cast 2",
         "zephyron.nova"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        score::VocalCast cast;
        cast.name = c.cast_name;
        cast.cast_id = c.cast_id;
        // A marker that must come through unchanged: setting the model path is up to the caller.
        cast.model_path = "set by the caller";
        align_cast_with_catalog(three_model_catalog(), cast, c.path, c.mode);
        EXPECT_EQ(cast.name, c.want_name);
        EXPECT_EQ(cast.cast_id, c.want_cast_id);
        EXPECT_EQ(cast.model_path, "set by the caller");
    }
}

TEST(InstalledModel, LocalizedWithoutDisplayNameShowsTheName) {
    ModelCatalog catalog = three_model_catalog();
    // Entry 1 is NOVA. With no display name to show, Localized falls back to the plain name
    // instead of leaving the cast's name alone or blank.
    catalog.models[1].display_name.reset();
    score::VocalCast cast;
    cast.name = "Cast 1";
    align_cast_with_catalog(catalog, cast, "/m/NOVA", ModelNameMode::Localized);
    EXPECT_EQ(cast.name, "NOVA Romanized");
}

} // namespace
} // namespace editor::models
