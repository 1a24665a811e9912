// Verified download of a 256 MiB archive from nginx on 127.0.0.1 (goal: at
// least 100 MB/s, peak memory growth at most 16 MiB), and extraction of a
// tar.gz holding a 128 MiB library next to GNU tar unpacking the same archive
// (goal: at most 1.5 times `tar xzf`). Argument 0 writes to the temporary
// folder's disk, 1 to memory (/dev/shm): the download and the extraction both
// flush their files to disk, which on a slow disk is most of their time, and
// GNU tar does not.
#include "editor/download/verified_download.h"
#include "editor/http/tests/nginx_server.h"
#include "editor/runtime/runtime_archive.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Writes `size` bytes of library-like data (half the bits random, so that
// gzip halves it) without holding them in memory.
void write_library_bytes(const fs::path& path, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    for (std::size_t done = 0; done < size; done += block.size()) {
        for (char& c : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            c = static_cast<char>(state & 0x0f);
        }
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - done)));
    }
}

std::string sha256sum(const fs::path& file) {
    return test_support::run({"sha256sum", "--", file.string()}).out.substr(0, 64);
}

// A scratch folder in the temporary folder, or in memory.
std::unique_ptr<test_support::TempDir> scratch(std::int64_t in_memory) {
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string saved = tmpdir != nullptr ? tmpdir : "";
    if (in_memory != 0) {
        ::setenv("TMPDIR", "/dev/shm", 1);
    }
    auto dir = std::make_unique<test_support::TempDir>("velmora-bench");
    if (tmpdir != nullptr) {
        ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    return dir;
}

// Peak resident set size of this process in bytes, since the last reset.
std::uint64_t peak_rss() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    return 0;
}

void reset_peak_rss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_DownloadVerified256MiB(benchmark::State& state) {
    state.counters["goal_min_MBps"] = 100;
    constexpr std::size_t kSize = 256u << 20;
    editor::http::test::NginxServer server;
    write_library_bytes(server.root() / "rt.tgz", kSize);
    const editor::download::DownloadSpec wanted{"ONNX Runtime", server.url("rt.tgz"),
                                                sha256sum(server.root() / "rt.tgz"), kSize};
    const auto scratch_dir = scratch(state.range(0));
    const test_support::TempDir& dir = *scratch_dir;
    std::atomic<std::uint8_t> cancel{0};
    std::uint64_t growth = 0;
    for (auto _ : state) {
        fs::remove(dir / "rt.tgz");
        reset_peak_rss();
        const std::uint64_t before = peak_rss();
        auto done = editor::download::download_verified(dir / "rt.tgz", wanted, cancel,
                                                        [](float, std::string_view) {});
        growth = std::max(growth, peak_rss() - before);
        if (!done) {
            state.SkipWithError(done.error().message().c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
    state.counters["peak_rss_growth_MiB"] = static_cast<double>(growth) / (1 << 20);
}
BENCHMARK(BM_DownloadVerified256MiB)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

struct TarGzFixture {
    std::unique_ptr<test_support::TempDir> scratch_dir;
    const test_support::TempDir& dir = *scratch_dir;
    fs::path archive = dir / "rt.tgz";
    explicit TarGzFixture(std::unique_ptr<test_support::TempDir> scratch) : scratch_dir(std::move(scratch)) {
        fs::create_directories(dir / "tree/ort/lib");
        write_library_bytes(dir / "tree/ort/lib/libonnxruntime.so", 128u << 20);
        test_support::run({"tar", "-czf", archive.string(), "-C", (dir / "tree").string(), "ort"});
        fs::remove_all(dir / "tree");
    }
};

TarGzFixture& tar_gz(std::int64_t in_memory) {
    static TarGzFixture on_disk(scratch(0));
    static TarGzFixture memory(scratch(1));
    return in_memory != 0 ? memory : on_disk;
}

void BM_ExtractLibraries128MiB(benchmark::State& state) {
    auto& fixture = tar_gz(state.range(0));
    std::atomic<std::uint8_t> cancel{0};
    for (auto _ : state) {
        fs::remove_all(fixture.dir / "out");
        auto done = editor::runtime::extract_libraries(fixture.archive, {editor::runtime::ArchiveKind::TarGz},
                                                       fixture.dir / "out", "libonnxruntime.so", cancel);
        if (!done) {
            state.SkipWithError(done.error().message.c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (128u << 20)));
}
BENCHMARK(BM_ExtractLibraries128MiB)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The reference: GNU tar (with gzip beside it) unpacking the same archive.
void BM_TarXzf128MiB(benchmark::State& state) {
    auto& fixture = tar_gz(state.range(0));
    for (auto _ : state) {
        fs::remove_all(fixture.dir / "ref");
        fs::create_directories(fixture.dir / "ref");
        const auto got =
            test_support::run({"tar", "xzf", fixture.archive.string(), "-C", (fixture.dir / "ref").string()});
        if (got.status != 0) {
            state.SkipWithError(got.err.c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (128u << 20)));
}
BENCHMARK(BM_TarXzf128MiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
