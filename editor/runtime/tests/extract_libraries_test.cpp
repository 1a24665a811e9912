// Runtime archive extraction on archives built here by independent tools:
// GNU tar, Info-ZIP zip and Python's zipfile, with unzip as the reference
// for damaged archives.
#include "editor/runtime/runtime_archive.h"

#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

namespace editor::runtime {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::run;
using test_support::TempDir;
using test_support::tree_listing;
using test_support::write_file;

// The files of a destination folder: name to contents; links and anything
// else that is no regular file fail the test.
std::map<std::string, std::string> extracted(const fs::path& destination) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(destination)) {
        // symlink_status() looks at the entry itself. A plain status() would follow a link to a
        // regular file and let it pass.
        EXPECT_TRUE(fs::is_regular_file(entry.symlink_status())) << entry.path();
        files[entry.path().filename().string()] = read_file(entry.path());
    }
    return files;
}

// Runs a tool that prepares test input. The fatal assertions require a function returning void and
// leave only this helper, so the calling test goes on after the failure is recorded.
void must_run(const std::vector<std::string>& argv, const std::string& working_dir = {}) {
    ASSERT_TRUE(test_support::require_tool(argv[0]));
    const auto result = run(argv, test_support::RunOptions{.working_dir = working_dir});
    ASSERT_EQ(result.status, 0) << argv[0] << ": " << result.err;
}

// Builds a zip with Python's zipfile: `entries` as (name, bytes) pairs in
// order, names stored exactly as given, deflated or stored.
void python_zip(const fs::path& zip, const std::vector<std::pair<std::string, std::string>>& entries,
                bool stored = false) {
    // The script gets all names and contents as arguments, so nothing has to be quoted inside the
    // Python text. The zip's path is sys.argv[1]; entry 0 uses arguments 2 and 3, entry 1 uses 4
    // and 5, and so on.
    std::string script = std::string("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.") +
                         (stored ? "ZIP_STORED" : "ZIP_DEFLATED") + ")\n";
    std::vector<std::string> args{zip.string()};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        script += "z.writestr(sys.argv[" + std::to_string(2 + 2 * i) + "], sys.argv[" +
                  std::to_string(3 + 2 * i) + "].encode())\n";
        args.push_back(entries[i].first);
        args.push_back(entries[i].second);
    }
    script += "z.close()\n";
    const auto made = test_support::run_python(script, args);
    ASSERT_EQ(made.status, 0) << made.err;
}

// One extraction set-up with its own temporary folder. The destination lies two levels down and
// does not exist at first, so the extraction has to make "stage" as well. `root` must stay
// declared before `destination`, whose initialiser uses it.
struct Extraction {
    TempDir root{"velmora-extract"};
    fs::path destination = root / "stage/.onnxruntime.install";
    std::atomic<std::uint8_t> cancel{0};

    std::expected<void, base::IoError> from(const fs::path& archive, ArchiveKind::Value kind) {
        return extract_libraries(archive, ArchiveKind{kind}, destination, "libonnxruntime.so", cancel);
    }
};

TEST(RuntimeArchive, KindWordsAreExact) {
    EXPECT_EQ(ArchiveKind::parse("zip"), ArchiveKind{ArchiveKind::Zip});
    EXPECT_EQ(ArchiveKind::parse("tar_gz"), ArchiveKind{ArchiveKind::TarGz});
    // Near misses of the two words: other case, surrounding spaces and the usual file extensions.
    // Nothing is trimmed or folded, and the error repeats the word exactly as it was given.
    for (const char* word : {"tar.gz", "ZIP", " zip", "zip ", "", "tgz"}) {
        auto got = ArchiveKind::parse(word);
        ASSERT_FALSE(got) << word;
        EXPECT_EQ(got.error().message, std::string("unsupported runtime archive kind ") + word);
        EXPECT_EQ(got.error().code, EINVAL);
    }
}

