/*
 * Runs the presence connection on a thread of its own, steered only by a channel of modes. The
 * owner's handle sends a mode; the worker wakes from its timed wait, then connects, keeps
 * publishing or clears the activity accordingly. The client lives on the worker thread alone, so
 * it needs no lock. Closing the channel is the signal to end, which is why the sender must go
 * before the thread is joined.
 */
#include "editor/discord_presence/presence_worker.h"

#include "base/monotonic_clock.h"
#include "editor/diagnostics/panic.h"
#include "editor/discord_presence/ipc_client.h"
#include "editor/discord_presence/presence_messages.h"
#include "logging/process_logging.h"

#include <unistd.h>

#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace editor::discord_presence {

namespace {

void log_debug(std::string_view message, std::string_view error) {
    logging::emit(logging::Level::Debug, kPresenceLogTarget, message, {{"error", error}});
}

std::expected<void, std::string> publish(IpcClient& client, std::size_t phrase) {
    // The index must be below the number of phrases; the worker keeps it there by wrapping after
    // each step.
    return client.send(IpcOpcode::Frame, set_activity_message(kPhrases[phrase], ::getpid(), new_nonce()));
}

// Clears the activity and closes the client, if there is one.
void disconnect(std::unique_ptr<IpcClient>& slot) {
    if (!slot) {
        return;
    }
    // Emptying the slot first leaves the worker without a client whatever happens next. Both
    // results are dropped because the connection may already be broken.
    std::unique_ptr<IpcClient> client = std::move(slot);
    (void)client->send(IpcOpcode::Frame, clear_activity_message(::getpid(), new_nonce()));
    (void)client->close();
}

void run_worker(base::Receiver<PresenceMode> modes, PresenceMode mode, const PresenceWorkerOptions& options) {
    std::size_t phrase = start_phrase_index(::getpid(), std::chrono::system_clock::now());
    std::unique_ptr<IpcClient> client;
    for (;;) {
        if (mode == PresenceMode::Silent) {
            disconnect(client);
            // Nothing is due while silent, so this waits without a deadline; an empty result means
            // the last sender is gone.
            std::optional<PresenceMode> next = modes.recv();
            if (!next) {
                break;
            }
            mode = *next;
            continue;
        }
        std::chrono::milliseconds wait = options.refresh_interval;
        if (!client) {
            auto fresh = std::make_unique<IpcClient>(options.application_id);
            auto done = fresh->connect();
            if (done) {
                done = publish(*fresh, phrase);
            }
            // The client is kept only once its first activity went out. Otherwise it is destroyed
            // here, and the phrase is not advanced, so the next attempt uses the same one.
            if (done) {
                client = std::move(fresh);
                phrase = (phrase + 1) % kPhrases.size();
            } else {
                log_debug("Discord presence unavailable", done.error());
                wait = options.retry_interval;
            }
        }
        // Deadlines pass one after another without a mode: publish again while
        // connected, reconnect while not.
        for (;;) {
            // A mode cuts the wait short. If it is On again, a connected worker just starts a new
            // wait without publishing, while an unconnected one tries to connect at once.
            auto next = modes.recv_until(base::MonotonicClock::now() + wait);
            if (next) {
                mode = *next;
                break;
            }
            if (next.error() == base::RecvError::Disconnected) {
                disconnect(client);
                return;
            }
            if (!client) {
                break;
            }
            if (auto sent = publish(*client, phrase); sent) {
                // Wraps round after the last phrase: 3 is followed by (3 + 1) % 4 = 0.
                phrase = (phrase + 1) % kPhrases.size();
                wait = options.refresh_interval;
            } else {
                log_debug("Discord presence connection lost", sent.error());
                disconnect(client);
                // Back in the outer loop there is no client, so a reconnect follows at once; the
                // retry interval applies only if that fails too.
                break;
            }
        }
    }
    disconnect(client);
}

} // namespace

std::optional<PresenceWorker> spawn_worker(PresenceMode initial, PresenceWorkerOptions options) {
    auto [sender, receiver] = base::make_channel<PresenceMode>();
    std::jthread thread;
    try {
        thread =
            std::jthread([receiver = std::move(receiver), initial, options = std::move(options)]() mutable {
                // The lambda takes no stop token, so the stop request a jthread makes on
                // destruction does not reach the worker; only the channel ends it.
                diagnostics::run_thread_entry(kPresenceThreadName,
                                              [&] { run_worker(std::move(receiver), initial, options); });
            });
    } catch (const std::system_error& e) {
        logging::emit(logging::Level::Debug, kPresenceLogTarget, "Could not start Discord presence worker",
                      {{"error", e.what()}});
        return std::nullopt;
    }
    return PresenceWorker(std::move(sender), std::move(thread));
}

DiscordPresence::~DiscordPresence() {
    if (worker) {
        (void)worker->sender.send(PresenceMode::Silent);
        // Drops the sender, then joins the thread, so this blocks until the worker has finished
        // its last exchange with the peer.
        worker.reset();
    }
}

void DiscordPresence::set_mode(PresenceMode next, const PresenceWorkerOptions& options) {
    if (next == mode) {
        return;
    }
    // The mode is recorded even if no worker can be started; the next changed mode then tries
    // again.
    mode = next;
    if (worker && worker->sender.send(next)) {
        return;
    }
    worker.reset(); // a worker that took no mode has ended: this only waits for its thread
    if (auto started = spawn_worker(next, options)) {
        worker.emplace(std::move(*started));
    }
}

} // namespace editor::discord_presence
