// ZMODEM send: starts the receiver, reads its capabilities, offers each file with ZFILE,
// streams the data in subpackets (with the window and buffer limits the receiver and the
// settings ask for), recovers from ZRPOS and ends with the ZFIN exchange.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "xfer_files.h"
#include "xfer_manager.h"
#include "xfer_progress.h"
#include "zm_frame.h"

namespace xfer {
namespace {

constexpr uint8_t XON = 0x11, XOFF = 0x13, CAN = 0x18;
constexpr int kReadError = 1000;           // a local read error (ends the file as ZFERR)
constexpr int kReceiverAstray = 1001;      // the receiver took damaged data (see receiverInStep)
constexpr int kSilences = 10;              // time-outs in a row before the receiver counts as gone
constexpr uint64_t kGrowBack = 64 * 1024;  // clean bytes before a halved subpacket size doubles

class ZmSender {
 public:
  ZmSender(TransferManager& m, uint32_t files, uint32_t total) : m_(m), f_(m), files_(files), total_(total) {}
  int run(bool start);

 private:
  int waitZrinit();
  int zsinit();
  int sendFile(const std::string& path);
  int sendDataLoop();
  int waitReceiver(bool any);
  // What the data loop does after the receiver's answer: stream on, send again from a new
  // ZDATA header, or end the file with a result.
  enum Answer { kStreamOn, kResend, kFileEnds };
  Answer handleAnswer(int t, int* result);
  Answer streamAnswer(int* result);
  bool receiverInStep(uint64_t p) const;
  void progress(bool force) {
    prog_.update(m_, force, fileBytes_, earlier_, total_, files_, count_, int64_t(size_));
  }
  bool isStop(int r) const { return r == ZABORT || r == ZFERR || r == ZCAN || r == ZO_RESET || r == ZO_TIMEOUT || r == ZO_LOST; }

