#include "grating/output/sha256.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kestravel {
namespace {

constexpr std::array<std::uint32_t, 64> round_constants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::array<std::uint32_t, 8> initial_state = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

std::uint32_t load_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// Values are turned into their little-endian bytes a chunk at a time.
constexpr std::size_t chunk_values = 1024;

} // namespace

void Sha256::compress(const std::uint8_t* block) {
    std::array<std::uint32_t, 64> w;
    for (std::size_t t = 0; t < 16; ++t)
        w[t] = load_be32(block + 4 * t);
    for (std::size_t t = 16; t < 64; ++t) {
        const std::uint32_t s0 =
            std::rotr(w[t - 15], 7) ^ std::rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const std::uint32_t s1 =
            std::rotr(w[t - 2], 17) ^ std::rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    for (std::size_t t = 0; t < 64; ++t) {
        const std::uint32_t big_s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
        const std::uint32_t ch = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + big_s1 + ch + round_constants[t] + w[t];
        const std::uint32_t big_s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
        const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = big_s0 + maj;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return; // its data() may be null, which memcpy must not see
    length_ += bytes.size();
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    if (filled_ > 0) {
        const std::size_t take = std::min(left, block_.size() - filled_);
        std::memcpy(block_.data() + filled_, p, take);
        filled_ += take;
        p += take;
        left -= take;
        if (filled_ < block_.size()) return;
        compress(block_.data());
        filled_ = 0;
    }
    for (; left >= 64; p += 64, left -= 64)
        compress(p);
    if (left > 0) std::memcpy(block_.data(), p, left);
    filled_ = left;
}

Sha256::Digest Sha256::finish() {
    const std::uint64_t bits = length_ * 8;
    // 0x80, zeros up to 56 bytes into a block, the length in bits big-endian.
    std::array<std::uint8_t, 72> pad{};
    pad[0] = 0x80;
    const std::size_t zeros = (filled_ < 56 ? 56 - filled_ : 120 - filled_) - 1;
    for (std::size_t i = 0; i < 8; ++i)
        pad[1 + zeros + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    update(std::span(pad.data(), 1 + zeros + 8));

    Digest digest;
    for (std::size_t i = 0; i < 8; ++i)
        for (std::size_t j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
    state_ = initial_state;
    filled_ = 0;
    length_ = 0;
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

template <typename T> void ValueDigest::add_range(std::span<const T> values) {
    hash_values(hash_, values);
    for (const T v : values) {
        const auto d = static_cast<double>(v);
        if (!any_) {
            min_ = max_ = d;
            any_ = true;
        } else {
            min_ = std::min(min_, d);
            max_ = std::max(max_, d);
        }
    }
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
