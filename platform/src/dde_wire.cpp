// Encoding and decoding of the DDE transport's frames.
#include "dde_wire.h"

namespace plat::ddewire {

namespace {

struct Writer {
  std::vector<uint8_t> b;
  void u8(uint8_t v) { b.push_back(v); }
  void u16(uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void name(const std::string& s) {
    // The length goes out as one byte, so the cut at kMaxName (255) keeps the count and the bytes
    // that follow in agreement.
    size_t n = s.size() < kMaxName ? s.size() : kMaxName;
    u8(static_cast<uint8_t>(n));
    b.insert(b.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
  }
};

struct Reader {
  const uint8_t* p;
  size_t n;
  size_t at = 0;
  bool ok = true;
  // Failure is sticky: after one short read every later read yields zero or an empty string, so
  // callers can test ok once at the end. Since at never passes n, n - at cannot wrap, whereas at +
  // k could.
  bool need(size_t k) {
    if (!ok || n - at < k) ok = false;
    return ok;
  }
  uint8_t u8() { return need(1) ? p[at++] : 0; }
  uint16_t u16() {
    if (!need(2)) return 0;
    uint16_t v = static_cast<uint16_t>(p[at] | (p[at + 1] << 8));
    at += 2;
    return v;
  }
  uint32_t u32() {
    if (!need(4)) return 0;
    uint32_t v = 0;
    // The cast comes before the shift because a byte of 0x80 or more, promoted to int, would not
    // fit when shifted by 24.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[at + i]) << (8 * i);
    at += 4;
    return v;
  }
  std::string name() {
    size_t k = u8();
    // If the length byte itself was missing, k is 0, but need(0) still fails because ok is already
    // false.
    if (!need(k)) return {};
    std::string s(reinterpret_cast<const char*>(p + at), k);
    at += k;
    return s;
  }
};

}  // namespace

std::vector<uint8_t> encode(const Frame& f) {
  Writer w;
  w.u32(0);  // length, filled in below
  w.u8(static_cast<uint8_t>(f.type));
  switch (f.type) {
    case Type::Hello:
      w.u32(kMagic);
      w.u16(kVersion);
      w.u32(f.id);
      break;
    case Type::Initiate:
    case Type::InitAck:
      w.u32(f.id);
      w.u32(f.hwnd);
      w.name(f.name1);
      w.name(f.name2);
      break;
    case Type::InitDone:
      w.u32(f.id);
      break;
    case Type::Post:
      w.u32(f.hwnd);
      w.u32(f.sender);
      w.u16(f.msg);
      w.u16(f.flags);
      w.u32(f.value);
      w.u32(f.aux);
      w.name(f.name1);
      // The flag decides, not the block's size: an empty block with kHasBlock set is sent as a
      // zero length.
      if (f.flags & kHasBlock) {
        w.u32(static_cast<uint32_t>(f.block.size()));
        w.b.insert(w.b.end(), f.block.begin(), f.block.end());
      }
      break;
  }
  // The prefix does not count itself: InitDone has a type byte and a 4-byte id, so len is 5 and
  // the frame 9 bytes.
  uint32_t len = static_cast<uint32_t>(w.b.size() - 4);
  for (int i = 0; i < 4; ++i) w.b[i] = static_cast<uint8_t>(len >> (8 * i));
  return w.b;
}

Decode decodeBody(const uint8_t* p, size_t n, Frame* out) {
  Reader r{p, n};
  Frame f;
  f.type = static_cast<Type>(r.u8());
  switch (f.type) {
    case Type::Hello:
      if (r.u32() != kMagic) return Decode::Bad;
      if (r.u16() != kVersion) return Decode::Bad;
      f.id = r.u32();
      break;
    case Type::Initiate:
    case Type::InitAck:
      f.id = r.u32();
      f.hwnd = r.u32();
      f.name1 = r.name();
      f.name2 = r.name();
      break;
    case Type::InitDone:
      f.id = r.u32();
      break;
    case Type::Post: {
      f.hwnd = r.u32();
      f.sender = r.u32();
      f.msg = r.u16();
      f.flags = r.u16();
      f.value = r.u32();
      f.aux = r.u32();
      f.name1 = r.name();
      if (f.msg < WM_DDE_FIRST || f.msg > WM_DDE_LAST) return Decode::Bad;
      if (f.flags & ~(kHasBlock | kExecAck)) return Decode::Bad;
      if (f.flags & kHasBlock) {
        uint32_t len = r.u32();
        // Both bounds are checked before the copy, so a false length neither allocates nor reads
        // past the body.
        if (len > ddeMaxBlockBytes || !r.need(len)) return Decode::Bad;
        f.block.assign(p + r.at, p + r.at + len);
        r.at += len;
      }
      break;
    }
    default:
      return Decode::Bad;
  }
  // Catches any short read above, as well as bytes left over after the last field.
  if (!r.ok || r.at != n) return Decode::Bad;
  // Reached only on success, so a refused frame leaves *out untouched.
  if (out) *out = std::move(f);
  return Decode::Ok;
}

Decode decode(const std::vector<uint8_t>& buf, size_t* consumed, Frame* out) {
  *consumed = 0;
  if (buf.size() < 4) return Decode::Incomplete;
  uint32_t len = 0;
  for (int i = 0; i < 4; ++i) len |= static_cast<uint32_t>(buf[i]) << (8 * i);
  // Tested before waiting for the body, so an oversized length is refused after four bytes instead
  // of being buffered for.
  if (len == 0 || len > kMaxBody) return Decode::Bad;
  if (buf.size() - 4 < len) return Decode::Incomplete;
  Decode d = decodeBody(buf.data() + 4, len, out);
  if (d == Decode::Ok) *consumed = 4 + static_cast<size_t>(len);
  return d;
}

}  // namespace plat::ddewire
