// A library with thread_local data of its own, for dynamic_tls_probe to load
// with dlopen(): each thread that touches it gets a block from the heap.
thread_local char block[16];

extern "C" char* dynamic_tls_block() {
    return block;
}
