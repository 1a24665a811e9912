// The listing the build embeds: every shared library the editor program
// links directly (its NEEDED entries, less the C and C++ runtimes and the
// compiler's sanitizer runtimes) has a row named by its Debian source
// package and version, with a licence text; the bundled packages' texts are
// their own files. readelf, dpkg and dpkg-query are the references.
#include "editor/ui/shell/about/license_catalog.h"

#include "test_support/build_paths.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace editor::ui {
namespace {

const LicensePackageRow* row_named(const LicenseCatalog& catalog, const std::string& prefix) {
    for (const LicensePackageRow& row : catalog.rows) {
        if (row.label.starts_with(prefix)) {
            return &row;
        }
    }
    return nullptr;
}

TEST(ShippedLicenseListing, EveryLinkedLibraryHasARowWithItsSourceVersionAndText) {
    const LicenseCatalog& catalog = license_catalog();
    const std::string program = VELMORA_BINARY_DIR "/bin/velmora";
    const test_support::RunResult elf = test_support::run({"readelf", "-d", program});
    ASSERT_EQ(elf.status, 0) << elf.err;
    const std::set<std::string> runtimes{"libc.so.6",           "libm.so.6",    "libstdc++.so.6",
                                         "libgcc_s.so.1",       "libasan.so.8", "libubsan.so.1",
                                         "ld-linux-x86-64.so.2"};
    const std::regex needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
    int checked = 0;
    for (std::sregex_iterator it(elf.out.begin(), elf.out.end(), needed), end; it != end; ++it) {
        const std::string library = (*it)[1];
        if (runtimes.contains(library)) {
            continue;
        }
        const test_support::RunResult owner = test_support::run({"dpkg", "-S", "*/" + library});
        ASSERT_EQ(owner.status, 0) << library << ": " << owner.err;
        // "libfoo1:amd64: /usr/lib/x86_64-linux-gnu/libfoo.so.1" (the first owner).
        const std::string package = owner.out.substr(0, owner.out.find(':'));
        const test_support::RunResult source =
            test_support::run({"dpkg-query", "-W", "-f", "${source:Package} ${source:Version}", package});
        ASSERT_EQ(source.status, 0) << package;
        const LicensePackageRow* row = row_named(catalog, source.out + "  ");
        ASSERT_NE(row, nullptr) << library << " (" << source.out << ") has no row";
        ASSERT_FALSE(row->licenses.empty()) << source.out;
        for (const auto& [id, text] : row->licenses) {
            EXPECT_FALSE(text->empty()) << source.out << " " << id;
        }
        ++checked;
    }
    EXPECT_GE(checked, 15);
}

TEST(ShippedLicenseListing, BundledTextsAreTheirOwnFiles) {
    const LicenseCatalog& catalog = license_catalog();
    struct Case {
        const char* row;
        const char* id;
        const char* file;
    };
    const std::vector<Case> cases{
        {"QuickJS 2021-03-27  ", "LicenseRef-QuickJS", "quickjs/LICENSE"},
        {"ONNX Runtime 1.29.0  ", "LicenseRef-ONNX-Runtime", "onnxruntime/LICENSE"},
        {"ONNX Runtime 1.29.0  ", "LicenseRef-ONNX-Runtime-third-party-notices",
         "onnxruntime/ThirdPartyNotices.txt"},
        {"Phosphor Icons 2.1.2  ", "LicenseRef-Phosphor-Icons", "phosphor/LICENSE"},
    };
    for (const Case& c : cases) {
        const LicensePackageRow* row = row_named(catalog, c.row);
        ASSERT_NE(row, nullptr) << c.row;
        const auto found = std::find_if(row->licenses.begin(), row->licenses.end(),
                                        [&](const auto& pair) { return pair.first == c.id; });
        ASSERT_NE(found, row->licenses.end()) << c.id;
        // Compared whole, byte for byte (line ends included); not printed.
        EXPECT_TRUE(*found->second ==
                    test_support::read_file(std::string(VELMORA_SOURCE_DIR "/.deps/") + c.file))
            << c.id;
    }
}

} // namespace
} // namespace editor::ui
