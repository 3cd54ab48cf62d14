// The Kermit packet layer shared by the Kermit sender and receiver: this end's settings from
// the parameter block, the Send-Init exchange, packet framing with normal and long packets and
// block checks 1, 2 and 3, the incremental packet reader, and the prefixed encoding and
// decoding of data fields. Everything here is pure: bytes in, bytes out, no port and no engine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace xfer {

inline uint8_t kermToChar(unsigned x) { return uint8_t(x + 32); }
inline unsigned kermUnChar(uint8_t c) { return unsigned(c) - 32u; }
inline uint8_t kermCtl(uint8_t c) { return uint8_t(c ^ 64); }

constexpr size_t kKermMaxPacket = 9024;  // the longest extended length (95 * 95 - 1)
constexpr size_t kKermMaxBody = 96 * 95;  // the longest data and check a reader takes
constexpr int kKermMaxWindow = 31;

// This end's settings (from the request's parameter block).
struct KermSettings {
  int maxLen = 90;       // 20 .. 9024
  bool compress = false;
  int attempts = 10;     // 1 .. 25
  int checkType = 1;     // 1 .. 3
  int timeout = 10;      // seconds the other end waits for each packet
  uint8_t eol = 13;
  uint8_t mark = 1;
  int npad = 0;
  uint8_t padc = 0;
  int window = 1;        // 1 .. 31
};
KermSettings kermGetParams(const uint32_t params[3]);
// The inverse, for callers that build a parameter block (tools, tests).
void kermPutParams(const KermSettings& s, uint32_t params[3]);

// The other end's parameters as negotiated.
struct KermPeer {
  int maxl = 80;         // longest packet the other end takes
  int timeout = 10;
  int npad = 0;
  uint8_t padc = 0;
  uint8_t eol = 13;
  uint8_t qctl = '#';
  uint8_t qbin = 0;      // 0: no eighth-bit prefixing
  int chkt = 1;
  uint8_t rept = 0;      // 0: no repeat prefixing
  bool attributes = false;
  bool windows = false;
  int window = 1;
  bool longPackets = false;
  bool eightBitLine = true;
  // The start values of Part "other end": the receiver waits 10 s, the sender 15 s.
  static KermPeer startValues(bool asSender, const KermSettings& own);
};

// Send-Init data of this end: 11 or 13 characters (more only with long packets).
size_t kermBuildInit(bool asSender, const KermSettings& own, const KermPeer& peer, uint8_t out[16]);
// Takes the other end's Send-Init (as receiver) or its answer (as sender) into peer.
void kermParseInit(bool asSender, const KermSettings& own, KermPeer& peer, const uint8_t* data, size_t len);
// Raises a maximum packet length that would leave no room for one encoded byte (5 characters)
// to the smallest packet that carries data, so a file is never sent as empty packets.
int kermWorkingMaxl(int maxl, int chkt, bool longPackets);
// Data characters a packet to this peer may carry.
size_t kermDataRoom(const KermPeer& peer);

// Block checks over the characters from LEN to the end of the data.
uint16_t kermCrc16(const uint8_t* data, size_t n, uint16_t crc = 0);
// Appends the check characters of type chkt (1, 2 or 3) over the span.
void kermAppendCheck(std::vector<uint8_t>& out, const uint8_t* span, size_t n, int chkt);

// Frames one packet (MARK through the check, then EOL; no padding). A long packet is made when
// the data are longer than 92 minus the check length.
void kermFramePacket(std::vector<uint8_t>& out, uint8_t mark, uint8_t type, int seq, const uint8_t* data,
                     size_t len, int chkt, uint8_t eol);

// Incremental packet reader: feed bytes, a complete packet or an error comes out.
class KermReader {
 public:
  enum Result { NEED_MORE, PACKET, BAD };
  explicit KermReader(uint8_t mark = 1) : mark_(mark) {}
  void setMark(uint8_t m) { mark_ = m; }
  void setCheck(int chkt) { chkt_ = (chkt >= 1 && chkt <= 3) ? chkt : 1; }
  int check() const { return chkt_; }
  void reset() { state_ = WAIT_MARK; }
  bool inPacket() const { return state_ != WAIT_MARK; }
  Result feed(uint8_t b);
  // Feeds bytes from p up to and including the one that completes a packet or is found bad;
  // *used says how many were taken. Plain data runs are copied in one go.
  Result feedSome(const uint8_t* p, size_t n, size_t* used);
  // The packet that came out with PACKET.
  uint8_t type = 0;
  int seq = 0;
  std::vector<uint8_t> data;

 private:
  enum State { WAIT_MARK, LEN, SEQ, TYPE, LENX1, LENX2, HCHECK, BODY };
  Result finish();
  uint8_t mark_;
  int chkt_ = 1;
  State state_ = WAIT_MARK;
  std::vector<uint8_t> raw_;  // LEN .. check as received
  size_t need_ = 0;           // characters still to come in BODY
  size_t bodyLen_ = 0;        // data + check
  bool long_ = false;
};

// Data source for the encoder: the next byte, -1 at the end, -2 on a read error.
class KermSource {
 public:
  virtual ~KermSource() = default;
  virtual int next() = 0;
};

// Fills one data field from the source, at most room characters; answers its length (0 at the
// end of the data) or -1 on a read error. A byte read past a run is held for the next field.
class KermEncoder {
 public:
  int encode(KermSource& src, const KermPeer& peer, uint8_t* out, size_t room);
  void reset() {
    pending_ = kNone;
    runCount_ = 0;
  }
  void setRepeat(bool on) { repeat_ = on; }
  bool repeat() const { return repeat_; }

 private:
  static constexpr int kNone = -100;
  int take(KermSource& src);
  int pending_ = kNone;
  uint8_t runByte_ = 0;
  int runCount_ = 0;  // bytes of the current run not yet encoded
  bool repeat_ = true;
};

// Decodes one data field into sink (bytes, count); answers false when the sink failed. A field
// that ends inside a prefix drops the incomplete prefix.
bool kermDecodeData(const uint8_t* data, size_t len, const KermPeer& peer,
                    const std::function<bool(const uint8_t*, size_t)>& sink);

// Attribute values of an A packet.
struct KermAttributes {
  int64_t length = -1;
  int year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1;
  bool compressOffer = false;  // "0" with "ztC" or "haC"
  bool text = false;           // the file type is text: its line ends may change on the way
};
KermAttributes kermParseAttributes(const uint8_t* data, size_t len);
// The sender's A packet data: size in K, length, date, system id, and the LZW offer.
std::string kermBuildAttributes(uint64_t length, int year, int month, int day, int hour, int minute, int second,
                                bool offerCompression);

// A received name reduced to a plain file name: at most 255 characters, no folders, no
// control characters; "" when nothing usable is left.
std::string kermPlainName(const uint8_t* data, size_t len);

}  // namespace xfer