// Only the last path component decides, with "/" and "\" both taken as separators. The extension
// matches in either case, and ".so" may be followed by a version, as in
// "libonnxruntime.so.1.24.0", but not by other letters, as in "x.sox". The name comes back with
// its case unchanged.
TEST(RuntimeArchive, LibraryNames) {
    const struct {
        const char* path;
        const char* name; // nullptr: no library
    } cases[] = {
        {"lib/libonnxruntime.so", "libonnxruntime.so"},
        {"lib/libonnxruntime.so.1.24.0", "libonnxruntime.so.1.24.0"},
        {"LIBFOO.SO", "LIBFOO.SO"},
        {"bin/foo.DLL", "foo.DLL"},
        {"a\\b\\onnxruntime.dll", "onnxruntime.dll"},
        {"lib/libonnxruntime.1.24.0.dylib", "libonnxruntime.1.24.0.dylib"},
        {"../../x.so", "x.so"},
        {"/abs/x.so", "x.so"},
        {"x.sox", nullptr},
        {"README.md", nullptr},
        {"include/onnxruntime_c_api.h", nullptr},
        {"lib/cmake/config.cmake", nullptr},
        {"lib/", nullptr},
        {"", nullptr},
        {"lib.so/readme", nullptr},
    };
    for (const auto& c : cases) {
        const auto got = native_library_name(c.path);
        // The null case needs its own branch because a std::string must not be built from a null
        // pointer.
        if (c.name == nullptr) {
            EXPECT_FALSE(got) << c.path;
        } else {
            // Compares the optional itself, so a missing name is reported as a mismatch and not
            // dereferenced.
            EXPECT_EQ(got, std::string(c.name)) << c.path;
        }
    }
}

// Where a version may stand depends on the platform's naming: after the whole name for ".so"
// ("libonnxruntime.so.1"), before the extension for ".dylib" ("libonnxruntime.1.24.0.dylib"). The
// match is case-sensitive, unlike the library test above, and a longer stem such as
// "libonnxruntime_providers_shared" does not count.
TEST(RuntimeArchive, EntryLibraryNames) {
    const struct {
        const char* file;
        const char* entry;
        bool counts;
    } cases[] = {
        {"libonnxruntime.so", "libonnxruntime.so", true},
        {"libonnxruntime.so.1", "libonnxruntime.so", true},
        {"libonnxruntime.so.1.24.0", "libonnxruntime.so", true},
        {"libonnxruntime.so.", "libonnxruntime.so", true}, // 18 bytes
        {"libonnxruntime.SO.1", "libonnxruntime.so", false},
        {"libonnxruntime_providers_shared.so", "libonnxruntime.so", false},
        {"libonnxruntime.1.24.0.dylib", "libonnxruntime.dylib", true},
        {"libonnxruntime.dylib", "libonnxruntime.dylib", true},
        {"libonnxruntime.so.1", "onnxruntime.dll", false},
        {"onnxruntime.dll", "onnxruntime.dll", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_entry_library(c.file, c.entry), c.counts) << c.file << " / " << c.entry;
    }
}

