// The XMODEM and YMODEM family: XMODEM (128-byte blocks, checksum or CRC), XMODEM-1K,
// YMODEM (a batch, each file announced by block 0) and YMODEM-G (streaming). Between two ends
// of this product the data may travel LZW-compressed after a short handshake.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xfer_files.h"
#include "xfer_lzw.h"
#include "xfer_manager.h"
#include "xfer_progress.h"

namespace xfer {
namespace {

// A lone end of file before any block: nothing to make a file of.
constexpr int kNothingReceived = TV_XFS_BAD_FORMAT;

constexpr uint8_t SOH = 0x01, STX = 0x02, ETX = 0x03, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18, ESC = 0x1B;

struct Params {
  uint32_t blockWait, byteWait, attempts;
  explicit Params(uint32_t p) {
    blockWait = p & 0x3F;
    byteWait = (p >> 6) & 0x3F;
    attempts = (p >> 12) & 0x1F;
    if (!blockWait) blockWait = 20;
    if (!byteWait) byteWait = 3;
    if (!attempts) attempts = 5;
  }
};

void sendCans(TransferManager& m) {
  static const uint8_t kCans[5] = {CAN, CAN, CAN, CAN, CAN};
  m.putBytes(kCans, sizeof kCans);
  m.flushOut();
}

void sendByte(TransferManager& m, uint8_t b) {
  m.put(b);
  m.flushOut();
}

// ---- Receive -----------------------------------------------------------------------------

enum Event {
  EV_BLOCK = 1, EV_MARKER = 2, EV_FIRST_DATA = 3, EV_EOT = 4, EV_REPEAT = 5, EV_SEQUENCE = 6, EV_BYTE_TIMEOUT = 7,
  EV_BAD_NUMBER = 8, EV_BAD_CHECK = 9, EV_BLOCK_TIMEOUT = 10, EV_CANCEL = 11, EV_RESET = 12, EV_REMOTE_CANCEL = 13,
  EV_LOST = 14,
};

class Receiver {
 public:
  Receiver(TransferManager& m, int variant, bool nameGiven)
      : m_(m), variant_(variant), nameGiven_(nameGiven), prm_(m.protoParams()) {}
  int run();

 private:
  int readBlock(uint8_t expected);
  // After an interrupted read: EV_RESET when the line is gone, EV_CANCEL on a cancel, else 0.
  int stopAsked() {
    if (m_.isAborted()) return EV_RESET;
    if (!m_.pollCancel()) return 0;
    m_.statusSet(SF_LAST_ERROR, 11);
    return EV_CANCEL;
  }
  int byteIn(uint32_t tenths) {
    int b = m_.getByteNow();
    return b >= 0 ? b : m_.readByte(tenths);
  }
  bool openFile(const uint8_t* data, bool fromHeader, int* status);
  bool writeData(const uint8_t* data, size_t n);
  void progress(bool force) {
    prog_.update(m_, force, fileDone_, earlier_, totalBytes_, 0, filesCounted_, announced_);
  }

