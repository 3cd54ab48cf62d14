// Kermit packets: settings, Send-Init, framing, the packet reader and the data encoding.
#include "kermit_packet.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace xfer {

namespace {

// The gap from 63 to 95 leaves out the letters Y and N, so those two answers to an eighth-bit
// prefix question can never be taken for a prefix character.
bool validPrefix(uint8_t c) { return (c >= 33 && c <= 62) || (c >= 96 && c <= 126); }
// Only the low seven bits count, so 0x80 to 0x9F and 0xFF are control bytes too and get a control
// prefix even when their high bit is sent as it is.
bool isControl(uint8_t b) {
  uint8_t low = b & 0x7F;
  return low < 32 || low == 127;
}

}  // namespace

// ---- Settings -----------------------------------------------------------------------------

KermSettings kermGetParams(const uint32_t params[3]) {
  KermSettings s;
  uint32_t w0 = params[0], w1 = params[1], w2 = params[2];
  // The length is split over the word: its low ten bits sit in bits 22 to 31 and its upper four in
  // bits 0 to 3. 9024 is stored as 832 at the top and 8 at the bottom, since 8 * 1024 + 832 =
  // 9024.
  int maxLen = int((w0 >> 22) & 0x3FF) | int((w0 & 0xF) << 10);
  // A block that leaves a setting at 0 keeps this end's usual value for it.
  s.maxLen = maxLen == 0 ? 90 : std::clamp(maxLen, 20, int(kKermMaxPacket));
  s.compress = (w0 >> 5) & 1;
  int attempts = int((w0 >> 6) & 0x1F);
  s.attempts = attempts == 0 ? 10 : std::min(attempts, 25);
  int chk = int((w0 >> 11) & 0x1F);
  s.checkType = (chk >= 1 && chk <= 3) ? chk : 1;
  int tmo = int((w0 >> 16) & 0x3F);
  s.timeout = tmo == 0 ? 10 : std::clamp(tmo, 5, 60);
  s.padc = uint8_t(w1 & 0xFF);
  s.npad = std::min(int((w1 >> 8) & 0xFF), 99);
  s.eol = uint8_t((w1 >> 16) & 0xFF);
  if (s.eol == 0) s.eol = 13;
  s.mark = uint8_t((w1 >> 24) & 0xFF);
  if (s.mark == 0) s.mark = 1;
  int win = int(w2 & 0x1F);
  // Five bits hold at most 31, and 1 means plain stop-and-wait: kermBuildInit offers windows only
  // above 1.
  s.window = win == 0 ? 1 : win;
  return s;
}

// The reverse of kermGetParams, with the same bit positions. Only the maximum length is clamped
// here; the other fields are masked to their width, so they must already be in range or their
// upper bits are lost.
void kermPutParams(const KermSettings& s, uint32_t params[3]) {
  uint32_t maxLen = uint32_t(std::clamp(s.maxLen, 20, int(kKermMaxPacket)));
  params[0] = ((maxLen & 0x3FF) << 22) | ((maxLen >> 10) & 0xF) | (s.compress ? 0x20u : 0u) |
              (uint32_t(s.attempts & 0x1F) << 6) | (uint32_t(s.checkType & 0x1F) << 11) |
              (uint32_t(s.timeout & 0x3F) << 16);
  params[1] = uint32_t(s.padc) | (uint32_t(s.npad & 0xFF) << 8) | (uint32_t(s.eol) << 16) | (uint32_t(s.mark) << 24);
  params[2] = uint32_t(s.window & 0x1F);
}

KermPeer KermPeer::startValues(bool asSender, const KermSettings& own) {
  KermPeer p;
  // These values hold until the other end's Send-Init has been parsed. A sender has to transmit
  // before it hears anything, so it terminates its first packets with its own configured EOL.
  p.timeout = asSender ? 15 : 10;
  p.eol = asSender ? own.eol : 13;
  return p;
}

// ---- Send-Init ----------------------------------------------------------------------------