// A runtime build as its publisher lays it out: the plain name a link to a
// link to the one regular file, a hard link, headers and other files.
TEST(RuntimeArchive, TarWithLinksYieldsTheVersionedLibraryAndAPlainCopy) {
    // The 120-character folder gives a path too long for the 100-byte name field of a tar header.
    // GNU and pax archives store such names differently, so both are tried.
    for (const char* format : {"gnu", "pax"}) {
        Extraction x;
        const fs::path tree = x.root / "tree";
        const std::string long_dir(120, 'd');
        fs::create_directories(tree / "ort/lib" / long_dir);
        fs::create_directories(tree / "ort/include");
        fs::create_directories(tree / "ort/bin");
        write_file(tree / "ort/lib/libonnxruntime.so.1.24.0", "ORT CODE");
        // "libonnxruntime.so" points to "libonnxruntime.so.1", which points to the versioned file.
        // Neither link is extracted; the plain name in the result is a copy of the regular file.
        fs::create_symlink("libonnxruntime.so.1.24.0", tree / "ort/lib/libonnxruntime.so.1");
        fs::create_symlink("libonnxruntime.so.1", tree / "ort/lib/libonnxruntime.so");
        fs::create_hard_link(tree / "ort/lib/libonnxruntime.so.1.24.0", tree / "ort/lib/zz-hard.so");
        write_file(tree / "ort/lib" / long_dir / "libonnxruntime_providers_shared.so", "PROVIDERS");
        write_file(tree / "ort/include/onnxruntime_c_api.h", "header");
        write_file(tree / "ort/README.md", "readme");
        write_file(tree / "ort/LIBFOO.SO", "upper");
        write_file(tree / "ort/bin/foo.DLL", "dll");
        write_file(tree / "ort/lib/caf\xe9.so", "latin-1 name"); // not UTF-8: skipped
        // The FIFO has a library's name but is no regular file, so it must be missing from the
        // result.
        ASSERT_EQ(::mkfifo((tree / "ort/lib/pipe.so").c_str(), 0644), 0);
        const fs::path archive = x.root / "ort.tgz";
        // Sorting puts "libonnxruntime.so.1.24.0" ahead of "zz-hard.so", so tar stores the
        // contents under the versioned name and the second name as a hard link to it. In directory
        // order the two could change roles, and the expected files would no longer hold.
        must_run(
            {"tar", "--sort=name", "--format", format, "-czf", archive.string(), "-C", tree.string(), "ort"});
        // Taken after the archive is built, so that the archive and the source tree belong to the
        // state that must not change.
        const auto before = tree_listing(x.root.path());

        auto done = x.from(archive, ArchiveKind::TarGz);
        ASSERT_TRUE(done) << format << ": " << done.error().message;

        const std::map<std::string, std::string> want{{"libonnxruntime.so.1.24.0", "ORT CODE"},
                                                      {"libonnxruntime.so", "ORT CODE"},
                                                      {"libonnxruntime_providers_shared.so", "PROVIDERS"},
                                                      {"LIBFOO.SO", "upper"},
                                                      {"foo.DLL", "dll"}};
        EXPECT_EQ(extracted(x.destination), want) << format;
        // Nothing written anywhere else.
        auto after = tree_listing(x.root.path());
        // Finds files that were there before and have since vanished or changed their kind; the
        // loop after it finds new ones.
        for (const auto& [path, kind] : before) {
            EXPECT_EQ(after[path], kind) << path;
        }
        for (const auto& [path, kind] : after) {
            // "stage" covers both the destination and its parent, which the extraction creates
            // itself.
            EXPECT_TRUE(before.contains(path) || path.starts_with("stage")) << path;
        }
        // The copy keeps the permission bits of the file it was made from.
        EXPECT_EQ(fs::status(x.destination / "libonnxruntime.so").permissions(),
                  fs::status(x.destination / "libonnxruntime.so.1.24.0").permissions());
    }
}

// Two folders hold a library of the same name. "capi" is named first on zip's command line, so its
// "FIRST" must win over "SECOND" from "other", since the flat destination has room for one file
// per name.
TEST(RuntimeArchive, InfoZipArchives) {
    Extraction x;
    const fs::path tree = x.root / "tree";
    fs::create_directories(tree / "capi/empty_dir");
    fs::create_directories(tree / "other");
    write_file(tree / "capi/libonnxruntime.so.1.24.1", "FIRST");
    fs::create_symlink("libonnxruntime.so.1.24.1", tree / "capi/libonnxruntime.so");
    write_file(tree / "capi/libonnxruntime_providers_cuda.so", "CUDA");
    write_file(tree / "other/libonnxruntime.so.1.24.1", "SECOND");
    const fs::path stored = x.root / "stored.zip";
    // -y keeps the link as a link; -0 stores without compression.
    must_run({"zip", "-q", "-r", "-y", "-0", stored.string(), "capi", "other"}, tree.string());
    const fs::path deflated = x.root / "deflated.zip";
    must_run({"zip", "-q", "-r", "-y", deflated.string(), "capi", "other"}, tree.string());

    for (const fs::path& archive : {stored, deflated}) {
        // Both archives give the same names, so files left from the stored one could hide a
        // failure with the deflated one. Removing a folder that does not exist yet is no error.
        fs::remove_all(x.destination);
        auto done = x.from(archive, ArchiveKind::Zip);
        ASSERT_TRUE(done) << archive << ": " << done.error().message;
        const std::map<std::string, std::string> want{{"libonnxruntime.so.1.24.1", "FIRST"},
                                                      {"libonnxruntime.so", "FIRST"},
                                                      {"libonnxruntime_providers_cuda.so", "CUDA"}};
        EXPECT_EQ(extracted(x.destination), want) << archive;
    }

    // Encrypted entries fail with the zip reader's error.
    const fs::path encrypted = x.root / "encrypted.zip";
    must_run({"zip", "-q", "-r", "-P", "secret", encrypted.string(), "capi"}, tree.string());
    fs::remove_all(x.destination);
    auto refused = x.from(encrypted, ArchiveKind::Zip);
    ASSERT_FALSE(refused);
    // The wording belongs to the zip reader, so the test asks only for some text.
    EXPECT_FALSE(refused.error().message.empty());
}