  TransferManager& m_;
  ZmFrame f_;
  uint32_t files_, total_;
  uint32_t params_ = 0;
  bool wantCrc32_ = false;
  uint8_t buf_[1024];
  int rxFlags_ = 0;
  uint32_t rxBufLen_ = 0;
  uint32_t window_ = 0;
  uint64_t pos_ = 0, ackPos_ = 0;
  int64_t lastZrpos_ = -1;
  // The stretches of the file sent since its ZFILE: each from a ZDATA header on, in
  // subpackets of STRIDE bytes (the last one may be shorter).
  struct Run {
    uint64_t start, end;
    size_t stride;
  };
  std::vector<Run> runs_;
  size_t subSize_ = 1024;
  size_t fullSize_ = 1024;   // the subpacket size asked for, to which a halved size grows back
  uint64_t cleanBytes_ = 0;  // sent since the last ZRPOS
  bool eof_ = false;
  int junk_ = 0, repeats_ = 0;
  int zsinitAttempts_ = 0;
  uint32_t filesLeft_ = 0;
  uint64_t bytesLeft_ = 0;
  XFile file_;
  uint64_t size_ = 0, fileBytes_ = 0, earlier_ = 0;
  uint32_t count_ = 0;
  int lastEnd_ = 0;
  int silences_ = 0;  // time-outs in a row while waiting for the receiver
  Progress prog_;
};

int ZmSender::waitZrinit() {
  int last = 0;
  for (int round = 0; round < 10; ++round) {
    int t = f_.recvHeader();
    last = t;
    switch (t) {
      case ZRINIT: return ZRINIT;
      case ZABORT: case ZFERR: case ZCAN: case ZO_RESET: case ZO_LOST: return t;
      case ZCHALLENGE: f_.sendHexHeader(ZACK, f_.rxHdr); break;
      case ZCOMMAND: f_.sendHexHeader(ZRQINIT, 0u); break;
      case ZRQINIT:
        if (f_.rxHdr[3] == ZCOMMAND) break;
        f_.sendHexHeader(ZNAK, 0u);
        break;
      case ZO_TIMEOUT: break;
      default: f_.sendHexHeader(ZNAK, 0u); break;
    }
  }
  return last == ZO_TIMEOUT ? ZO_TIMEOUT : ZO_ERROR;
}

int ZmSender::zsinit() {
  for (zsinitAttempts_ = 0; zsinitAttempts_ < 20;) {
    uint8_t hdr[4] = {0, 0, 0, 0x40};
    f_.sendHexHeader(ZSINIT, hdr);
    uint8_t zero = 0;
    f_.sendData(&zero, 1, ZF_CRCW);
    int t = f_.recvHeader();
    if (t == ZACK) return 0;
    if (t == ZABORT || t == ZFERR || t == ZCAN || t == ZO_RESET || t == ZO_TIMEOUT || t == ZO_LOST) return t;
    ++zsinitAttempts_;
    m_.statusSet(SF_TOTAL_RETRIES, ++f_.errorCount);
  }
  return ZO_ERROR;
}

int ZmSender::waitReceiver(bool any) {
  m_.flushOut();
  for (;;) {
    int t = f_.recvHeader();
    switch (t) {
      case ZRINIT:
      case ZSKIP:
        file_.close();
        return t;
      case ZACK:
        if (!receiverInStep(f_.rxPos())) return kReceiverAstray;
        silences_ = 0;
        ackPos_ = f_.rxPos();
        if (any || ackPos_ == uint32_t(pos_)) return ZACK;
        break;
      case ZABORT: case ZFIN: case ZCAN: case ZO_TIMEOUT: case ZO_RESET: case ZO_LOST:
        return t;
      case ZRPOS: {
        uint32_t p = f_.rxPos();
        if (!receiverInStep(p)) return kReceiverAstray;
        silences_ = 0;
        cleanBytes_ = 0;
        file_.clearError();
        if (!file_.seek(p)) return ZO_ERROR;
        pos_ = ackPos_ = p;
        eof_ = false;
        if (int64_t(p) == lastZrpos_) {
          // The same position again and again: smaller subpackets get through noise better.
          if (++repeats_ > 4 && subSize_ > 32) {
            subSize_ /= 2;
            repeats_ = 0;
          }
        } else {
          repeats_ = 0;
        }
        // The first subpacket from here waits for its acknowledgement (ZCRCW), so little
        // stale data follows a resend.
        lastZrpos_ = p;
        f_.report(ZO_ERROR);
        return ZRPOS;
      }
      // A damaged answer counts as a lost one (a receiver waiting for data does not answer
      // a ZNAK): the caller sends again from the last confirmed place.
      case ZO_ERROR: return ZO_TIMEOUT;
      default: f_.sendHexHeader(ZNAK, 0u); break;
    }
  }
}

// A receiver only ever stands at a place where a subpacket of ours began or ended. With
// CRC-16 a lost ZDLE before a frame end joins two subpackets into one whose CRC still checks
// (the register is zero after a subpacket's own CRC): the receiver then keeps three stray
// bytes and its position falls inside a subpacket we sent. Such a file is damaged beyond
// repair, so it fails instead of ending as complete.
bool ZmSender::receiverInStep(uint64_t p) const {
  if (runs_.empty() || p <= runs_.front().start || p == size_) return true;
  for (const Run& r : runs_) {
    if (p < r.start || p > r.end) continue;
    if (p == r.end || (p - r.start) % r.stride == 0) return true;
  }
  return false;
}

ZmSender::Answer ZmSender::handleAnswer(int t, int* result) {
  for (;;) {
    if (t == ZO_TIMEOUT && ++silences_ <= kSilences) {
      // Our header or the receiver's answer was lost on the line: send again from the last
      // place the receiver confirmed (it asks for its own position if it is elsewhere).
      file_.clearError();
      if (!file_.seek(ackPos_)) {
        *result = ZO_ERROR;
        return kFileEnds;
      }
      pos_ = ackPos_;
      eof_ = false;
      return kResend;
    }
    if (t == ZRINIT) {
      // The file is done, if all of it went out: a receiver that starts over in the middle
      // of a file has not got it, and that is no success.
      bool whole = false;
      for (const Run& r : runs_) whole = whole || r.end >= size_;
      *result = whole ? int(ZEOF) : int(ZO_ERROR);
      return kFileEnds;
    }
    if (t != ZACK && t != ZRPOS) {
      file_.close();
      *result = t;
      return kFileEnds;
    }
    // Drop what is waiting; a further header is handled in turn.
    t = -100;
    while (t == -100 && m_.inputWaiting()) {
      int c = m_.getByteNow();
      if ((c & 0x7F) == XOFF) {
        f_.readByte(100);
      } else if (c == CAN || c == '*') {
        t = waitReceiver(true);
      }
    }
    if (t == -100) return kResend;
  }
}

// The receiver's answer while streaming: a ZACK lets the stream go on; anything else ends the
// frame, then the file (with *result) or the round.
ZmSender::Answer ZmSender::streamAnswer(int* result) {
  int t = waitReceiver(true);
  if (t == ZACK) return kStreamOn;
  f_.sendData(buf_, 0, ZF_CRCE);
  return handleAnswer(t, result);
}

int ZmSender::sendDataLoop() {
  for (;;) {
    f_.sendBinHeader(ZDATA, uint32_t(pos_));
    runs_.push_back(Run{pos_, pos_, subSize_});
    uint32_t allowance = rxBufLen_;
    bool restart = false;
    lastEnd_ = 0;
    while (!restart) {
      if (m_.isAborted()) return ZO_RESET;
      if (m_.pollCancel()) {
        f_.report(ZCAN);
        throw ZmCancelled{};
      }
      // Every subpacket is read from the file at the position the receiver is to get next.
      long n = file_.read(buf_, subSize_);
      if (n < 0) {
        // A read error ends the file with an error, never as a complete file.
        return kReadError;
      }
      eof_ = size_t(n) < subSize_;
      int end;
      if (eof_) end = ZF_CRCE;
      else if (junk_ > 3 || int64_t(pos_) == lastZrpos_ || (rxBufLen_ && (allowance -= std::min<uint32_t>(allowance, uint32_t(n))) == 0))
        end = ZF_CRCW;
      else if (window_) end = ZF_CRCQ;
      else end = ZF_CRCG;
      if (rxBufLen_ && end == ZF_CRCW) allowance = rxBufLen_;
      f_.sendData(buf_, size_t(n), end);
      lastEnd_ = end;
      pos_ += uint64_t(n);
      runs_.back().end = pos_;
      fileBytes_ = pos_;
      // A stretch without errors gives a halved subpacket size back step by step: one burst
      // of noise must not leave the rest of the file in small subpackets.
      cleanBytes_ += uint64_t(n);
      if (subSize_ < fullSize_ && cleanBytes_ >= kGrowBack) {
        subSize_ *= 2;
        cleanBytes_ = 0;
        runs_.push_back(Run{pos_, pos_, subSize_});
      }
      f_.report(ZRPOS);
      progress(false);
      if (m_.lineLost()) return ZO_LOST;
      int result;
      if (end == ZF_CRCW) {
        if (handleAnswer(waitReceiver(false), &result) == kFileEnds) return result;
        break;
      }
      // Bytes from the receiver while streaming.
      while (m_.inputWaiting()) {
        int c = m_.getByteNow();
        if ((c & 0x7F) == XOFF) {
          f_.readByte(100);
          continue;
        }
        if (c == CAN || c == '*') {
          Answer a = streamAnswer(&result);
          if (a == kFileEnds) return result;
          restart = a == kResend;
          break;
        }
        ++junk_;
      }
      if (restart) break;
      while (window_ && pos_ - ackPos_ >= window_) {
        if (lastEnd_ != ZF_CRCQ) f_.sendData(buf_, 0, ZF_CRCQ);
        lastEnd_ = ZF_CRCQ;
        Answer a = streamAnswer(&result);
        if (a == kFileEnds) return result;
        if (a == kResend) {
          restart = true;
          break;
        }
      }
      if (restart) break;
      if (eof_) {
        for (;;) {
          f_.sendBinHeader(ZEOF, uint32_t(pos_));
          int t = waitReceiver(true);
          if (t == ZRINIT) return ZEOF;  // the file is done
          if (t == ZACK || (t == ZO_TIMEOUT && ++silences_ <= kSilences)) continue;
          if (t == ZRPOS) {
            restart = true;
            break;
          }
          file_.close();
          return t;
        }
      }
    }
  }
}

int ZmSender::sendFile(const std::string& path) {
  std::string shortName;
  int64_t mtime = 0;
  fileBytes_ = 0;
  runs_.clear();
  silences_ = 0;
  int rc = xmgrOpenSendFile(m_, file_, path, &size_, &shortName, &mtime);
  m_.statusSetFile(count_, path.c_str(), shortName.c_str());
  if (rc != 0) {
    xmgrLogResult(m_, true, shortName, path, TV_XFS_BAD_FORMAT);
    return ZO_ERROR;
  }
  m_.statusSetFileSize(uint32_t(size_));
  // The name goes out as it is spelled: a receiver that keeps case would store it renamed.
  std::memset(buf_, 0, sizeof buf_);
  if (filesLeft_ > 0) --filesLeft_;
  bytesLeft_ = bytesLeft_ > size_ ? bytesLeft_ - size_ : 0;
  if (filesLeft_ == 0) bytesLeft_ = 0;
  size_t nameLen = std::min<size_t>(shortName.size(), 900);
  std::memcpy(buf_, shortName.data(), nameLen);
  // File times go out as UTC seconds, as the protocol has them: our file times are UTC already,
  // so there is no zone offset to take off (a local-time stamp would need it).
  char info[120];
  int k = std::snprintf(info, sizeof info, "%llu %llo %s %d %d %llu", static_cast<unsigned long long>(size_),
                        static_cast<unsigned long long>(mtime > 0 ? mtime : 0), "0", 0, int(filesLeft_ + 1),
                        static_cast<unsigned long long>(bytesLeft_ + size_));
  std::memcpy(buf_ + nameLen + 1, info, size_t(k));
  size_t infoLen = nameLen + 1 + size_t(k) + 1;
  if (buf_[125]) {
    subSize_ = fullSize_ = 1024;
  } else {
    uint64_t blocks = (size_ + 127) / 128;
    buf_[127] = uint8_t(blocks);
    buf_[126] = uint8_t(blocks >> 8);
  }
  uint32_t conv = (params_ & 0x100) ? 3 : (params_ & 0x80) ? ((params_ & 0x8000000) ? 2 : 0) : 1;
  uint8_t hdr[4] = {0, 0, uint8_t((params_ >> 4) & 7), uint8_t(conv)};
  for (;;) {
    f_.sendBinHeader(ZFILE, hdr);
    f_.sendData(buf_, infoLen, ZF_CRCW);
    prog_.start();
    bool again = false;
    while (!again) {
      int t = f_.recvHeader();
      switch (t) {
        case ZRINIT:
          if (m_.inputWaiting()) continue;  // more is coming: read it
          again = true;
          break;
        case ZSKIP:
          earlier_ += size_;
          file_.close();
          return ZSKIP;
        case ZO_TIMEOUT: case ZNAK: case ZO_ERROR:
          // The offer or its answer was lost on the line: offer the file again.
          if (t == ZO_ERROR && m_.inputWaiting()) continue;
          if (++silences_ > kSilences) return t == ZNAK ? int(ZO_ERROR) : t;
          again = true;
          break;
        case ZABORT: case ZFERR: case ZCAN: case ZO_RESET: case ZO_LOST:
          return t;
        case ZFIN: return ZO_ERROR;
        case ZCRC: {
          uint32_t want = f_.rxPos();
          uint32_t crc = 0xFFFFFFFFu;
          uint8_t tmp[8192];
          uint64_t done = 0;
          file_.seek(0);
          for (;;) {
            size_t ask = sizeof tmp;
            if (want && want - done < ask) ask = size_t(want - done);
            if (ask == 0) break;
            long n = file_.read(tmp, ask);
            if (n <= 0) break;
            crc = crc32Update(crc, tmp, size_t(n));
            done += uint64_t(n);
          }
          file_.seek(0);
          f_.sendHexHeader(ZCRC, ~crc);
          continue;
        }
        case ZRPOS: {
          uint32_t p = f_.rxPos();
          if (!file_.seek(p)) return ZO_ERROR;
          pos_ = ackPos_ = p;
          lastZrpos_ = int64_t(p) - 1;
          return sendDataLoop();
        }
        default: continue;
      }
    }
  }
}

int ZmSender::run(bool start) {
  int prevMode = 0;
  m_.setPortMode(true, &prevMode);
  params_ = m_.protoParams();
  wantCrc32_ = (params_ & 0x4000000) != 0;
  f_.escapeAll = (params_ & 0x10000000) != 0;
  uint32_t secs = (params_ >> 20) & 0x3F;
  f_.timeout = (secs ? secs : 10) * 10;
  subSize_ = fullSize_ = std::min<size_t>(1024, size_t(32) << ((params_ >> 16) & 0xF));
  m_.statusSet(SF_TOTAL_BYTES, total_);
  m_.statusSet(SF_FILES, files_);
  m_.statusSet(SF_TOTAL_RETRIES, 0);
  filesLeft_ = files_;
  bytesLeft_ = total_;
  int status = TV_XFS_OK;
  bool cancelled = false;
  uint32_t taken = 0;
  std::string path;
  bool fileActive = false;
  try {
    if (start) {
      static const uint8_t kRz[3] = {'r', 'z', '\r'};
      m_.putBytes(kRz, 3);
      f_.sendHexHeader(ZRQINIT, 0u);
    }
    int r = waitZrinit();
    if (r == ZRINIT) {
      rxFlags_ = f_.rxHdr[3];
      f_.crc32Tx = wantCrc32_ && (rxFlags_ & 0x20);
      bool asked = (rxFlags_ & 0x40) != 0;
      if (asked) f_.escapeAll = true;
      rxBufLen_ = uint32_t(f_.rxHdr[0]) | uint32_t(f_.rxHdr[1]) << 8;
      if (!(rxFlags_ & 0x01) || (params_ & 0x800)) window_ = 0;
      else window_ = (((params_ >> 12) & 0xF) + 1) * 1024;
      if (f_.escapeAll && !asked) {
        int z = zsinit();
        if (z != 0) r = z;
      }
    }
    if (r != ZRINIT && r != 0) {
      status = zmOutcomeStatus(r);
    } else {
      while (m_.nextSendFile(path)) {
        ++taken;
        ++count_;
        fileActive = true;
        int fr = sendFile(path);
        int fs;
        if (fr == kReadError || fr == kReceiverAstray) {
          // A file that cannot be finished right: the receiver is told to give it up.
          fs = fr == kReadError ? TV_XFS_DISK_ERROR : TV_XFS_BAD_FORMAT;
          f_.sendHexHeader(ZCAN, 0u);
          f_.sendCancel();
        } else {
          fs = fr == ZO_ERROR && !file_.isOpen() && fileBytes_ == 0 ? TV_XFS_BAD_FORMAT : zmOutcomeStatus(fr);
        }
        file_.close();
        fileActive = false;
        if (fr != ZO_ERROR || fileBytes_ != 0 || fs != TV_XFS_BAD_FORMAT) xmgrLogResult(m_, true, "", path, fs);
        progress(true);
        earlier_ += fileBytes_;
        fileBytes_ = 0;
        status = fs;
        if (fr == kReadError || fr == kReceiverAstray || isStop(fr)) break;
      }
      if (status == TV_XFS_OK) {
        if (taken == 0) status = TV_XFS_CANT_START;
        else if (taken < files_) status = TV_XFS_GENERAL;
      }
    }
    if (status != TV_XFS_REMOTE_CANCEL && status != TV_XFS_USER_CANCEL) {
      for (int i = 0; i < 5; ++i) {
        f_.sendHexHeader(ZFIN, 0u);
        int t = f_.recvHeader();
        if (t == ZFIN) {
          static const uint8_t kOO[2] = {'O', 'O'};
          m_.putBytes(kOO, 2);
          m_.flushOut();
          break;
        }
        if (t == ZCAN || t == ZO_TIMEOUT || t == ZO_RESET || t == ZO_LOST) break;
      }
    }
  } catch (const ZmCancelled&) {
    cancelled = true;
  }
  if (cancelled) {
    f_.sendHexHeader(ZCAN, 0u);
    f_.sendCancel();
    file_.close();
    f_.sendCancel();
    if (fileActive) xmgrLogResult(m_, true, "", path, TV_XFS_USER_CANCEL);
    status = TV_XFS_USER_CANCEL;
  }
  progress(true);
  m_.restorePortMode(prevMode);
  if (zsinitAttempts_ > 19) status = TV_XFS_ERROR_LIMIT;
  file_.close();
  m_.statusFinish();
  return status;
}

}  // namespace

int zmdmSend(TransferManager& m, bool start, uint32_t files, uint32_t totalBytes) {
  ZmSender s(m, files, totalBytes);
  return s.run(start);
}

}  // namespace xfer
