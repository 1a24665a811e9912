// dynamic_tls_probe MODULE: loads MODULE (dynamic_tls_module) with dlopen()
// and starts threads that touch its thread_local block until one thread's
// block starts 16 bytes into a page; that thread stays parked while the
// program exits, so that the leak check at exit stops it and scans its
// thread's ranges. Prints the number of threads it took; exit status 3 when
// no block landed there.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dynamic_tls_probe MODULE\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW);
    if (library == nullptr) {
        std::fprintf(stderr, "dynamic_tls_probe: %s\n", dlerror());
        return 2;
    }
    using Block = char* (*)();
    const auto block = reinterpret_cast<Block>(dlsym(library, "dynamic_tls_block"));
    int told[2];
    int park[2];
    if (block == nullptr || pipe(told) != 0 || pipe(park) != 0) {
        return 2;
    }
    for (int i = 1; i <= 4096; ++i) {
        std::thread thread([=] {
            const bool landed = (reinterpret_cast<std::uintptr_t>(block()) & 4095) == 16;
            char answer = landed ? 'y' : 'n';
            (void)!write(told[1], &answer, 1);
            if (landed) {
                (void)!read(park[0], &answer, 1); // never written
            }
        });
        char answer = 0;
        if (read(told[0], &answer, 1) != 1) {
            return 2;
        }
        if (answer == 'y') {
            thread.detach();
            std::printf("%d\n", i);
            return 0;
        }
        thread.join();
    }
    return 3;
}