size_t kermBuildInit(bool asSender, const KermSettings& own, const KermPeer& peer, uint8_t out[16]) {
  // A sender writes its own offers. A receiver writes answers taken from peer, so kermParseInit
  // must have filled peer from the sender's packet before this runs.
  size_t n = 0;
  // One printable character carries at most 94. A larger maximum is announced by the two extra
  // length characters at the end of the packet.
  out[n++] = kermToChar(unsigned(std::min(own.maxLen, 94)));
  int t = own.timeout;
  if (!asSender && std::abs(t - peer.timeout) <= 2) t += 2;
  out[n++] = kermToChar(unsigned(t));
  out[n++] = kermToChar(unsigned(own.npad));
  out[n++] = kermCtl(own.padc);
  out[n++] = kermToChar(own.eol);
  out[n++] = '#';
  uint8_t qbin;
  if (asSender) {
    qbin = 'Y';
  } else {
    // A receiver echoes the prefix the sender named. A mere "Y" was parsed to 0, so it is answered
    // with "N" and no eighth-bit prefixing takes place.
    qbin = peer.qbin ? peer.qbin : 'N';
    if (!validPrefix(qbin)) qbin = 'N';
  }
  out[n++] = qbin;
  out[n++] = uint8_t('0' + (asSender ? own.checkType : ((peer.chkt >= 1 && peer.chkt <= 3) ? peer.chkt : 1)));
  out[n++] = asSender ? uint8_t('~') : (peer.rept ? peer.rept : uint8_t(' '));
  unsigned capas;
  bool longOn, winOn;
  if (asSender) {
    longOn = own.maxLen >= 95;
    winOn = own.window > 1;
    // Bit 8 stands for attributes, 4 for windows and 2 for long packets. Bit 1 stays clear because
    // it would announce a further capability byte.
    capas = 8u | (longOn ? 2u : 0u) | (winOn ? 4u : 0u);
  } else {
    longOn = peer.longPackets;
    winOn = peer.windows;
    // The answer holds only what both ends can do, because kermParseInit has already combined the
    // windows and long packet offers with this end's settings.
    capas = (peer.attributes ? 8u : 0u) | (longOn ? 2u : 0u) | (winOn ? 4u : 0u);
  }
  out[n++] = kermToChar(capas);
  if (asSender)
    out[n++] = kermToChar(unsigned(own.window));
  else
    out[n++] = winOn ? kermToChar(unsigned(peer.window)) : uint8_t(' ');
  if (longOn) {
    // Base 95 in two characters: 9024 becomes 94 and 94, as 94 * 95 + 94 = 9024. The window
    // character before them is written even when windows are off, because the other end finds
    // these two by position.
    out[n++] = kermToChar(unsigned(own.maxLen / 95));
    out[n++] = kermToChar(unsigned(own.maxLen % 95));
  }
  return n;
}