// A wheel is a zip file. Whatever path an entry claims, a library ends up in the destination under
// its last component: "../escape.so" becomes "escape.so" and "/abs/absolute.so" becomes
// "absolute.so". Of two entries with the same final name, the earlier one stays, so "SHARED" is
// kept and "LATER DUPLICATE" is dropped.
TEST(RuntimeArchive, WheelFromPythonZipfileWithHostileNames) {
    Extraction x;
    const fs::path wheel = x.root / "onnxruntime_gpu-1.24.1-cp311-cp311-linux_x86_64.whl";
    python_zip(wheel, {
                          {"onnxruntime/__init__.py", "python"},
                          {"onnxruntime/capi/libonnxruntime.so.1.24.1", "ORT"},
                          {"onnxruntime/capi/libonnxruntime_providers_shared.so", "SHARED"},
                          {"onnxruntime/capi/onnxruntime_pybind11_state.so", "PYBIND"},
                          {"other/libonnxruntime_providers_shared.so", "LATER DUPLICATE"},
                          {"../escape.so", "CLIMBER"},
                          {"/abs/absolute.so", "ABSOLUTE"},
                          {"win\\dir\\onnxruntime.dll", "BACKSLASHES"},
                          {"lib/\xc3\xbcn\xc3\xaf.so", "UTF-8 NAME"},
                          {"onnxruntime_gpu-1.24.1.dist-info/RECORD", "record"},
                      });
    const auto before = tree_listing(x.root.path());
    auto done = x.from(wheel, ArchiveKind::Zip);
    ASSERT_TRUE(done) << done.error().message;

    // "libonnxruntime.so" is not in the wheel; it is the plain copy made from
    // "libonnxruntime.so.1.24.1".
    const std::map<std::string, std::string> want{
        {"libonnxruntime.so.1.24.1", "ORT"},
        {"libonnxruntime.so", "ORT"},
        {"libonnxruntime_providers_shared.so", "SHARED"},
        {"onnxruntime_pybind11_state.so", "PYBIND"},
        {"escape.so", "CLIMBER"},
        {"absolute.so", "ABSOLUTE"},
        {"onnxruntime.dll", "BACKSLASHES"},
        {"\xc3\xbcn\xc3\xaf.so", "UTF-8 NAME"},
    };
    EXPECT_EQ(extracted(x.destination), want);
    // This is where "../escape.so" would land if it were resolved against the destination. It
    // needs its own check because the sweep below accepts everything under "stage".
    EXPECT_FALSE(fs::exists(x.root / "stage/escape.so"));
    // "/abs" lies outside the temporary folder, where the tree listing cannot see it.
    EXPECT_FALSE(fs::exists("/abs"));
    auto after = tree_listing(x.root.path());
    for (const auto& [path, kind] : after) {
        EXPECT_TRUE(before.contains(path) || path.starts_with("stage")) << path;
    }
}

