/*
 * Exposes packages' files to scripts as the global `file`, without copying their bytes. Each
 * buffer holds a counted reference to the host's string; buffers go into a package object, package
 * objects into a root, and each object is frozen once filled. The global is defined last, so a
 * failure before that leaves it undefined by this call.
 */
#include "editor/plugins/guest_files.h"

#include "editor/plugins/native_binding.h"

#include <cstdint>
#include <set>

namespace editor::plugins {

namespace {

// The buffer's reference to the shared bytes, dropped when QuickJS frees it.
void release_bytes(JSRuntime*, void* opaque, void*) {
    // Deletes only this buffer's shared pointer; the bytes live on while another owner holds them.
    delete static_cast<SharedBytes*>(opaque);
}

std::expected<JsValue, ScriptError> new_guest_buffer(JSContext* ctx, const SharedBytes& bytes) {
    // A heap copy of the pointer, not of the bytes: it keeps the string alive for as long as the
    // buffer may be read.
    auto* reference = new SharedBytes(bytes);
    // QuickJS takes a mutable pointer; the buffer is marked immutable before
    // any script can see it, and our natives refuse to write into it.
    auto* data = reinterpret_cast<std::uint8_t*>(const_cast<char*>((*reference)->data()));
    JsValue buffer(ctx, JS_NewArrayBuffer(ctx, data, (*reference)->size(), release_bytes, reference, false));
    if (buffer.is_exception()) {
        delete reference; // a buffer that was never made does not release it
        return std::unexpected(take_allocation_failure(ctx));
    }
    // From here the buffer owns the reference and release_bytes will delete it, so this failure
    // path must not.
    if (JS_SetImmutableArrayBuffer(ctx, buffer.get()) < 0) {
        return std::unexpected(take_exception(ctx));
    }
    return buffer;
}

std::expected<void, ScriptError> freeze(JSContext* ctx, JSValueConst freeze_function, JSValueConst object) {
    const JSValueConst args[] = {object};
    auto frozen = call_function(ctx, freeze_function, JS_UNDEFINED, args);
    if (!frozen) {
        return std::unexpected(frozen.error());
    }
    return {};
}

} // namespace

// Counts by string address, not by content: two paths to one 10-byte string add 10, while two
// separate strings with equal contents add 20. Entries must not be null, as their size is read.
std::uint64_t held_bytes(const GuestFileMap& files) {
    std::set<const std::string*> counted;
    std::uint64_t held = 0;
    for (const auto& [path, bytes] : files) {
        if (counted.insert(bytes.get()).second) {
            held += bytes->size();
        }
    }
    return held;
}

std::expected<void, ScriptError> install_guest_files(JSContext* ctx, std::span<const GuestPackage> packages) {
    JsValue root(ctx, JS_NewObject(ctx));
    if (root.is_exception()) {
        return std::unexpected(take_allocation_failure(ctx));
    }
    // Fetched once and used for every object below. Object.freeze is shallow, so each package
    // object needs its own call besides the root's.
    auto freeze_function = eval_script(ctx, "Object.freeze");
    if (!freeze_function) {
        return std::unexpected(freeze_function.error());
    }
    for (const GuestPackage& package : packages) {
        JsValue object(ctx, JS_NewObject(ctx));
        if (object.is_exception()) {
            return std::unexpected(take_allocation_failure(ctx));
        }
        for (const auto& [path, bytes] : *package.files) {
            auto buffer = new_guest_buffer(ctx, bytes);
            if (!buffer) {
                return std::unexpected(buffer.error());
            }
            // Own data properties: a path such as "__proto__" stays a file.
            if (auto set = define_data_property(ctx, object.get(), path, std::move(*buffer)); !set) {
                return set;
            }
        }
        // Must follow the loop above, because a frozen object accepts no new properties.
        if (auto frozen = freeze(ctx, freeze_function->get(), object.get()); !frozen) {
            return frozen;
        }
        if (auto set = define_data_property(ctx, root.get(), package.package_id, std::move(object)); !set) {
            return set;
        }
    }
    if (auto frozen = freeze(ctx, freeze_function->get(), root.get()); !frozen) {
        return frozen;
    }
    // The property can be neither rewritten nor reconfigured, so a second install in the same
    // context would throw here. Call this once per context, with all its packages together.
    auto define = eval_script(ctx, "(files) => Object.defineProperty(globalThis, 'file', "
                                   "{value: files, writable: false, configurable: false, enumerable: true})");
    if (!define) {
        return std::unexpected(define.error());
    }
    const JSValueConst args[] = {root.get()};
    auto defined = call_function(ctx, define->get(), JS_UNDEFINED, args);
    if (!defined) {
        return std::unexpected(defined.error());
    }
    return {};
}

std::expected<void, ScriptError> install_guest_files(JSContext* ctx, std::string_view package_id,
                                                     const GuestFileMap& files) {
    // The span points at this local, which outlives the call.
    const GuestPackage package{package_id, &files};
    return install_guest_files(ctx, std::span(&package, 1));
}

} // namespace editor::plugins