void kermParseInit(bool asSender, const KermSettings& own, KermPeer& peer, const uint8_t* data, size_t len) {
  // A Send-Init may end after any field. Each jump to done leaves the remaining fields at the
  // values they had, and these resets keep the capabilities of an earlier exchange from surviving
  // a shorter packet.
  peer.attributes = peer.windows = peer.longPackets = false;
  peer.window = 1;
  size_t i = 0;
  auto have = [&] { return i < len; };
  int maxl = 80;
  if (!have()) goto done;
  if (data[i] != ' ') maxl = std::max(0, int(kermUnChar(data[i])));
  ++i;
  if (!have()) goto done;
  {
    int t = data[i] == ' ' ? 10 : std::max(0, int(kermUnChar(data[i])));
    if (!asSender && std::abs(t - own.timeout) <= 2) t = own.timeout + 2;
    peer.timeout = t;
  }
  ++i;
  if (!have()) goto done;
  peer.npad = std::min(99, std::max(0, int(kermUnChar(data[i]))));
  ++i;
  if (!have()) goto done;
  peer.padc = data[i] == ' ' ? 0 : kermCtl(data[i]);
  ++i;
  if (!have()) goto done;
  peer.eol = data[i] == ' ' ? 13 : uint8_t(kermUnChar(data[i]));
  ++i;
  if (!have()) goto done;
  // A blank asks for the default. Anything outside the printable range is replaced too, since the
  // prefix has to travel as an ordinary character.
  peer.qctl = data[i] == ' ' ? '#' : data[i];
  if (peer.qctl < 33 || peer.qctl > 126) peer.qctl = '#';
  ++i;
  if (!have()) goto done;
  {
    uint8_t q = data[i];
    if (asSender) {
      peer.qbin = validPrefix(q) ? q : 0;
    } else {
      // The other end asks for eighth-bit prefixing with its own character; "Y" only offers it,
      // which this end (on an 8-bit line) declines.
      peer.qbin = validPrefix(q) ? q : 0;
    }
  }
  ++i;
  if (!have()) goto done;
  {
    int c = data[i] - '0';
    if (asSender)
      peer.chkt = (c == own.checkType) ? c : 1;
    else
      peer.chkt = (c >= 1 && c <= 3) ? c : 1;
  }
  ++i;
  if (!have()) goto done;
  {
    uint8_t r = data[i];
    // Only "~" was offered, so any other answer switches repeat counts off.
    if (asSender)
      peer.rept = r == '~' ? '~' : 0;
    else
      peer.rept = validPrefix(r) ? r : 0;
  }
  ++i;
  if (!have()) goto done;
  {
    unsigned caps = kermUnChar(data[i]) & 0x3F;
    size_t capEnd = i;
    while (capEnd < len && (kermUnChar(data[capEnd]) & 1)) ++capEnd;  // continuation bytes
    // The capability list runs on while bit 1 is set. Further bytes are skipped, not interpreted,
    // so that the window and length fields are read from the right place: after bytes worth 9 and
    // 0, the window is the third character.
    i = capEnd + 1;
    bool offerAttr = caps & 8, offerWin = caps & 4, offerLong = caps & 2;
    int win = 1;
    if (i < len) {
      win = std::max(0, int(kermUnChar(data[i])));
      ++i;
    }
    // Used when the other end offers long packets but leaves out the two length characters or
    // sends them as zero.
    int maxlx = 500;
    if (i + 1 < len) {
      maxlx = std::max(0, int(kermUnChar(data[i]))) * 95 + std::max(0, int(kermUnChar(data[i + 1])));
      if (maxlx == 0) maxlx = 500;
      i += 2;
    }
    if (asSender) {
      peer.attributes = offerAttr;
      // A feature is on only if both ends want it. A sender that took the other end's word alone
      // could use windows its user had turned off.
      peer.windows = offerWin && own.window > 1;
      peer.longPackets = offerLong && own.maxLen >= 95;
    } else {
      peer.attributes = offerAttr;
      peer.windows = offerWin && own.window > 1;
      peer.longPackets = offerLong && own.maxLen > 94;
    }
    // The smaller of the two windows wins, and a window sent as 0 becomes 1 so that at least one
    // packet can be outstanding.
    if (peer.windows) peer.window = std::clamp(std::min(win, own.window), 1, kKermMaxWindow);
    if (peer.longPackets) maxl = std::min(maxlx, own.maxLen);
  }
done:
  if (!peer.longPackets) maxl = std::min(maxl, 94);
  // This has to come after the check type and the long packet decision, as the working maximum
  // depends on both. It is reached for a truncated or empty Send-Init as well.
  peer.maxl = kermWorkingMaxl(std::min(maxl, own.maxLen), peer.chkt, peer.longPackets);
  if (!peer.windows) peer.window = 1;
}

int kermWorkingMaxl(int maxl, int chkt, bool longPackets) {
  // Room for at least one encoded byte (repeat prefix, count, eighth-bit and control prefix
  // and the character): a smaller maximum would send a file as empty packets.
  int least = chkt + 6 + 5;
  // With check type 3 the floor is 3 + 6 + 5 = 14. It is applied before the upper limits, which
  // lie well above it.
  maxl = std::max(maxl, least);
  if (!longPackets) maxl = std::min(maxl, 94);
  return std::min(maxl, int(kKermMaxPacket));
}

size_t kermDataRoom(const KermPeer& peer) {
  // A long packet keeps two characters below the other end's maximum: some ends count the
  // MARK and the EOL into their buffer of that size.
  int room = peer.maxl - peer.chkt - (peer.longPackets ? 8 : 6);
  // For a short maximum of 94 and check type 1 the room is 94 - 1 - 6 = 87. The floor of 5 is the
  // longest encoded unit, so KermEncoder::encode can always place at least one and never returns
  // an empty field while data remains.
  return size_t(std::max(room, 5));
}