  TransferManager& m_;
  int variant_;
  bool nameGiven_;
  Params prm_;
  bool batch_ = false;
  int checkMode_ = 2;
  uint8_t startChar_ = 'C';
  bool compressOk_ = false;
  uint8_t block_[1024 + 8];
  size_t blockLen_ = 0;
  uint8_t blockNum_ = 0;
  uint32_t blocksReceived_ = 0;
  RecvFile rf_;
  uint64_t written_ = 0;  // bytes written of the current file
  uint64_t fileDone_ = 0, earlier_ = 0, totalBytes_ = 0;
  int64_t announced_ = -1;
  int64_t senderTime_ = -1;
  uint32_t filesCounted_ = 0;
  bool fileReceived_ = false;
  bool awaitingStart_ = true;  // the start request went out and no block of the file came yet
  bool eotNaked_ = false;      // the last event was an EOT answered with NAK
  Progress prog_;
};

int Receiver::readBlock(uint8_t expected) {
  int cans = 0;
  int type;
  uint64_t deadline = plat::nowMs() + uint64_t(prm_.blockWait) * 1000;
  // While a file's first block is awaited the start request is repeated within the block wait
  // (after 0.8 s, then at doubling gaps): a request the sender missed, because it arrived
  // before the sender listened or was lost on the line, costs under a second, not a block wait.
  uint64_t gap = 800, nextAsk = plat::nowMs() + gap;
  // Bytes that start no block (a block whose first byte was damaged) are passed over until the
  // line is quiet for a moment: the sender then waits for our answer, which comes at once, not
  // after the whole block wait.
  bool garbage = false;
  const uint32_t quietTenths = std::min<uint32_t>(prm_.byteWait * 10, 10);
  for (;;) {
    uint64_t now = plat::nowMs();
    if (now >= deadline) return EV_BLOCK_TIMEOUT;
    uint64_t until = deadline;
    if (garbage) until = std::min(until, now + uint64_t(quietTenths) * 100);
    if (awaitingStart_) {
      if (now >= nextAsk) {
        sendByte(m_, startChar_);
        gap *= 2;
        nextAsk = now + gap;
      }
      until = std::min(until, nextAsk);
    }
    int b = byteIn(uint32_t(std::max<uint64_t>(1, (until - now + 99) / 100)));
    if (b == XR_INTERRUPT) {
      if (int ev = stopAsked()) return ev;
      continue;
    }
    if (b == XR_LOST) return EV_LOST;
    if (b == XR_TIMEOUT) {
      if (garbage) return EV_BYTE_TIMEOUT;
      continue;
    }
    if (b == SOH || b == STX) {
      prog_.start();
      type = b;
      break;
    }
    if (b == EOT) {
      // An end of file comes on its own, the sender then waits: an EOT that more bytes follow
      // at once is a data byte of a block whose first byte was damaged.
      size_t ahead = 0;
      m_.inputAhead(&ahead);
      if (ahead > 0) {
        cans = 0;
        garbage = !awaitingStart_;
        continue;
      }
      prog_.start();
      return EV_EOT;
    }
    if (b == CAN) {
      if (++cans >= 2) return EV_REMOTE_CANCEL;
    } else {
      cans = 0;
      // (While a file's first block is awaited the start request repeats on its own.)
      garbage = !awaitingStart_;
    }
  }
  blockLen_ = type == STX ? 1024 : 128;
  size_t need = 2 + blockLen_ + (checkMode_ == 1 ? 1 : 2);
  for (size_t i = 0; i < need; ++i) {
    int b = byteIn(prm_.byteWait * 10);
    if (b == XR_INTERRUPT) {
      if (int ev = stopAsked()) return ev;
      --i;
      continue;
    }
    if (b < 0) return b == XR_LOST ? EV_LOST : EV_BYTE_TIMEOUT;
    block_[i] = uint8_t(b);
  }
  const uint8_t* data = block_ + 2;
  if (checkMode_ == 1) {
    uint8_t sum = 0;
    for (size_t i = 0; i < blockLen_; ++i) sum = uint8_t(sum + data[i]);
    if (sum != data[blockLen_]) return EV_BAD_CHECK;
  } else {
    uint16_t crc = xmdmCrc16(0, data, blockLen_);
    if (crc != uint16_t(data[blockLen_] << 8 | data[blockLen_ + 1])) return EV_BAD_CHECK;
  }
  uint8_t num = block_[0], cmp = block_[1];
  blockNum_ = num;
  if (uint8_t(255 - num) != cmp) {
    if (num == cmp && compressOk_ && num == (batch_ ? 1 : 2) && num == expected) return EV_MARKER;
    return EV_BAD_NUMBER;
  }
  if (num == expected) return EV_BLOCK;
  if (num == 1 && expected == 0 && !fileReceived_) return EV_FIRST_DATA;
  if (num == uint8_t(expected - 1)) return EV_REPEAT;
  return EV_SEQUENCE;
}

bool Receiver::writeData(const uint8_t* data, size_t n) {
  LzwCoder& z = m_.lzw();
  bool ok;
  if (z.inSinkSlot()) {
    ok = z.write(data, n);
  } else {
    ok = rf_.file.write(data, n);
    written_ += n;
  }
  return ok && !z.expandFailed();
}

bool Receiver::openFile(const uint8_t* data, bool fromHeader, int* status) {
  rf_.senderName.clear();
  announced_ = -1;
  senderTime_ = -1;
  if (fromHeader) {
    // A header in a 1K block holds names too long for 128 bytes.
    size_t maxName = blockLen_;
    if (blockLen_ == 128 && compressOk_ && data[126] == 'Z' && data[127] == 'T') {
      m_.put('Z');
      m_.put('T');
      m_.flushOut();
      maxName = 126;
    }
    size_t n = strnlen(reinterpret_cast<const char*>(data), maxName);
    rf_.senderName.assign(reinterpret_cast<const char*>(data), n);
    // The size (decimal) and the time (octal) follow the name, when the sender gives them.
    if (n + 1 < maxName) {
      char info[130] = {};
      std::memcpy(info, data + n + 1, std::min(maxName - n - 1, sizeof info - 1));
      char* end = nullptr;
      long long size = std::strtoll(info, &end, 10);
      if (end != info && size >= 0) announced_ = size;
      if (end && *end == ' ') {
        char* end2 = nullptr;
        long long t = std::strtoll(end + 1, &end2, 8);
        if (end2 != end + 1 && t > 0) senderTime_ = t;
      }
    }
  }
  rf_.senderTime = senderTime_ > 0 ? senderTime_ : 0;
  int rc = xmgrOpenReceiveFile(m_, rf_, 0);
  if (rc != 0) {
    *status = rc == -6 ? TV_XFS_REFUSED : rc == -4 ? TV_XFS_NO_FILE_TIME : rc == -2 ? TV_XFS_OLDER : TV_XFS_CANT_OPEN;
    return false;
  }
  written_ = 0;
  earlier_ += fileDone_;
  fileDone_ = 0;
  if (fromHeader) ++filesCounted_;
  m_.statusSetFile(fromHeader ? filesCounted_ : 0, rf_.path.c_str(), rf_.senderName.c_str());
  m_.statusSet(SF_COMPRESSION, 0);
  xmgrLaunchViewer(m_, rf_.path);
  if (announced_ >= 0) m_.statusSetFileSize(uint32_t(announced_));
  return true;
}

int Receiver::run() {
  int prevMode = 0;
  m_.setPortMode(false, &prevMode);
  batch_ = variant_ == 3 || variant_ == 4;
  bool streaming = variant_ == 4;
  if ((variant_ == 1 || variant_ == 5) && m_.getErrorCheck() == 1) {
    startChar_ = NAK;
    checkMode_ = 1;
  }
  if (streaming) startChar_ = 'G';
  compressOk_ = (m_.protoParams() & 0x100000) && m_.lzw().allocTables();
  bool autoCheck = variant_ == 1 && m_.getErrorCheck() == 0;
  m_.statusSetCheck(checkMode_ == 1 ? 1 : 0);
  m_.statusSet(SF_RETRIES, 0);
  m_.statusSet(SF_TOTAL_RETRIES, 0);
  uint8_t expected = 0;
  uint32_t errors = 0, totalRetries = 0, startFailures = 0;
  int status = -1;
  sendByte(m_, startChar_);
  while (status < 0) {
    int ev = readBlock(expected);
    if (ev != EV_EOT) eotNaked_ = false;
    bool error = false;
    switch (ev) {
      case EV_FIRST_DATA:
        if (!nameGiven_) {
          status = TV_XFS_BAD_FORMAT;
          break;
        }
        batch_ = false;  // a sender that starts with block 1 is plain XMODEM
        if (!openFile(block_ + 2, false, &status)) break;
        expected = 1;
        [[fallthrough]];
      case EV_BLOCK:
      case EV_MARKER: {
        const uint8_t* data = block_ + 2;
        expected = uint8_t(blockNum_ + 1);
        if (!streaming) sendByte(m_, ACK);
        if (!batch_ && blockNum_ == 1 && compressOk_ && ev != EV_MARKER) {
          static const uint8_t kZtp[3] = {'Z', 'T', 'P'};
          m_.putBytes(kZtp, 3);
          m_.flushOut();
        }
        if (blockNum_ == 0 && batch_ && !rf_.file.isOpen()) {
          if (data[0] == 0) {  // the empty header ends the batch
            status = TV_XFS_OK;
            break;
          }
          if (fileReceived_ && nameGiven_) {
            status = TV_XFS_TOO_MANY;
            sendCans(m_);
            break;
          }
          expected = 1;
          if (!openFile(data, true, &status)) {
            sendCans(m_);
            break;
          }
          sendByte(m_, startChar_);
          awaitingStart_ = true;  // the file's first data block comes next
        } else if (rf_.file.isOpen()) {
          m_.statusSet(SF_COMPRESSION, m_.lzw().inSinkSlot() ? 1 : 0);
          if (!writeData(data, blockLen_)) {
            // A corrupt compressed stream or a failed write is an error, never success.
            m_.purgeInput();
            sendCans(m_);
            status = TV_XFS_DISK_ERROR;
            break;
          }
          uint64_t w = written_;
          fileDone_ = announced_ >= 0 && int64_t(w) > announced_ ? uint64_t(announced_) : w;
          if (ev == EV_MARKER) {
            LzwCoder& z = m_.lzw();
            XFile* f = &rf_.file;
            uint64_t* count = &written_;
            if (!z.beginExpand([f, count](const uint8_t* d, size_t n) {
                  *count += n;
                  return f->write(d, n);
                })) {
              m_.purgeInput();
              sendCans(m_);
              status = TV_XFS_DISK_ERROR;
              break;
            }
            m_.statusSet(SF_COMPRESSION, 1);
          }
        }
        if (blockNum_ != 0 || !batch_) awaitingStart_ = false;
        ++blocksReceived_;
        m_.statusSet(SF_PACKET, blocksReceived_);
        errors = 0;
        progress(false);
        break;
      }
      case EV_EOT: {
        if (blocksReceived_ == 0 && !fileReceived_) {
          // An end of file before any block: nothing was received, which is a failure (and
          // no file), never a success.
          m_.purgeInput();
          sendCans(m_);
          status = kNothingReceived;
          break;
        }
        if (rf_.file.isOpen()) {
          // The end of a file is taken when the announced size has arrived, or, without a
          // size, when the sender repeats it after a NAK: a damaged byte taken for EOT never
          // closes a short file as complete.
          bool shortOfSize = announced_ >= 0 && int64_t(written_) < announced_;
          if (shortOfSize || (announced_ < 0 && !eotNaked_)) {
            m_.purgeInput();
            sendByte(m_, NAK);
            eotNaked_ = true;
            error = shortOfSize;
            break;
          }
        }
        sendByte(m_, ACK);
        progress(true);
        if (rf_.file.isOpen()) {
          int64_t size = announced_ >= 0 ? announced_ + int64_t(rf_.existingSize) : -1;
          int64_t mtime = (m_.getOptions() & XFER_OPT_SENDER_TIME) && senderTime_ > 0 ? senderTime_ : -1;
          m_.lzw().freeTables();
          if (!xmgrCloseFile(m_, rf_.file, TV_XFS_OK, rf_.senderName, rf_.path, m_.keepPartial(), size, mtime, -1)) {
            status = TV_XFS_DISK_ERROR;
            break;
          }
          fileReceived_ = true;
          if (compressOk_) m_.lzw().allocTables();
        }
        if (batch_) {
          expected = 0;
          sendByte(m_, startChar_);
          awaitingStart_ = true;
        } else {
          status = TV_XFS_OK;
        }
        break;
      }
      case EV_REPEAT:
        sendByte(m_, ACK);
        error = true;
        break;
      case EV_SEQUENCE:
        m_.purgeInput();
        sendCans(m_);
        status = TV_XFS_SEQUENCE;
        break;
      case EV_CANCEL:
        m_.purgeInput();
        sendCans(m_);
        status = TV_XFS_USER_CANCEL;
        break;
      case EV_RESET:
        m_.purgeInput();
        status = TV_XFS_LOST_CARRIER;
        break;
      case EV_REMOTE_CANCEL:
        m_.purgeInput();
        status = TV_XFS_REMOTE_CANCEL;
        break;
      case EV_LOST:
        status = TV_XFS_LOST_CARRIER;
        break;
      default:  // 7 to 10
        error = true;
        if (blocksReceived_ == 0 && autoCheck && ++startFailures == 3 && checkMode_ == 2) {
          startChar_ = NAK;
          checkMode_ = 1;
          m_.statusSetCheck(1);
        }
        m_.purgeInput();
        // Before the first block of the transfer the start character asks again (a NAK there
        // would turn the sender to checksum mode), and so does a silent wait for a file's first
        // block. A damaged block is answered with NAK whatever its number: block 256 expects
        // number 0 too, and a start character there would be ignored by the sender.
        sendByte(m_, blocksReceived_ == 0 || (ev == EV_BLOCK_TIMEOUT && awaitingStart_) ? startChar_ : NAK);
        break;
    }
    if (error && status < 0) {
      ++errors;
      ++totalRetries;
      m_.statusSet(SF_RETRIES, errors);
      m_.statusSet(SF_TOTAL_RETRIES, totalRetries);
      m_.statusSet(SF_LAST_ERROR, uint32_t(ev));
      if (errors >= prm_.attempts || (streaming && blocksReceived_ > 0)) {
        m_.purgeInput();
        sendCans(m_);
        status = TV_XFS_ERROR_LIMIT;
      }
    }
  }
  progress(true);
  m_.restorePortMode(prevMode);
  if (rf_.file.isOpen() && status != TV_XFS_OK) {
    xmgrCloseFile(m_, rf_.file, status, rf_.senderName, rf_.path, m_.keepPartial(), -1, -1, -1);
  } else if (rf_.file.isOpen()) {
    xmgrCloseFile(m_, rf_.file, TV_XFS_OK, rf_.senderName, rf_.path, m_.keepPartial(), -1, -1, -1);
  }
  m_.statusFinish();
  m_.lzw().freeTables();
  return status;
}

// ---- Send --------------------------------------------------------------------------------

struct Block {
  uint8_t bytes[1024 + 5];
  size_t length = 0;  // bytes on the wire
  bool eot = false;
  bool header = false;
  uint8_t number = 0;
  size_t dataLen = 0;     // data bytes before the padding
  uint64_t plainEnd = 0;  // plain bytes read up to the end of this block
};

class Sender {
 public:
  Sender(TransferManager& m, int variant, uint32_t files, uint32_t total)
      : m_(m), variant_(variant), files_(files), total_(total), prm_(m.protoParams()) {}
  int run();

