// The editor's own writers of whole files (a pitch-effect preset, a runtime's
// or a voice's install record, a captured frame as PNG), each driven the same
// way: a failed write, a target that is no regular file, a writer killed
// outright.
#include "editor/f0fxp/preset_files.h"
#include "editor/runtime/install_folder.h"
#include "editor/ui/platform/png_file.h"

#include "test_support/file_writes.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Writer {
    const char* name;
    const char* target;     // the file name the test writes
    const char* next_write; // another file in the same folder
    std::function<bool(const fs::path&)> write;
    // A link at the target is replaced, never followed (a file below a folder
    // the editor owns); else it counts as what it names.
    bool replaces_links = false;
};

const std::vector<Writer>& writers() {
    static const std::vector<Writer> all = {
        {"pitch-effect preset", "v.f0fxp.ron", "w.f0fxp.ron",
         [](const fs::path& path) { return editor::f0fxp::write_preset_atomic(path, {}).has_value(); }},
        {"install record", "velmora-model.toml", "runtime.toml",
         [](const fs::path& path) { return editor::runtime::atomic_write(path, "format = 1\n").has_value(); },
         true},
        {"captured frame", "frame.png", "other.png",
         [](const fs::path& path) {
             editor::ui::CapturedImage image{.width = 4, .height = 4, .rgba = std::vector<std::uint8_t>(64)};
             for (std::size_t i = 0; i < image.rgba.size(); ++i) {
                 image.rgba[i] = static_cast<std::uint8_t>(i * 37);
             }
             return editor::ui::write_png_file(path, image).has_value();
         }},
    };
    return all;
}

// Started again as a child with this variable set to "{writer} {folder}",
// the test program writes that writer's target in the folder and exits.
constexpr const char* kChildVariable = "VELMORA_OUTPUT_FILES_CHILD";

const bool kChildRan = [] {
    const char* value = std::getenv(kChildVariable);
    if (value == nullptr || *value == '\0') {
        return false;
    }
    std::istringstream words(value);
    std::size_t index = 0;
    std::string folder;
    words >> index >> folder;
    const Writer& writer = writers().at(index);
    const bool written = writer.write(fs::path(folder) / writer.target);
    std::fflush(nullptr);
    std::_Exit(written ? 0 : 1);
}();

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A write that fails part way (the file-size limit stands for a full disk)
// leaves the earlier file whole and nothing beside it.
TEST(OutputFiles, AFailedWriteLeavesTheEarlierFileWholeAndNoTemporary) {
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        test_support::TempDir dir;
        const fs::path target = dir / writer.target;
        test_support::write_file(target, "the earlier file");
        bool written = true;
        {
            const test_support::FileSizeLimit limit(8);
            written = writer.write(target);
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(test_support::read_file(target), "the earlier file");
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{writer.target});
    }
}

// A FIFO, a device, a socket or a link to a FIFO (where links are followed)
// is refused and left as it was. A FIFO has a reader waiting, so that a writer that opened it would
// neither block nor go unseen: nothing may arrive.
TEST(OutputFiles, ATargetThatIsNoRegularFileIsRefusedAndLeftAlone) {
    for (const Writer& writer : writers()) {
        for (const test_support::SpecialNode kind : test_support::kSpecialNodes) {
            SCOPED_TRACE(std::string(writer.name) + ", " +
                         std::string(test_support::special_node_name(kind)));
            test_support::TempDir dir;
            const fs::path target = dir / writer.target;
            test_support::make_special_node(target, kind);
            if (writer.replaces_links && fs::is_symlink(target)) {
                continue; // replaced as a link (see install_folder_test.cpp)
            }
            const std::vector<std::string> before = entries(dir.path());
            const std::string identity = test_support::node_identity(target);
            int reader = -1;
            if (kind == test_support::SpecialNode::Fifo || kind == test_support::SpecialNode::LinkToFifo) {
                reader = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                ASSERT_GE(reader, 0);
            }
            EXPECT_FALSE(writer.write(target));
            EXPECT_EQ(test_support::node_identity(target), identity);
            EXPECT_EQ(entries(dir.path()), before);
            if (reader >= 0) {
                char byte = 0;
                EXPECT_LE(::read(reader, &byte, 1), 0) << "bytes were written into the FIFO";
                ::close(reader);
            }
        }
    }
}

// A link to a regular file in another folder stays that link where links
// are followed: the file it leads to takes the write and keeps its
// permissions (0600 stays 0600). Below a folder the editor owns the link
// itself is replaced and the file it led to is left alone.
TEST(OutputFiles, ALinkToARegularFileStaysAndItsFileTakesTheWrite) {
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        test_support::TempDir dir;
        test_support::TempDir elsewhere;
        const fs::path target = dir / writer.target;
        const fs::path file = elsewhere / writer.target;
        test_support::write_file(file, "the earlier file");
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
        fs::create_symlink(file, target);
        ASSERT_TRUE(writer.write(target));
        if (writer.replaces_links) {
            EXPECT_FALSE(fs::is_symlink(target));
            EXPECT_EQ(test_support::read_file(file), "the earlier file");
        } else {
            ASSERT_TRUE(fs::is_symlink(target));
            EXPECT_EQ(fs::read_symlink(target), file);
            EXPECT_NE(test_support::read_file(file), "the earlier file");
            EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        }
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{writer.target});
        EXPECT_EQ(entries(elsewhere.path()), std::vector<std::string>{writer.target});
    }
}

// A writer killed outright at its rename (by strace, as an out-of-memory
// kill would) leaves the earlier file and its temporary; the next writer in
// that folder, of another file, removes the temporary.
TEST(OutputFiles, TheTemporaryOfAWriterKilledOutrightIsRemovedByTheNextWriter) {
    for (std::size_t index = 0; index < writers().size(); ++index) {
        const Writer& writer = writers()[index];
        SCOPED_TRACE(writer.name);
        test_support::TempDir dir;
        const fs::path target = dir / writer.target;
        test_support::write_file(target, "the earlier file");
        test_support::RunOptions options;
        options.extra_env = {std::string(kChildVariable) + "=" + std::to_string(index) + " " +
                             dir.path().string()};
        const auto killed = test_support::killed_at_first_rename({test_support::this_program()}, options);
        ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
        EXPECT_EQ(test_support::read_file(target), "the earlier file");
        ASSERT_EQ(entries(dir.path()).size(), 2u);

        ASSERT_TRUE(writer.write(dir / writer.next_write));
        std::vector<std::string> want = {writer.target, writer.next_write};
        std::sort(want.begin(), want.end());
        EXPECT_EQ(entries(dir.path()), want);
    }
}

} // namespace