// ---- Checks and framing -------------------------------------------------------------------

namespace {

// CRC-16/KERMIT (polynomial 0x8408 reflected), eight bytes a step: table k advances a byte
// through k further zero bytes.
constexpr std::array<std::array<uint16_t, 256>, 8> makeKermitTables() {
  std::array<std::array<uint16_t, 256>, 8> t{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t c = uint16_t(i);
    // The lowest bit is handled first, as the reflected polynomial demands.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? uint16_t((c >> 1) ^ 0x8408) : uint16_t(c >> 1);
    t[0][i] = c;
  }
  // Each table is built from the one before by pushing its entries through one more zero byte, so
  // table 0 must be complete first.
  for (unsigned i = 0; i < 256; ++i)
    for (size_t k = 1; k < 8; ++k) t[k][i] = uint16_t((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
  return t;
}
constexpr auto kKermitCrc = makeKermitTables();

}  // namespace

// The crc argument carries the running value, so a span may be checked in pieces by passing each
// result to the next call.
uint16_t kermCrc16(const uint8_t* data, size_t n, uint16_t crc) {
  const auto& t = kKermitCrc;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint8_t* d = data + i;
    // The running value is only 16 bits wide and so affects just the first two bytes of a block.
    // The other six index their tables directly, each using the table numbered by how many bytes
    // follow it.
    unsigned lo = (crc ^ d[0]) & 0xFF, hi = ((crc >> 8) ^ d[1]) & 0xFF;
    crc = uint16_t(t[7][lo] ^ t[6][hi] ^ t[5][d[2]] ^ t[4][d[3]] ^ t[3][d[4]] ^ t[2][d[5]] ^ t[1][d[6]] ^ t[0][d[7]]);
  }
  for (; i < n; ++i) crc = uint16_t((crc >> 8) ^ t[0][(crc ^ data[i]) & 0xFF]);
  return crc;
}

void kermAppendCheck(std::vector<uint8_t>& out, const uint8_t* span, size_t n, int chkt) {
  if (chkt == 3) {
    // The check is worked out in full before the first push_back. kermFramePacket passes a span
    // inside out itself, and growing the vector may move that memory.
    uint16_t crc = kermCrc16(span, n);
    // The 16 bits are sent as 4, 6 and 6 bits so that each part fits a printable character: 0x1234
    // gives 1, 8 and 52.
    out.push_back(kermToChar((crc >> 12) & 15));
    out.push_back(kermToChar((crc >> 6) & 63));
    out.push_back(kermToChar(crc & 63));
    return;
  }
  unsigned s = 0;
  for (size_t i = 0; i < n; ++i) s += span[i];
  if (chkt == 2) {
    s &= 0xFFF;
    out.push_back(kermToChar((s >> 6) & 63));
    out.push_back(kermToChar(s & 63));
  } else {
    // Bits 6 and 7 of the sum are folded into the low six. A sum of 197 has 3 in those bits, and
    // (197 + 3) & 63 = 8 is sent.
    out.push_back(kermToChar((s + ((s >> 6) & 3)) & 63));
  }
}

// Appends to out, so several packets can be collected in one buffer. The data must not lie inside
// out, which may be reallocated on the way.
void kermFramePacket(std::vector<uint8_t>& out, uint8_t mark, uint8_t type, int seq, const uint8_t* data,
                     size_t len, int chkt, uint8_t eol) {
  if (chkt < 1 || chkt > 3) chkt = 1;
  out.push_back(mark);
  size_t start = out.size();
  // The short length counts SEQ, TYPE, data and check and can reach 94. With check type 3, 89 data
  // bytes still fit (89 + 2 + 3 = 94), while 90 need the long form.
  if (len > size_t(92 - chkt)) {
    size_t ext = len + size_t(chkt);
    // A length of zero marks a long packet. Its extended length counts data and check only, not
    // SEQ and TYPE.
    out.push_back(kermToChar(0));
    out.push_back(kermToChar(unsigned(seq & 63)));
    out.push_back(type);
    out.push_back(kermToChar(unsigned(ext / 95)));
    out.push_back(kermToChar(unsigned(ext % 95)));
    unsigned s = 0;
    for (size_t i = start; i < out.size(); ++i) s += out[i];
    // The header has a check of its own over LEN to the second length character, so the reader can
    // reject a damaged length before it waits for thousands of body bytes.
    out.push_back(kermToChar((s + ((s >> 6) & 3)) & 63));
  } else {
    out.push_back(kermToChar(unsigned(len + 2 + size_t(chkt))));
    out.push_back(kermToChar(unsigned(seq & 63)));
    out.push_back(type);
  }
  out.insert(out.end(), data, data + len);
  // The check runs from LEN to the last data byte, including the header check of a long packet but
  // not the MARK.
  kermAppendCheck(out, out.data() + start, out.size() - start, chkt);
  out.push_back(eol);
}

// ---- Reader -------------------------------------------------------------------------------

KermReader::Result KermReader::feed(uint8_t b) {
  if (b == mark_) {  // a MARK always starts a packet, also inside one
    state_ = LEN;
    raw_.clear();
    return NEED_MORE;
  }
  auto header = [](uint8_t c) { return c >= 32 && c < 127; };
  // A case that accepts its byte returns. One that breaks falls to the common exit below, which
  // reports BAD and waits for the next MARK.
  switch (state_) {
    case WAIT_MARK: return NEED_MORE;
    case LEN:
      // DEL as a length (95) comes from ends that fill a 90-character maximum with data.
      if (!header(b) && b != 127) break;
      raw_.push_back(b);
      long_ = kermUnChar(b) == 0;
      if (!long_) {
        unsigned n = kermUnChar(b);
        // A packet without data has exactly this length. Refusing less keeps the body count from
        // starting at zero, where the decrement in BODY would wrap.
        if (n < unsigned(2 + chkt_)) break;
        bodyLen_ = n - 2;  // data + check after SEQ and TYPE
      }
      state_ = SEQ;
      return NEED_MORE;
    case SEQ:
      if (!header(b)) break;
      raw_.push_back(b);
      seq = int(kermUnChar(b) & 63);
      state_ = TYPE;
      return NEED_MORE;
    case TYPE:
      if (!header(b)) break;
      raw_.push_back(b);
      type = b;
      if (long_) {
        state_ = LENX1;
      } else {
        need_ = bodyLen_;
        state_ = BODY;
      }
      return NEED_MORE;
    case LENX1:
      // Some ends fill a 9024 maximum with data alone, so the extended length can pass what
      // two length characters normally carry: DEL is taken here as 95.
      if (!header(b) && b != 127) break;
      raw_.push_back(b);
      state_ = LENX2;
      return NEED_MORE;
    case LENX2:
      if (!header(b)) break;
      raw_.push_back(b);
      state_ = HCHECK;
      return NEED_MORE;
    case HCHECK: {
      if (!header(b)) break;
      unsigned s = 0;
      for (uint8_t c : raw_) s += c;
      // The sum is compared before this byte joins raw_, so it covers LEN, SEQ, TYPE and the two
      // length characters, just as kermFramePacket computed it.
      if (b != kermToChar((s + ((s >> 6) & 3)) & 63)) break;
      raw_.push_back(b);
      bodyLen_ = size_t(kermUnChar(raw_[3])) * 95 + kermUnChar(raw_[4]);
      if (bodyLen_ < size_t(chkt_) || bodyLen_ > kKermMaxBody) break;
      need_ = bodyLen_;
      state_ = BODY;
      return NEED_MORE;
    }
    case BODY:
      raw_.push_back(b);
      // The packet is complete at its last check character. The EOL and any padding behind it
      // arrive in WAIT_MARK and are dropped there.
      if (--need_ == 0) return finish();
      return NEED_MORE;
  }
  state_ = WAIT_MARK;
  return BAD;
}

// Stops after the first packet or error and sets used to the bytes consumed, so the caller must go
// on from p + used to find further packets in the same buffer.
KermReader::Result KermReader::feedSome(const uint8_t* p, size_t n, size_t* used) {
  size_t i = 0;
  while (i < n) {
    // The last body byte is left to feed, so that finish is reached from one place only.
    if (state_ == BODY && need_ > 1) {
      // The body up to its last character, stopping at a MARK (which restarts the packet).
      size_t run = std::min(n - i, need_ - 1);
      const void* m = std::memchr(p + i, mark_, run);
      // The run is cut just before the MARK, which then goes through feed and restarts the packet.
      if (m) run = size_t(static_cast<const uint8_t*>(m) - (p + i));
      raw_.insert(raw_.end(), p + i, p + i + run);
      need_ -= run;
      i += run;
      if (i == n) break;
    }
    Result r = feed(p[i++]);
    if (r != NEED_MORE) {
      *used = i;
      return r;
    }
  }
  *used = i;
  return NEED_MORE;
}

KermReader::Result KermReader::finish() {
  state_ = WAIT_MARK;
  size_t total = raw_.size();
  size_t ck = size_t(chkt_);
  if (total < ck) return BAD;
  std::vector<uint8_t> want;
  kermAppendCheck(want, raw_.data(), total - ck, chkt_);
  if (!std::equal(want.begin(), want.end(), raw_.begin() + long(total - ck))) {
    // A repeated Send-Init always carries block check 1, also after another type was agreed.
    if (type != 'S' || chkt_ == 1 || long_) return BAD;
    // The body length does not change, only the split: with type 3 agreed, the two characters
    // before the last one belong to the data again.
    ck = 1;
    want.clear();
    kermAppendCheck(want, raw_.data(), total - ck, 1);
    if (!std::equal(want.begin(), want.end(), raw_.begin() + long(total - ck))) return BAD;
  }
  // Skips LEN, SEQ and TYPE, and in a long packet also the two length characters and the header
  // check.
  size_t head = long_ ? 6 : 3;
  data.assign(raw_.begin() + long(head), raw_.begin() + long(total - ck));
  return PACKET;
}

// ---- Data encoding ------------------------------------------------------------------------

int KermEncoder::take(KermSource& src) {
  // One value can be handed back after reading ahead. It may also be an end or failure mark, so
  // neither is lost when it shows up behind a run.
  if (pending_ != kNone) {
    int b = pending_;
    pending_ = kNone;
    return b;
  }
  return src.next();
}

namespace {

// Encodes one byte (prefixes included) into unit; answers its length.
size_t encodeByte(uint8_t b, const KermPeer& peer, uint8_t unit[4]) {
  size_t n = 0;
  // With "&" agreed, 0x8D goes out as "&#M". Without an eighth-bit prefix it is "#" and 0xCD, with
  // the high bit left in place.
  if (peer.qbin && (b & 0x80)) {
    unit[n++] = peer.qbin;
    b &= 0x7F;
  }
  if (isControl(b)) {
    unit[n++] = peer.qctl;
    unit[n++] = kermCtl(b);
  } else {
    uint8_t low = b & 0x7F;
    // A data byte that looks like a prefix in its low seven bits is quoted. kermDecodeData
    // compares the same seven bits, and the two tests must stay alike.
    if (low == peer.qctl || (peer.qbin && low == peer.qbin) || (peer.rept && low == peer.rept)) unit[n++] = peer.qctl;
    unit[n++] = b;
  }
  return n;
}

}  // namespace

// Fills one data field and returns its length, 0 at the end of the source, or -1 if the source
// failed, in which case the content of out is not to be used. A run that does not fit stays in the
// members for the next call.
int KermEncoder::encode(KermSource& src, const KermPeer& peer, uint8_t* out, size_t room) {
  size_t len = 0;
  bool useRepeat = repeat_ && peer.rept;
  for (;;) {
    if (runCount_ == 0) {
      int b = take(src);
      if (b == -2) return -1;
      if (b < 0) break;
      runByte_ = uint8_t(b);
      runCount_ = 1;
      if (useRepeat) {
        // The count travels as one printable character, so longer runs are split after 94.
        while (runCount_ < 94) {
          int n = take(src);
          if (n != b) {
            pending_ = n;  // the byte past the run (or the end mark) is read again next time
            break;
          }
          ++runCount_;
        }
      }
    }
    uint8_t unit[4];
    size_t ulen = encodeByte(runByte_, peer, unit);
    // The prefix and count cost two characters, so a run of two is cheaper written out. Shorter
    // runs pass through the code below one byte at a time.
    if (useRepeat && runCount_ >= 3) {
      if (len + 2 + ulen > room) return int(len);  // the run opens the next field
      out[len++] = peer.rept;
      out[len++] = kermToChar(unsigned(runCount_));
      std::memcpy(out + len, unit, ulen);
      len += ulen;
      runCount_ = 0;
      continue;
    }
    if (len + ulen > room) return int(len);
    std::memcpy(out + len, unit, ulen);
    len += ulen;
    --runCount_;
  }
  return int(len);
}

// Hands the decoded bytes to sink in blocks of up to 4096 and stops with false as soon as sink
// refuses one. An empty field succeeds without calling sink.
bool kermDecodeData(const uint8_t* data, size_t len, const KermPeer& peer,
                    const std::function<bool(const uint8_t*, size_t)>& sink) {
  uint8_t buf[4096];
  size_t n = 0;
  auto put = [&](uint8_t b, int count) {
    if (count == 1 && n + 1 < sizeof buf) {
      buf[n++] = b;
      return true;
    }
    // A repeat run may cross the buffer end, so it is written in parts with a flush between them.
    // A count of zero writes nothing.
    while (count > 0) {
      size_t k = std::min(size_t(count), sizeof buf - n);
      std::memset(buf + n, b, k);
      n += k;
      count -= int(k);
      if (n == sizeof buf) {
        if (!sink(buf, n)) return false;
        n = 0;
      }
    }
    return true;
  };
  // The prefix characters in use; every other character stands for itself.
  bool special[256] = {};
  special[peer.qctl] = true;
  if (peer.qbin) special[peer.qbin] = true;
  if (peer.rept) special[peer.rept] = true;
  size_t i = 0;
  while (i < len) {
    // Plain characters stand for themselves, as many as the buffer takes.
    {
      const uint8_t* in = data + i;
      uint8_t* out = buf + n;
      size_t k = std::min(len - i, sizeof buf - n), m = 0;
      while (m < k && !special[in[m]]) {
        out[m] = in[m];
        ++m;
      }
      i += m;
      n += m;
    }
    if (n == sizeof buf) {
      if (!sink(buf, n)) return false;
      n = 0;
      continue;
    }
    if (i >= len) break;
    // Prefixes are taken in the order the encoder writes them: repeat, eighth bit, control. With
    // "~", "&" and "#" in use, "~*&#M" is ten times 0x8D, since "*" is 42 - 32 = 10.
    int count = 1;
    uint8_t c = data[i++];
    if (peer.rept && c == peer.rept) {
      // A field that ends inside a prefix sequence drops that sequence, and the bytes decoded
      // before it are still delivered.
      if (i >= len) break;
      count = std::max(0, int(kermUnChar(data[i++])));
      if (i >= len) break;
      c = data[i++];
    }
    uint8_t high = 0;
    if (peer.qbin && c == peer.qbin) {
      if (i >= len) break;
      high = 0x80;
      c = data[i++];
    }
    if (c == peer.qctl) {
      if (i >= len) break;
      c = data[i++];
      uint8_t low = c & 0x7F;
      // A quoted prefix character stands for itself, so "##" is "#", while "#M" is turned back
      // into a carriage return.
      bool literal = low == peer.qctl || (peer.qbin && low == peer.qbin) || (peer.rept && low == peer.rept);
      if (!literal) c = kermCtl(c);
    }
    if (!put(uint8_t(c | high), count)) return false;
  }
  return n == 0 || sink(buf, n);
}

// ---- Attributes and names -----------------------------------------------------------------

namespace {

bool digits(const uint8_t* p, size_t n, int* out) {
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    v = v * 10 + (p[i] - '0');
  }
  *out = v;
  return true;
}

// Accepts yymmdd or yyyymmdd, with an optional hh:mm or hh:mm:ss after a blank. Nothing is stored
// from a bad date, but a good date is kept when only the time is malformed.
void parseDate(const uint8_t* v, size_t n, KermAttributes& a) {
  size_t dateLen = 0;
  while (dateLen < n && v[dateLen] != ' ') ++dateLen;
  int y, m, d;
  if (dateLen == 6 && digits(v, 2, &y) && digits(v + 2, 2, &m) && digits(v + 4, 2, &d)) {
    y += 1900;
  } else if (dateLen == 8 && digits(v, 4, &y) && digits(v + 4, 2, &m) && digits(v + 6, 2, &d)) {
  } else {
    return;
  }
  if (m < 1 || m > 12 || d < 1 || d > 31) return;
  a.year = y;
  a.month = m;
  a.day = d;
  const uint8_t* t = v + dateLen;
  size_t tl = n - dateLen;
  int hh, mm, ss = 0;
  if (tl >= 6 && t[0] == ' ' && digits(t + 1, 2, &hh) && t[3] == ':' && digits(t + 4, 2, &mm)) {
    if (tl >= 9 && t[6] == ':' && !digits(t + 7, 2, &ss)) return;
    if (hh > 23 || mm > 59 || ss > 59) return;
    a.hour = hh;
    a.minute = mm;
    a.second = ss;
  }
}

}  // namespace

