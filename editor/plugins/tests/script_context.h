// A real QuickJS runtime and context for tests, prepared like a plug-in
// context (vector intrinsics and console.log, then the text encoders), with
// a few host-side hooks scripts cannot reach otherwise.
#pragma once

#include <quickjs.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace editor::plugins::testing {

class ScriptContext {
public:
    struct Options {
        bool intrinsics = true;
        bool text_encoding = true;
    };
    ScriptContext() : ScriptContext(Options{}) {}
    explicit ScriptContext(Options options);
    ~ScriptContext();
    ScriptContext(const ScriptContext&) = delete;
    ScriptContext& operator=(const ScriptContext&) = delete;

    JSContext* ctx() const { return ctx_; }
    JSRuntime* runtime() const { return runtime_; }

    // Evaluates a strict global script. Its value as String() gives it, or
    // "throws " and the exception as String() gives it ("TypeError: ...").
    std::string eval(std::string_view source);

    // Makes `global` a Float32Array of `count` elements whose storage starts
    // `byte_offset` bytes into host memory of this object (for misaligned
    // views, which scripts cannot make).
    void define_host_float_array(const char* global, std::size_t count, std::size_t byte_offset);

private:
    JSRuntime* runtime_ = nullptr;
    JSContext* ctx_ = nullptr;
    alignas(16) std::uint8_t host_bytes_[256] = {};
};

} // namespace editor::plugins::testing