TEST(RuntimeArchive, ADamagedZipEntryIsAnError) {
    Extraction x;
    const fs::path zip = x.root / "rt.zip";
    const std::string body(5000, 'L');
    // Stored without compression, the 5000 bytes lie in the file as they are, so a changed byte is
    // plain data and shows up only in the checksum.
    python_zip(zip, {{"lib/libonnxruntime.so", body}}, /*stored=*/true);
    // Flip a byte of the stored data: the entry's CRC no longer matches.
    const auto damaged = test_support::run_python("import sys\n"
                                                  "data = bytearray(open(sys.argv[1], 'rb').read())\n"
                                                  "start = 30 + len('lib/libonnxruntime.so')\n"
                                                  "data[start + 5] ^= 0x01\n"
                                                  "open(sys.argv[1], 'wb').write(data)\n",
                                                  {zip.string()});
    ASSERT_EQ(damaged.status, 0) << damaged.err;
    ASSERT_TRUE(test_support::require_tool("unzip"));
    EXPECT_NE(run({"unzip", "-tq", zip.string()}).status, 0); // the reference rejects it too

    auto got = x.from(zip, ArchiveKind::Zip);
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().message.find("CRC"), std::string::npos) << got.error().message;
    // The checksum can be judged only once the data has been read, so bytes that fail it must not
    // already stand under the final name.
    EXPECT_FALSE(fs::exists(x.destination / "libonnxruntime.so"));
}

TEST(RuntimeArchive, EmptyAndMissingEntryLibraries) {
    Extraction x;
    const fs::path empty = x.root / "empty.zip";
    python_zip(empty, {{"lib/libfoo.so", "FOO"}, {"lib/libonnxruntime.so", ""}});
    auto got = x.from(empty, ArchiveKind::Zip);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "runtime library `libonnxruntime.so` is empty");
    EXPECT_EQ(got.error().code, EBADMSG);
    // A failed extraction does not tidy up. The library extracted earlier stays, and the empty
    // entry library is still under its temporary name because it was never given the final one.
    // The installer removes such a staging folder at its next attempt.
    EXPECT_EQ(extracted(x.destination),
              (std::map<std::string, std::string>{{"libfoo.so", "FOO"}, {"libonnxruntime.part", ""}}));

    Extraction y;
    const fs::path none = y.root / "none.zip";
    // "libother.so.1" counts as a library and is extracted, but neither file is the entry library
    // or a versioned form of it.
    python_zip(none, {{"lib/libonnxruntime_providers_shared.so", "P"}, {"lib/libother.so.1", "O"}});
    got = y.from(none, ArchiveKind::Zip);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "ONNX Runtime entry library missing");
    EXPECT_EQ(got.error().code, ENOENT);
    // The missing entry library is no obstacle to extracting the others: both are on disk although
    // the call fails.
    EXPECT_EQ(extracted(y.destination),
              (std::map<std::string, std::string>{{"libonnxruntime_providers_shared.so", "P"},
                                                  {"libother.so.1", "O"}}));

    // libarchive's zip reader does not recognise a zip without entries (its
    // central directory is empty), so that one fails with the reader's error.
    Extraction z;
    python_zip(z.root / "nothing.zip", {});
    got = z.from(z.root / "nothing.zip", ArchiveKind::Zip);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "Unrecognized archive format");
    // is_empty() throws for a path that does not exist, so this also shows that the destination
    // was made although the reader refused the archive.
    EXPECT_TRUE(fs::is_empty(z.destination));
}