KermAttributes kermParseAttributes(const uint8_t* data, size_t len) {
  KermAttributes a;
  size_t i = 0;
  while (i + 2 <= len) {
    uint8_t type = data[i];
    // A length character below the blank would not decode to a usable length, so parsing ends here
    // and keeps the attributes already read.
    if (data[i + 1] < 32) break;
    size_t l = kermUnChar(data[i + 1]);
    i += 2;
    if (l > len - i) break;
    const uint8_t* v = data + i;
    // Moving on before the type is examined lets unknown and overlong attributes be skipped
    // without losing the ones behind them.
    i += l;
    if (l >= 20) continue;  // longer values are not ours to read
    if (type == '#') {
      parseDate(v, l, a);
    } else if (type == '1') {
      int64_t n = 0;
      size_t k = 0;
      // The limit on n keeps the multiplication by ten far inside 64 bits, even with 19 digits.
      for (; k < l && v[k] >= '0' && v[k] <= '9' && n < (int64_t(1) << 50); ++k) n = n * 10 + (v[k] - '0');
      if (k > 0) a.length = n;
    } else if (type == '"') {
      a.text = l >= 1 && v[0] == 'A';
    } else if (type == '0') {
      if (l >= 3 && (std::memcmp(v, "ztC", 3) == 0 || std::memcmp(v, "haC", 3) == 0)) a.compressOffer = true;
    }
  }
  return a;
}

