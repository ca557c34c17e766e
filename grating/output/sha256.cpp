#include "grating/output/sha256.hpp"

#include "grating/error.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <openssl/evp.h>
#include <type_traits>

namespace kestravel {
namespace {

[[noreturn]] void hash_failed() {
    throw Error("SHA-256 failed in libcrypto");
}

// Values are turned into their little-endian bytes a chunk at a time where memory does not
// hold them so already.
constexpr std::size_t chunk_values = 4096;

} // namespace

struct Sha256::Context {
    EVP_MD_CTX* evp = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(evp); }
    void start() {
        if (evp == nullptr || EVP_DigestInit_ex(evp, EVP_sha256(), nullptr) != 1) hash_failed();
    }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    context_->start();
}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    if (EVP_DigestUpdate(context_->evp, bytes.data(), bytes.size()) != 1) hash_failed();
}

Sha256::Digest Sha256::finish() {
    Digest digest;
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->evp, digest.data(), &length) != 1 || length != digest.size())
        hash_failed();
    context_->start();
    return digest;
}

std::string Sha256::hex(const Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (std::uint8_t b : digest) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

void hash_values(Sha256& hash, std::span<const std::uint8_t> values) {
    hash.update(values);
}

void hash_values(Sha256& hash, std::span<const std::uint16_t> values) {
    if constexpr (std::endian::native == std::endian::little) {
        hash.update(
            std::span(reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes()));
        return;
    }
    std::array<std::uint8_t, 2 * chunk_values> bytes;
    for (std::size_t at = 0; at < values.size(); at += chunk_values) {
        const std::size_t n = std::min(chunk_values, values.size() - at);
        for (std::size_t i = 0; i < n; ++i) {
            bytes[2 * i] = static_cast<std::uint8_t>(values[at + i]);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(values[at + i] >> 8);
        }
        hash.update(std::span(bytes.data(), 2 * n));
    }
}

void hash_values(Sha256& hash, std::span<const float> values) {
    if constexpr (std::endian::native == std::endian::little) {
        hash.update(
            std::span(reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes()));
        return;
    }
    std::array<std::uint8_t, 4 * chunk_values> bytes;
    for (std::size_t at = 0; at < values.size(); at += chunk_values) {
        const std::size_t n = std::min(chunk_values, values.size() - at);
        for (std::size_t i = 0; i < n; ++i) {
            const auto u = std::bit_cast<std::uint32_t>(values[at + i]);
            for (std::size_t j = 0; j < 4; ++j)
                bytes[4 * i + j] = static_cast<std::uint8_t>(u >> (8 * j));
        }
        hash.update(std::span(bytes.data(), 4 * n));
    }
}

// The range is found on keys ordered as the values: uint16_t has no vector minimum in SSE2, its
// values less 2^15 as int16_t have one.
template <typename T> auto key_of(T v) {
    if constexpr (std::is_same_v<T, std::uint16_t>)
        return static_cast<std::int16_t>(v ^ 0x8000u);
    else
        return v;
}
template <typename T, typename K> T value_of(K key) {
    if constexpr (std::is_same_v<T, std::uint16_t>)
        return static_cast<std::uint16_t>(static_cast<std::uint16_t>(key) ^ 0x8000u);
    else
        return key;
}

template <typename T> void ValueDigest::add_range(std::span<const T> values) {
    hash_values(hash_, values);
    if (values.empty()) return;
    // Without a branch per value, so that the loop vectorises; the order of the comparisons is
    // std::min's and std::max's, as on doubles (every T converts to double exactly). Blocks of a
    // fixed length, because at -O2 GCC vectorises only loops that need no remainder; the integer
    // types vectorise, floats stay in order (a vector minimum would reorder NaN and -0).
    auto low = key_of(any_ ? static_cast<T>(min_) : values[0]);
    auto high = key_of(any_ ? static_cast<T>(max_) : values[0]);
    const auto range = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) {
            const auto key = key_of(values[k]);
            low = key < low ? key : low;
            high = high < key ? key : high;
        }
    };
    constexpr std::size_t block = 64;
    std::size_t i = 0;
    for (; i + block <= values.size(); i += block)
        range(i, i + block);
    range(i, values.size());
    min_ = static_cast<double>(value_of<T>(low));
    max_ = static_cast<double>(value_of<T>(high));
    any_ = true;
}

void ValueDigest::add(std::span<const std::uint8_t> values) {
    add_range(values);
}
void ValueDigest::add(std::span<const std::uint16_t> values) {
    add_range(values);
}
void ValueDigest::add(std::span<const float> values) {
    add_range(values);
}

ValueSummary ValueDigest::finish() {
    ValueSummary summary{Sha256::hex(hash_.finish()), min_, max_};
    min_ = max_ = 0;
    any_ = false;
    return summary;
}

} // namespace kestravel
