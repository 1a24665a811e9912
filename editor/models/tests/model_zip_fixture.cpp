/*
 * Builds voice-model archives for tests and the listing that an installed model should give. The
 * tiny voice's files are read from the source tree as pairs of name and bytes, and either archive
 * builder turns such pairs into a zip under the scratch folder. Failures of the tools are recorded
 * as test failures, and the archive's path is returned even then.
 */
#include "editor/models/tests/model_zip_fixture.h"

#include "base/unicode.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>

namespace editor::models::testing {

namespace fs = std::filesystem;

fs::path tiny_voice_dir() {
    return fs::path(VELMORA_SOURCE_DIR) / "engine/onnx/tests/data/voice";
}

fs::path info_zip(const fs::path& scratch, const ZipFiles& files, const std::string& archive_name) {
    const fs::path tree = scratch / (archive_name + ".tree");
    // The tool runs inside the tree so that entries keep their given relative names; `scratch`
    // must therefore be absolute for this path to hold there.
    std::vector<std::string> argv{"zip", "-q", "-X", (scratch / archive_name).string()};
    for (const auto& [name, bytes] : files) {
        fs::create_directories((tree / name).parent_path());
        test_support::write_file(tree / name, bytes);
        argv.push_back(name);
    }
    EXPECT_TRUE(test_support::require_tool("zip"));
    const auto made = test_support::run(argv, {.working_dir = tree.string()});
    EXPECT_EQ(made.status, 0) << made.err;
    return scratch / archive_name;
}

fs::path python_zip(const fs::path& scratch, const ZipFiles& files, const std::string& archive_name) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [name, bytes] : files) {
        std::string hex;
        for (const unsigned char c : bytes) {
            // Hex carries arbitrary bytes through JSON, whose strings must be UTF-8; a newline
            // byte becomes "0a".
            hex += fmt::format("{:02x}", c);
        }
        list.push_back({name, hex});
    }
    const auto made = test_support::run_python(R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for name, hex in json.loads(sys.stdin.read()):
        z.writestr(zipfile.ZipInfo(name), bytes.fromhex(hex))
)",
                                               {(scratch / archive_name).string()}, {.input = list.dump()});
    EXPECT_EQ(made.status, 0) << made.err;
    return scratch / archive_name;
}

ZipFiles tiny_voice_files(const std::string& folder, bool upper) {
    ZipFiles files;
    for (const std::string name : {"info.toml", "t.bin", "p.bin", "s.bin", "v.bin"}) {
        const std::string stored = upper ? base::ascii_uppercase(name) : std::string(name);
        // Folder "M" with `upper` gives "M/INFO.TOML"; an empty folder adds no leading slash.
        files.emplace_back(folder.empty() ? stored : folder + "/" + stored,
                           test_support::read_file(tiny_voice_dir() / name));
    }
    return files;
}

std::map<std::string, std::string> tiny_voice_listing() {
    std::map<std::string, std::string> files;
    for (const std::string name : {"info.toml", "t.bin", "p.bin", "s.bin", "v.bin"}) {
        files[name] = "f:" + test_support::read_file(tiny_voice_dir() / name);
    }
    return files;
}

} // namespace editor::models::testing