std::string kermBuildAttributes(uint64_t length, int year, int month, int day, int hour, int minute, int second,
                                bool offerCompression) {
  std::string s;
  auto field = [&](char type, const std::string& v) {
    s += type;
    s += char(kermToChar(unsigned(v.size())));
    s += v;
  };
  // The size in units of 1024 is rounded down, so 1500 bytes give 1. The exact length follows in
  // the next attribute.
  field('!', std::to_string(length / 1024));
  field('1', std::to_string(length));
  char date[40];
  std::snprintf(date, sizeof date, "%04d%02d%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  // Eight digits, a blank and eight characters of time make 17. A component too wide for its place
  // changes that, and the date is then left out instead of being sent in a form the parser would
  // misread.
  if (std::strlen(date) == 17) field('#', date);
  field('.', "U8");
  // The "#" is the length character for 3, matching the three characters after it, which
  // kermParseAttributes recognises as an offer.
  if (offerCompression) s += "0#ztC";
  return s;
}

// Keeps only the part after the last separator, so "C:\docs\a.txt" becomes "a.txt" and a name
// ending in a separator becomes empty. The caller has to handle an empty result.
std::string kermPlainName(const uint8_t* data, size_t len) {
  std::string name;
  for (size_t i = 0; i < len && data[i] != 0; ++i) {
    uint8_t c = data[i];
    if (c == '/' || c == '\\' || c == ':') {
      name.clear();  // folders and drives of the sender's name are dropped
      continue;
    }
    // Control bytes and the length are the receive services' to judge: they make the bytes "_"
    // and refuse a name too long for the file system, where cutting it here would hide both.
    if (name.size() < 4096) name += char(c);
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  size_t lead = name.find_first_not_of(' ');
  name = lead == std::string::npos ? std::string() : name.substr(lead);
  // Tested after the blanks are trimmed, so that " .. " is caught as well and cannot name a
  // folder.
  if (name == "." || name == "..") name.clear();
  return name;
}

}  // namespace xfer
