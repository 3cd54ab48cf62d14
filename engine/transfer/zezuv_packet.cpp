// ZezuvOraveviv packets and commands.
#include "zezuv_packet.h"

#include <cctype>
#include <cstdlib>

namespace xfer {

// Builds packets as wire bytes and takes them apart again. ZezuvPacket::add collects commands,
// zezuvFramePacket puts type, length, sequence and check around their text, and one of the two
// readers recovers the fields a byte at a time, leaving the text for zezuvParseCommands to split.
// Both ends must agree beforehand on the printable or 8-bit form and on CRC or sum, since no field
// of the packet tells which was used.
uint16_t zezuvCrc(const uint8_t* data, size_t n, uint16_t c) {
  for (size_t i = 0; i < n; ++i) c = zezuvCrcByte(c, data[i]);
  return c;
}

uint16_t zezuvSum(const uint8_t* data, size_t n, uint16_t s) {
  for (size_t i = 0; i < n; ++i) s = uint16_t(s + data[i]);
  return s;
}

bool ZezuvPacket::add(const std::string& command) {
  // The 1 is for the ';'. A command that does not fit leaves the text as it was, so none is ever
  // cut in two.
  if (text_.size() + command.size() + 1 > limit_) return false;
  text_ += command;
  text_ += ';';
  return true;
}

void zezuvFramePacket(std::vector<uint8_t>& out, uint8_t type, int seq, const std::string& text, bool printable,
                      bool crc, bool erase) {
  std::vector<uint8_t> body;
  body.push_back(type);
  // Counts type, length, sequence and text, but not the two check bytes: "T2;" gives 6, sent as 38
  // ('&') in printable form.
  size_t len = 3 + text.size();
  body.push_back(uint8_t(printable ? len + 32 : len));
  body.push_back(uint8_t(printable ? seq + 32 : seq));
  body.insert(body.end(), text.begin(), text.end());
  if (printable) {
    unsigned s = zezuvSum(body.data(), body.size()) & 0xFFF;
    body.push_back(uint8_t((s & 0x3F) + 32));
    body.push_back(uint8_t(((s >> 6) & 0x3F) + 32));
  } else {
    uint16_t c = crc ? zezuvCrc(body.data(), body.size()) : zezuvSum(body.data(), body.size());
    body.push_back(uint8_t(c & 0xFF));
    body.push_back(uint8_t(c >> 8));
  }
  auto put = [&](uint8_t b) {
    out.push_back(b);
    if (erase) out.push_back(0x08);
  };
  put(kZezuvLead);
  // Doubling follows the check computation, so the check covers the undoubled bytes.
  for (uint8_t b : body) {
    put(b);
    if (b == kZezuvLead) put(b);
  }
  if (erase) {
    out.push_back(' ');
    out.push_back(0x08);
  }
}

ZezuvPrintableReader::Result ZezuvPrintableReader::feed(uint8_t b) {
  // A lead byte starts over even inside a packet, so one that was cut short does not swallow the
  // next.
  if (b == kZezuvLead) {
    active_ = true;
    raw_.clear();
    need_ = 0;
    return NONE;
  }
  if (!active_) return NONE;
  if (b < 32 || b > 126) return NONE;  // backspaces and other controls are not part of it
  raw_ += char(b);
  if (raw_.size() == 2) {
    int len = int(uint8_t(raw_[1])) - 32;
    if (len < 3 || len > 94) {
      active_ = false;
      return DROPPED;
    }
    need_ = size_t(len) + 2;
  }
  if (need_ == 0 || raw_.size() < need_) return NONE;
  active_ = false;
  size_t body = need_ - 2;
  unsigned s = zezuvSum(reinterpret_cast<const uint8_t*>(raw_.data()), body) & 0xFFF;
  if (uint8_t(raw_[body]) != (s & 0x3F) + 32 || uint8_t(raw_[body + 1]) != ((s >> 6) & 0x3F) + 32) return DROPPED;
  type = uint8_t(raw_[0]);
  seq = int(uint8_t(raw_[2])) - 32;
  text = raw_.substr(3, body - 3);
  return PACKET;
}

ZezuvBinaryReader::Result ZezuvBinaryReader::feed(uint8_t b, bool crc) {
  // start() must come before each packet: it puts the type in raw_[0], and a finished packet is
  // not cleared here.
  raw_.push_back(b);
  if (raw_.size() == 2) {
    if (b <= 2) return BAD;
    need_ = b;
    return NEED_MORE;
  }
  if (raw_.size() < 2 + need_) return NEED_MORE;
  size_t n = raw_.size();
  if (n < 5) return BAD;
  if (crc) {
    // The CRC travels low byte first, so running it over the packet and its own CRC leaves zero.
    if (zezuvCrc(raw_.data(), n) != 0) return BAD;
  } else {
    uint16_t s = zezuvSum(raw_.data(), n - 2);
    if (raw_[n - 2] != (s & 0xFF) || raw_[n - 1] != (s >> 8)) return BAD;
  }
  seq = raw_[2];
  text.assign(raw_.begin() + 3, raw_.end() - 2);
  return PACKET;
}

int64_t ZezuvCommand::num(size_t index) const {
  size_t pos = 0;
  for (size_t i = 0; i < index; ++i) {
    pos = args.find(',', pos);
    if (pos == std::string::npos) return -1;
    ++pos;
  }
  if (pos >= args.size() || !std::isdigit(uint8_t(args[pos]))) return -1;
  // Stopping once v reaches 2^40 keeps the multiplication by ten far inside int64_t; further
  // digits are ignored.
  int64_t v = 0;
  while (pos < args.size() && std::isdigit(uint8_t(args[pos])) && v < (int64_t(1) << 40)) v = v * 10 + (args[pos++] - '0');
  return v;
}

std::string ZezuvCommand::tail() const {
  size_t c = args.find(',');
  return c == std::string::npos ? std::string() : args.substr(c + 1);
}

std::vector<ZezuvCommand> zezuvParseCommands(const std::string& text) {
  std::vector<ZezuvCommand> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(';', pos);
    // A last command without its ';' still counts, while empty ones, as in ";;", are skipped.
    if (end == std::string::npos) end = text.size();
    if (end > pos) {
      ZezuvCommand c;
      c.letter = text[pos];
      c.args = text.substr(pos + 1, end - pos - 1);
      out.push_back(c);
    }
    pos = end + 1;
  }
  return out;
}

bool zezuvIsCompressedName(const std::string& name) {
  if (name.size() < 5 || name[name.size() - 4] != '.') return false;
  std::string ext = name.substr(name.size() - 3);
  for (auto& c : ext) c = char(std::toupper(uint8_t(c)));
  return ext == "ARC" || ext == "LZH" || ext == "PAK" || ext == "ZIP" || ext == "ZOO";
}

}  // namespace xfer
