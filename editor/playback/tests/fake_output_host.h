// An output host of the tests: one device of a chosen configuration whose
// stream never runs by itself; the test calls the data callback with buffers
// of its own. Failures of each step can be asked for.
#pragma once

#include "editor/audio_output/output_host.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace editor::playback::test_host {

// An error left empty lets its step succeed; a text makes that step fail with it. The defaults
// describe a working stereo device, so a test names only what it changes.
struct FakeHostSetup {
    std::vector<std::string> devices{"fake"};
    std::optional<std::string> default_device = "fake";
    audio_output::OutputConfig config{2, 48000, audio_output::SampleFormat::F32};
    std::optional<std::string> enumerate_error{};
    std::optional<std::string> config_error{};
    std::optional<std::string> build_error{};
    std::optional<std::string> play_error{};
};

// What the host's stream hands the test: the callback, once built.
struct FakeStreamPort {
    std::mutex mutex;
    audio_output::DataCallback data;
    std::string device;
    audio_output::SampleFormat format = audio_output::SampleFormat::F32;
    std::atomic<bool> playing{false};
    std::atomic<bool> dropped{false};

    // Calls the data callback with `buffer`; false before the stream exists.
    bool call(audio_output::SampleBuffer buffer) {
        // The lock is held while the callback runs, so the stream's destructor waits for a running
        // call and no later one can reach a callback that is gone.
        std::lock_guard lock(mutex);
        // The callback is empty before a stream is built and again after it has been destroyed.
        if (!data) {
            return false;
        }
        data(buffer);
        return true;
    }
};

class FakeOutputHost final : public audio_output::OutputHost {
public:
    explicit FakeOutputHost(FakeHostSetup setup) : setup_(std::move(setup)) {}

    // Exists before any stream does. The const build function can fill it in because only the
    // pointer is const there, not the port.
    std::shared_ptr<FakeStreamPort> port = std::make_shared<FakeStreamPort>();

    std::expected<std::vector<std::string>, std::string> output_devices() const override {
        if (setup_.enumerate_error) {
            return std::unexpected(*setup_.enumerate_error);
        }
        return setup_.devices;
    }
    std::optional<std::string> default_output_device() const override { return setup_.default_device; }
    // The device name is ignored: each device has the same configuration.
    std::expected<audio_output::OutputConfig, std::string>
    default_output_config(const std::string&) const override {
        if (setup_.config_error) {
            return std::unexpected(*setup_.config_error);
        }
        return setup_.config;
    }
    // Channel count, rate and error callback are dropped, so tests cannot check them through the
    // port. Building a second stream would replace the callback of the first.
    std::expected<std::unique_ptr<audio_output::OutputStream>, std::string>
    build_output_stream(const std::string& device, std::uint16_t, std::uint32_t,
                        audio_output::SampleFormat format, audio_output::DataCallback data,
                        audio_output::ErrorCallback) const override {
        if (setup_.build_error) {
            return std::unexpected(*setup_.build_error);
        }
        {
            std::lock_guard lock(port->mutex);
            port->data = std::move(data);
            port->device = device;
            port->format = format;
        }
        return std::make_unique<Stream>(port, setup_.play_error);
    }

private:
    class Stream final : public audio_output::OutputStream {
    public:
        Stream(std::shared_ptr<FakeStreamPort> port, std::optional<std::string> play_error)
            : port_(std::move(port)), play_error_(std::move(play_error)) {}
        // Clearing the callback under the lock makes later calls return false instead of running
        // into released player state.
        ~Stream() override {
            std::lock_guard lock(port_->mutex);
            port_->data = nullptr;
            port_->dropped = true;
        }
        std::expected<void, std::string> play() override {
            if (play_error_) {
                return std::unexpected(*play_error_);
            }
            // Set only on success and not reset when the stream goes; `dropped` tells that.
            port_->playing = true;
            return {};
        }

    private:
        std::shared_ptr<FakeStreamPort> port_;
        std::optional<std::string> play_error_;
    };

    FakeHostSetup setup_;
};

} // namespace editor::playback::test_host
