/*
 * Turns a WebSocket client's key into the value the server must send back to complete the
 * handshake. AcceptKey appends the protocol's fixed GUID, hashes the result with Sha1 and writes
 * the 20-byte digest as Base64. Sha1 feeds Compress 64 bytes at a time, first straight from the
 * text and then from a padded tail, with the five-word state carried from block to block.
 */
#include "AcceptKey.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

namespace relay::ws {
namespace {

void Compress(std::array<std::uint32_t, 5>& h, const std::uint8_t* block) {
  std::uint32_t w[80];
  for (int i = 0; i < 16; ++i) {
    w[i] = std::uint32_t{block[4 * i]} << 24 | std::uint32_t{block[4 * i + 1]} << 16 |
           std::uint32_t{block[4 * i + 2]} << 8 | std::uint32_t{block[4 * i + 3]};
  }
  for (int i = 16; i < 80; ++i) w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int i = 0; i < 80; ++i) {
    std::uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const std::uint32_t t = std::rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = std::rotl(b, 30);
    b = a;
    a = t;
  }
  // The result is added to the state the block started from, so blocks must be compressed in text
  // order.
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

}  // namespace

std::array<std::uint8_t, 20> Sha1(std::string_view text) {
  std::array<std::uint32_t, 5> h = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t whole = text.size() / 64 * 64;
  for (std::size_t at = 0; at < whole; at += 64) Compress(h, bytes + at);
  // The tail, a 1 bit, zeros, and the length in bits as 64 bits big-endian: one or two more blocks.
  std::uint8_t tail[128] = {};
  const std::size_t rest = text.size() - whole;
  // An empty text may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (rest) std::memcpy(tail, bytes + whole, rest);
  tail[rest] = 0x80;
  // The 0x80 byte and the length take 9 bytes, so a rest of 55 still fits one block and 56 does
  // not. A 24-character key with the 36-character GUID leaves 60, hence two blocks, ending in 0x01
  // 0xE0 for 480 bits.
  const std::size_t tailBytes = rest < 56 ? 64 : 128;
  const std::uint64_t bits = std::uint64_t{text.size()} * 8;
  for (int i = 0; i < 8; ++i) tail[tailBytes - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
  for (std::size_t at = 0; at < tailBytes; at += 64) Compress(h, tail + at);
  std::array<std::uint8_t, 20> digest;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(h[i] >> (24 - 8 * j));
  }
  return digest;
}

std::string AcceptKey(std::string_view clientKey) {
  std::string text(clientKey);
  text += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  const auto digest = Sha1(text);
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  for (std::size_t at = 0; at < digest.size(); at += 3) {
    const std::size_t n = std::min<std::size_t>(3, digest.size() - at);
    std::uint32_t group = std::uint32_t{digest[at]} << 16;
    if (n > 1) group |= std::uint32_t{digest[at + 1]} << 8;
    if (n > 2) group |= digest[at + 2];
    // A group of n bytes gives n + 1 characters, then '='. The digest's last group has 2 bytes, so
    // the key is 28 characters ending in one '='.
    for (std::size_t i = 0; i < 4; ++i) encoded += i <= n ? kAlphabet[(group >> (18 - 6 * i)) & 63] : '=';
  }
  return encoded;
}

}  // namespace relay::ws