// With the level already raised, both archive kinds must stop before the first library is written.
// The destination folder is made all the same.
TEST(RuntimeArchive, CancelRaisedBeforeTheCall) {
    Extraction x;
    python_zip(x.root / "rt.zip", {{"libonnxruntime.so", "ORT"}});
    fs::create_directories(x.root / "t");
    write_file(x.root / "t/libonnxruntime.so", "ORT");
    must_run(
        {"tar", "-czf", (x.root / "rt.tgz").string(), "-C", (x.root / "t").string(), "libonnxruntime.so"});
    x.cancel = 1;
    for (const auto& [archive, kind] :
         {std::pair{x.root / "rt.zip", ArchiveKind::Zip}, std::pair{x.root / "rt.tgz", ArchiveKind::TarGz}}) {
        // Removed in each round so that the folder found afterwards was made by this very call.
        fs::remove_all(x.destination);
        auto got = x.from(archive, kind);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message, "install cancelled");
        EXPECT_EQ(got.error().code, EINTR);
        EXPECT_TRUE(fs::is_directory(x.destination));
        EXPECT_TRUE(fs::is_empty(x.destination));
    }
}

// The archive is read as the kind the caller names, so a good zip passed as "tar_gz" fails just as
// junk does. Those texts come from the reader and are not pinned; the one for a missing file is.
TEST(RuntimeArchive, WrongKindsAndMissingArchivesFailWithTheReadersErrors) {
    Extraction x;
    python_zip(x.root / "rt.zip", {{"libonnxruntime.so", "ORT"}});
    write_file(x.root / "junk", "this is no archive at all, neither zip nor gzip");
    const struct {
        fs::path archive;
        ArchiveKind::Value kind;
    } cases[] = {
        {x.root / "rt.zip", ArchiveKind::TarGz},
        {x.root / "junk", ArchiveKind::Zip},
        {x.root / "junk", ArchiveKind::TarGz},
    };
    for (const auto& c : cases) {
        auto got = x.from(c.archive, c.kind);
        ASSERT_FALSE(got) << c.archive;
        EXPECT_FALSE(got.error().message.empty());
    }
    auto missing = x.from(x.root / "missing.zip", ArchiveKind::Zip);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

TEST(RuntimeArchive, OutputsAreNeverWrittenThroughALink) {
    Extraction x;
    python_zip(x.root / "rt.zip", {{"lib/libonnxruntime.so", "ORT"}});
    // Made by the test this time, because the links have to be in place before the extraction
    // starts.
    fs::create_directories(x.destination);
    write_file(x.root / "outside", "precious");
    // A link planted where the temporary file goes.
    fs::create_symlink(x.root / "outside", x.destination / "libonnxruntime.part");
    auto got = x.from(x.root / "rt.zip", ArchiveKind::Zip);
    ASSERT_FALSE(got);
    // ELOOP is what opening a symbolic link gives when following it is forbidden. The temporary
    // file is therefore refused at the open, before a byte could reach "outside".
    EXPECT_EQ(got.error().code, ELOOP);
    EXPECT_EQ(read_file(x.root / "outside"), "precious");

    // A link planted at the final name is replaced, not written through.
    fs::remove(x.destination / "libonnxruntime.part");
    fs::create_symlink(x.root / "outside", x.destination / "libonnxruntime.so");
    ASSERT_TRUE(x.from(x.root / "rt.zip", ArchiveKind::Zip));
    EXPECT_EQ(read_file(x.root / "outside"), "precious");
    // The helper also rejects links, so this shows that "libonnxruntime.so" is now a regular file
    // of its own.
    EXPECT_EQ(extracted(x.destination), (std::map<std::string, std::string>{{"libonnxruntime.so", "ORT"}}));
}

TEST(RuntimeArchive, TheCallersLocaleIsKept) {
    Extraction x;
    // The folder name has characters outside ASCII, so reading this entry depends on how names are
    // converted, which is where a locale matters.
    python_zip(x.root / "rt.zip", {{"lib/\xc3\xa9t\xc3\xa9/libonnxruntime.so", "ORT"}});
    // With a null locale, uselocale() changes nothing and returns the calling thread's current
    // one.
    const locale_t before = ::uselocale(locale_t{});
    ASSERT_TRUE(x.from(x.root / "rt.zip", ArchiveKind::Zip));
    EXPECT_EQ(::uselocale(locale_t{}), before);
    // The thread's locale and the process-wide one are separate settings, so each is checked. A
    // null second argument only queries; "C" is what every program starts with.
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
}

} // namespace
} // namespace editor::runtime
