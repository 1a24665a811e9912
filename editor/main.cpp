// velmora: the editor's entry point.
#include "base/version.h"

#include <curl/curl.h>

#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    // A write to a peer that has gone is an error value (EPIPE), never a signal.
    std::signal(SIGPIPE, SIG_IGN);
    // libcurl's global set-up is not safe to race: once, before any thread.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::fprintf(stderr, "velmora: the HTTP client library failed to initialise\n");
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
            std::printf("velmora %.*s\n", static_cast<int>(base::kVersion.size()), base::kVersion.data());
            return 0;
        }
    }
    std::printf("velmora %.*s\n", static_cast<int>(base::kVersion.size()), base::kVersion.data());
    return 0;
}
