// The scripted stand-in engine (fake_engine/fake_quillstone.cpp) as tests
// use it: its environment set for one scope, and the record it keeps of every
// process start and every request it read.
#pragma once

#include "test_support/build_paths.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace editor::engine_client::testing {

inline const std::string kFakeQuillstone = std::string(VELMORA_BINARY_DIR) + "/tests/fake_quillstone";
inline const std::string kBuiltQuillstone = std::string(VELMORA_BINARY_DIR) + "/bin/quillstone";

// What the fake engines of one scope wrote into their record file.
struct FakeRecord {
    struct Start {
        std::string pid;
        std::string runtime_library; // QUILLSTONE_ORT_LIB, "-" when absent
    };
    struct Received {
        std::string pid;
        std::string request_id;
        std::string job_id;
        std::uint64_t revision = 0;
        std::string kind;
        std::string target; // CancelJob: the job it names
    };
    std::vector<Start> starts;
    std::vector<Received> requests;
    std::vector<std::string> exits;      // pids of the fakes that ended by themselves
    std::vector<std::string> noise_done; // pids of the fakes that sent all their noise

    // "1 Handshake, 2 EnsureStage, 3 CancelJob job-2": each request's number
    // (its request id and job id must agree) and kind.
    std::string summary() const {
        std::string out;
        for (const Received& r : requests) {
            std::string n = r.request_id.substr(r.request_id.find('-') + 1);
            if (r.job_id != "job-" + n) {
                n = r.request_id + "/" + r.job_id;
            }
            out += (out.empty() ? "" : ", ") + n + " " + r.kind + (r.target.empty() ? "" : " " + r.target);
        }
        return out;
    }
    int count(const std::string& kind) const {
        int n = 0;
        for (const Received& r : requests) {
            n += r.kind == kind ? 1 : 0;
        }
        return n;
    }
};

inline FakeRecord read_fake_record(const std::filesystem::path& file) {
    FakeRecord record;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "start") {
            FakeRecord::Start start;
            std::string ort;
            words >> start.pid >> ort;
            start.runtime_library = ort.substr(4); // after "ort="
            record.starts.push_back(start);
        } else if (first == "exit" || first == "noise-done") {
            std::string pid;
            words >> pid;
            (first == "exit" ? record.exits : record.noise_done).push_back(pid);
        } else {
            FakeRecord::Received r;
            r.pid = first;
            words >> r.request_id >> r.job_id >> r.revision >> r.kind >> r.target;
            record.requests.push_back(r);
        }
    }
    return record;
}

// The fake engine named by QUILLSTONE_BIN for one scope, answering by
// `rules` (see fake_quillstone.cpp), with its record and release file in a
// scratch folder that is also the data directory's parent.
class FakeEngineScope {
public:
    explicit FakeEngineScope(const std::string& rules)
        : bin_("QUILLSTONE_BIN", kFakeQuillstone), rules_("FAKE_QUILLSTONE_RULES", rules),
          record_("FAKE_QUILLSTONE_LOG", (scratch_.path() / "record.txt").string()),
          release_("FAKE_QUILLSTONE_RELEASE", (scratch_.path() / "release").string()),
          portable_("VELMORA_PORTABLE_DIR", (scratch_.path() / "data").string()) {}

    const std::filesystem::path& scratch() const { return scratch_.path(); }
    std::filesystem::path project() const { return scratch_.path() / "workspace.velmora"; }
    FakeRecord record() const { return read_fake_record(scratch_.path() / "record.txt"); }
    // Lets requests of the "wait-release" action complete.
    void release() const { std::ofstream(scratch_.path() / "release") << "go\n"; }

private:
    test_support::TempDir scratch_{"fake-engine"};
    test_support::ScopedEnv bin_;
    test_support::ScopedEnv rules_;
    test_support::ScopedEnv record_;
    test_support::ScopedEnv release_;
    test_support::ScopedEnv portable_;
};

} // namespace editor::engine_client::testing
