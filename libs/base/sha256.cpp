/*
 * Streams bytes through an OpenSSL digest context owned by each hasher: construction starts it,
 * updates feed it in order, and one finalize ends it, which the one-shot functions wrap.
 */
#include "base/sha256.h"

#include "base/blake3.h"

#include <openssl/evp.h>

#include <new>

namespace base {

Sha256Hasher::Sha256Hasher() : ctx_(EVP_MD_CTX_new()) {
    if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) {
        // A throwing constructor never reaches the destructor, so the context is freed here;
        // freeing null does nothing.
        EVP_MD_CTX_free(ctx_);
        throw std::bad_alloc();
    }
}

Sha256Hasher::~Sha256Hasher() {
    EVP_MD_CTX_free(ctx_);
}

void Sha256Hasher::update(const void* data, std::size_t size) {
    // Empty input, whose pointer may be null, leaves the digest unchanged.
    if (size > 0) {
        EVP_DigestUpdate(ctx_, data, size);
    }
}

Sha256Digest Sha256Hasher::finalize() {
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_, digest.data(), &length);
    return digest;
}

std::string Sha256Hasher::finalize_hex() {
    const Sha256Digest digest = finalize();
    return to_hex(digest);
}

Sha256Digest sha256(std::string_view bytes) {
    Sha256Hasher hasher;
    hasher.update(bytes);
    return hasher.finalize();
}

std::string hex_sha256(std::string_view bytes) {
    Sha256Hasher hasher;
    hasher.update(bytes);
    return hasher.finalize_hex();
}

} // namespace base