 private:
  int source() {
    LzwCoder& z = m_.lzw();
    if (z.inSourceSlot()) return z.read();
    return plainByte();
  }
  int plainByte() { return plain_.next(file_); }
  bool build(Block& b, uint8_t number);
  int fallBack(Block& b, Block& next, bool nextBuilt);
  void frame(Block& b, const uint8_t* data, size_t dataLen, size_t blockLen, uint8_t number);
  void buildHeader(Block& b, const std::string& shortName, uint64_t size);
  int waitStart(bool first);
  // TV_XFS_LOST_CARRIER when the line is gone, TV_XFS_USER_CANCEL on a cancel, else TV_XFS_OK.
  int stopAsked() {
    if (m_.isAborted()) return TV_XFS_LOST_CARRIER;
    return m_.pollCancel() ? TV_XFS_USER_CANCEL : TV_XFS_OK;
  }
  bool sendBlock(const Block& b) {
    m_.putBytes(b.bytes, b.length);
    return m_.flushOut();
  }
  void progress(bool force) {
    prog_.update(m_, force, fileDone_, earlier_, total_, files_, counted_, announced_);
  }

  TransferManager& m_;
  int variant_;
  uint32_t files_, total_;
  Params prm_;
  XFile file_;
  XByteSource plain_{8192};
  // Data taken from the source but not yet in a block (after a fall back to short blocks).
  std::vector<uint8_t> pending_;
  size_t pendingAt_ = 0;
  size_t blockSize_ = 1024;
  int checkMode_ = 2;
  bool streaming_ = false;
  int startChar_ = -1;  // the accepted start character once the first one came
  uint64_t fileDone_ = 0, earlier_ = 0;
  int64_t announced_ = -1;
  uint32_t counted_ = 0;
  Progress prog_;
};

void Sender::frame(Block& b, const uint8_t* data, size_t dataLen, size_t blockLen, uint8_t number) {
  b.number = number;
  b.dataLen = dataLen;
  b.bytes[0] = blockLen == 1024 ? STX : SOH;
  b.bytes[1] = number;
  b.bytes[2] = uint8_t(255 - number);
  std::memcpy(b.bytes + 3, data, dataLen);
  std::memset(b.bytes + 3 + dataLen, 0x1A, blockLen - dataLen);
  const uint8_t* d = b.bytes + 3;
  if (checkMode_ == 1) {
    uint8_t sum = 0;
    for (size_t i = 0; i < blockLen; ++i) sum = uint8_t(sum + d[i]);
    b.bytes[3 + blockLen] = sum;
    b.length = 4 + blockLen;
  } else {
    uint16_t crc = xmdmCrc16(0, d, blockLen);
    b.bytes[3 + blockLen] = uint8_t(crc >> 8);
    b.bytes[4 + blockLen] = uint8_t(crc);
    b.length = 5 + blockLen;
  }
}

bool Sender::build(Block& b, uint8_t number) {
  uint8_t data[1024];
  size_t n = 0;
  b.eot = false;
  b.header = false;
  while (n < blockSize_) {
    int c = pendingAt_ < pending_.size() ? pending_[pendingAt_++] : source();
    if (c == -2) return false;
    if (c < 0) break;
    data[n++] = uint8_t(c);
  }
  b.plainEnd = plain_.count - (pending_.size() - pendingAt_);
  if (n == 0) {
    b.eot = true;
    b.bytes[0] = EOT;
    b.length = 1;
    b.number = number;
    return true;
  }
  // A last piece of 128 bytes or fewer goes into a short block.
  frame(b, data, n, n <= 128 ? 128 : blockSize_, number);
  return true;
}

// A 1K data block the receiver keeps refusing goes again as a 128-byte block (which a noisy
// line lets through far more often), and the blocks after it are short too; the data go on in
// the same order, the numbers follow on. Answers 1 when it was split, 0 when it cannot be (a
// header, the end, a short block, or compressed data, whose blocks carry the compression's
// marks), -1 when the file could not be read for the next block.
int Sender::fallBack(Block& b, Block& next, bool nextBuilt) {
  if (b.header || b.eot || b.bytes[0] != STX || b.dataLen <= 128 || m_.lzw().inSourceSlot()) return 0;
  if (nextBuilt && !next.eot && next.bytes[1] == next.bytes[2]) return 0;  // the compression's mark
  std::vector<uint8_t> rest(b.bytes + 3 + 128, b.bytes + 3 + b.dataLen);
  if (nextBuilt && !next.eot) rest.insert(rest.end(), next.bytes + 3, next.bytes + 3 + next.dataLen);
  rest.insert(rest.end(), pending_.begin() + ptrdiff_t(pendingAt_), pending_.end());
  pending_.swap(rest);
  pendingAt_ = 0;
  const uint64_t start = b.plainEnd - b.dataLen;
  uint8_t data[128];
  std::memcpy(data, b.bytes + 3, 128);
  blockSize_ = 128;
  frame(b, data, 128, 128, b.number);
  b.plainEnd = start + 128;
  return !nextBuilt || build(next, uint8_t(b.number + 1)) ? 1 : -1;
}

void Sender::buildHeader(Block& b, const std::string& shortName, uint64_t size) {
  char num[24];
  int k = std::snprintf(num, sizeof num, "%llu", static_cast<unsigned long long>(size));
  // A name that does not fit the short header goes in a 1K one, never cut.
  std::string name = shortName.substr(0, 1000);
  const size_t blockLen = name.size() + 1 + size_t(k) < 126 ? 128 : 1024;
  uint8_t data[1024] = {};
  std::memcpy(data, name.data(), name.size());
  if (!name.empty()) {
    if (name.size() + 1 + size_t(k) < blockLen - 2) std::memcpy(data + name.size() + 1, num, size_t(k));
    if (blockLen == 128 && m_.getCompression()) {
      data[126] = 'Z';
      data[127] = 'T';
    }
  }
  int saved = checkMode_;
  checkMode_ = 2;  // block 0 always carries a CRC
  frame(b, data, blockLen, blockLen, 0);
  checkMode_ = saved;
  b.header = true;
  b.eot = false;
  b.plainEnd = 0;
}

int Sender::waitStart(bool first) {
  uint64_t end = plat::nowMs() + 60000;
  int cans = 0;
  for (;;) {
    uint64_t now = plat::nowMs();
    if (now >= end) return TV_XFS_NO_RESPONSE;
    int c = m_.readByte(uint32_t((end - now + 99) / 100));
    if (c == XR_INTERRUPT) {
      if (int st = stopAsked()) return st;
      continue;
    }
    if (c == XR_LOST) return TV_XFS_LOST_CARRIER;
    if (c == XR_TIMEOUT) return TV_XFS_NO_RESPONSE;
    if (c == ETX || c == ESC) return TV_XFS_REMOTE_CANCEL;
    if (c == CAN) {
      if (++cans >= 2) return TV_XFS_REMOTE_CANCEL;
      continue;
    }
    cans = 0;
    if (startChar_ >= 0) {
      if (c == startChar_) return 0;
      continue;
    }
    bool batch = variant_ == 3 || variant_ == 4;
    bool ok = batch ? (c == 'C' || c == 'G') : (c == 'C' || c == NAK);
    if (!ok) continue;
    if (first) prog_.start();
    startChar_ = c;
    checkMode_ = c == NAK ? 1 : 2;
    streaming_ = c == 'G';
    m_.statusSetCheck(c == NAK ? 1 : c == 'G' ? 2 : 0);
    return 0;
  }
}

int Sender::run() {
  int prevMode = 0;
  m_.setPortMode(true, &prevMode);
  m_.purgeInput();
  blockSize_ = variant_ == 1 ? 128 : 1024;
  bool batch = variant_ == 3 || variant_ == 4;
  bool wantCompress = m_.getCompression() != 0 && m_.lzw().allocTables();
  m_.statusSet(SF_TOTAL_BYTES, total_);
  m_.statusSet(SF_FILES, files_);
  m_.statusSetCheck(0);
  m_.statusSet(SF_RETRIES, 0);
  int status = -1;
  uint32_t totalRetries = 0;
  std::string path, shortName;
  bool firstFile = true;
  while (status < 0) {
    bool has = m_.nextSendFile(path);
    earlier_ += fileDone_;
    fileDone_ = 0;
    announced_ = -1;
    plain_.reset();
    shortName.clear();
    uint64_t size = 0;
    if (has) {
      ++counted_;
      int rc = xmgrOpenSendFile(m_, file_, path, &size, &shortName, nullptr);
      m_.statusSetFile(counted_, path.c_str(), shortName.c_str());
      if (rc != 0) {
        status = TV_XFS_CANT_OPEN;
        break;
      }
      announced_ = int64_t(size);
      m_.statusSetFileSize(uint32_t(size));
    } else if (!batch) {
      status = TV_XFS_CANT_OPEN;  // nothing to send
      break;
    }
    m_.statusSet(SF_COMPRESSION, 0);
    Block blocks[2];
    int cur = 0;
    if (batch) {
      buildHeader(blocks[cur], shortName, size);
    }
    int rc = waitStart(firstFile);
    firstFile = false;
    if (rc != 0) {
      status = rc;
      break;
    }
    if (!batch && !build(blocks[cur], 1)) {
      status = TV_XFS_DISK_ERROR;
      break;
    }
    bool fileEnded = false;
    bool lastEotNak = false;
    uint32_t errors = 0;
    bool compressionAsked = false;
    uint32_t dataAcked = 0;  // data blocks of this file acknowledged
    while (status < 0 && !fileEnded) {
      Block& b = blocks[cur];
      if (!sendBlock(b) && m_.lineLost()) {
        status = TV_XFS_LOST_CARRIER;
        break;
      }
      if (!b.eot) m_.statusSet(SF_PACKET, b.number);
      Block& next = blocks[cur ^ 1];
      bool nextBuilt = false;
      if (file_.isOpen() && !b.eot && !(b.header && shortName.empty())) {
        if (!build(next, uint8_t(b.number + 1))) {
          status = TV_XFS_DISK_ERROR;
          break;
        }
        nextBuilt = true;
      }
      // The answer to this block.
      for (;;) {
        int c;
        if (streaming_ && !b.eot) {
          if (int st = stopAsked()) {
            status = st;
            break;
          }
          m_.yield();
          c = ACK;
        } else {
          if (!streaming_) m_.waitDrained(b.length > 200 ? 400 : 50);
          c = m_.readByte(600);
        }
        if (c == XR_INTERRUPT) {
          if (int st = stopAsked()) {
            status = st;
            break;
          }
          continue;
        }
        if (c == XR_LOST) {
          status = TV_XFS_LOST_CARRIER;
          break;
        }
        if (c == XR_TIMEOUT) {
          m_.statusSet(SF_LAST_ERROR, 12);
          status = TV_XFS_NO_RESPONSE;
          break;
        }
        if (c == ACK) {
          if (b.eot) {
            progress(true);
            file_.close();
            xmgrLogResult(m_, true, shortName, path, TV_XFS_OK);
            fileEnded = true;
            if (!batch) status = TV_XFS_OK;
            break;
          }
          if (b.header && shortName.empty()) {  // the empty header ends the batch
            status = TV_XFS_OK;
            break;
          }
          if (!b.header) {
            fileDone_ = b.plainEnd;
            ++dataAcked;
          }
          bool firstAck = b.header || (!batch && b.number == 1);
          if (b.header) {
            rc = waitStart(false);
            if (rc != 0) {
              status = rc;
              break;
            }
          }
          if (wantCompress && firstAck && !compressionAsked && nextBuilt) {
            compressionAsked = true;
            const char* answer = batch ? "ZT" : "ZTP";
            size_t got = 0, want = std::strlen(answer);
            while (got < want) {
              int a = m_.getByteNow();
              if (a < 0) a = m_.readByte(1);
              if (a < 0) a = m_.readByte(1);
              if (a != answer[got]) break;
              ++got;
            }
            if (got == want && size > 4000) {
              if (m_.lzw().beginCompress([this] { return plainByte(); }, &plain_.count, m_.lineSpeed())) {
                m_.statusSet(SF_COMPRESSION, 1);
                next.bytes[2] = next.bytes[1];  // the marker: number equal to its complement
              }
            }
          }
          if (!nextBuilt) {  // a header whose file is empty still has its EOT
            if (!build(next, 1)) {
              status = TV_XFS_DISK_ERROR;
              break;
            }
          }
          progress(false);
          errors = 0;
          cur ^= 1;
          break;
        }
        if (c == CAN) {
          int c2 = m_.readByte(10);
          if (c2 == CAN) {
            status = TV_XFS_REMOTE_CANCEL;
            break;
          }
          continue;
        }
        bool resend = false;
        if (c == NAK) {
          resend = true;
        } else if (c == 'C' || c == 'G') {
          // The receiver repeats its start request while the first block of a file has not
          // reached it (the header, or the first data block): the block goes again.
          resend = b.header || dataAcked == 0;
        } else if (!b.eot) {
          // A damaged answer (an ACK or a NAK the line changed): the block goes again at once.
          // Had it been an ACK, the receiver takes the repeat as one and acknowledges it again;
          // waiting would cost the receiver's whole block wait.
          resend = true;
        }
        if (!resend) continue;
        if (b.eot && !lastEotNak) {
          lastEotNak = true;  // the first NAK after EOT is not an error
        } else {
          ++errors;
          ++totalRetries;
          if (errors >= prm_.attempts) {
            status = TV_XFS_ERROR_LIMIT;
            break;
          }
          m_.statusSet(SF_RETRIES, errors);
          m_.statusSet(SF_TOTAL_RETRIES, totalRetries);
          m_.statusSet(SF_LAST_ERROR, c == NAK ? 13 : 14);
          if (errors >= 2 && fallBack(b, next, nextBuilt) < 0) {
            status = TV_XFS_DISK_ERROR;
            break;
          }
        }
        if (!sendBlock(b) && m_.lineLost()) {
          status = TV_XFS_LOST_CARRIER;
          break;
        }
      }
    }
    if (!batch && status < 0) status = TV_XFS_OK;
  }
  progress(true);
  m_.statusFinish();
  m_.restorePortMode(prevMode);
  file_.close();
  if (status != TV_XFS_OK) {
    if (status != TV_XFS_REMOTE_CANCEL && status != TV_XFS_LOST_CARRIER) sendCans(m_);
    xmgrLogResult(m_, true, shortName, path, status);
  }
  m_.lzw().freeTables();
  return status;
}

}  // namespace

int xmdmSend(TransferManager& m, int variant, uint32_t files, uint32_t totalBytes) {
  Sender s(m, variant, files, totalBytes);
  return s.run();
}

int xmdmReceive(TransferManager& m, int variant, bool nameGiven) {
  Receiver r(m, variant, nameGiven);
  return r.run();
}

}  // namespace xfer
