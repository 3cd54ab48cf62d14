// The ZMODEM frame layer: hex and binary headers (CRC-16 or CRC-32), data subpackets, the
// escaping rules both ways, the header and subpacket readers with their time-outs and
// garbage limit, the status report of every header and the outcome-to-status table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "xfer_manager.h"

namespace xfer {

enum : int {
  ZRQINIT = 0, ZRINIT = 1, ZSINIT = 2, ZACK = 3, ZFILE = 4, ZSKIP = 5, ZNAK = 6, ZABORT = 7, ZFIN = 8,
  ZRPOS = 9, ZDATA = 10, ZEOF = 11, ZFERR = 12, ZCRC = 13, ZCHALLENGE = 14, ZCOMPL = 15, ZCAN = 16,
  ZFREECNT = 17, ZCOMMAND = 18, ZSTDERR = 19,
};
// Outcomes of the readers.
enum : int { ZO_RESET = -4, ZO_LOST = -3, ZO_TIMEOUT = -2, ZO_ERROR = -1, ZO_TOO_LONG = 20, ZO_SKIPPED = 21 };
// Frame ends as the subpacket reader answers them.
enum : int { ZF_CRCE = 0x168, ZF_CRCG = 0x169, ZF_CRCQ = 0x16A, ZF_CRCW = 0x16B };
constexpr uint8_t ZPAD = '*', ZDLE = 0x18, ZBIN = 'A', ZHEX = 'B', ZBIN32 = 'C';

// Thrown by the byte reader when the user cancels: the protocol unwinds to its cancel exit.
struct ZmCancelled {};

// The transfer status of an outcome or header type.
int zmOutcomeStatus(int code);

class ZmFrame {
 public:
  explicit ZmFrame(TransferManager& m);

  TransferManager& m;
  uint32_t timeout = 100;      // tenths of a second
  bool escapeAll = false;
  bool crc32Tx = false;        // binary headers (and their data) with CRC-32 when allowed
  bool txData32 = false;       // the kind of the last header sent decides the data's CRC
  uint8_t lastSent = 0;
  int rxKind = ZHEX;           // the kind of the last header received
  uint8_t rxHdr[4] = {0, 0, 0, 0};
  int prevCode = 0, curCode = 0;
  uint32_t garbageLimit = 1000000;  // a line of unknown speed counts as a fast one
  uint32_t errorCount = 0;      // header errors (the total retries shown)
  // Called for a skip request while waiting (the receiver answers it; unset: a cancel).
  std::function<void()> onSkip;

  uint32_t rxPos() const {
    return uint32_t(rxHdr[0]) | uint32_t(rxHdr[1]) << 8 | uint32_t(rxHdr[2]) << 16 | uint32_t(rxHdr[3]) << 24;
  }
  static void posHeader(uint8_t* hdr, uint32_t pos) {
    hdr[0] = uint8_t(pos);
    hdr[1] = uint8_t(pos >> 8);
    hdr[2] = uint8_t(pos >> 16);
    hdr[3] = uint8_t(pos >> 24);
  }

  int readByte(uint32_t tenths);  // a byte or an outcome (ZO_*)
  void sendHexHeader(int type, const uint8_t* hdr);
  void sendHexHeader(int type, uint32_t pos) {
    uint8_t h[4];
    posHeader(h, pos);
    sendHexHeader(type, h);
  }
  void sendBinHeader(int type, const uint8_t* hdr);
  void sendBinHeader(int type, uint32_t pos) {
    uint8_t h[4];
    posHeader(h, pos);
    sendBinHeader(type, h);
  }
  void sendData(const uint8_t* data, size_t n, int frameEnd);
  int recvHeader();                                    // type or outcome
  int recvData(uint8_t* buf, size_t max, size_t* n);   // frame end, ZCAN or outcome
  void report(int code);
  void sendCancel();

  // Test access to the raw readers.
  int zdlRead();
  int hexRead();

 private:
  void putEscaped(uint8_t b);
  void putEscapedBlock(const uint8_t* data, size_t n);
  int hexByte();
  uint8_t escTable_[256];
  void buildEscTable();
  bool escBuiltAll_ = false;
};

}  // namespace xfer
