// ZMODEM receive: the ZRINIT exchange, each file's ZFILE information, the data with ZRPOS
// recovery, and the closing ZFIN exchange.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xfer_common.h"
#include "xfer_files.h"
#include "xfer_manager.h"
#include "xfer_progress.h"
#include "zm_frame.h"

namespace xfer {
namespace {

constexpr int ZCBIN = 1, ZCNL = 2, ZCRESUM = 3;
constexpr int kAttempts = 20;

// Whether a CRC-16 subpacket of N bytes is two subpackets joined by a ZDLE lost before the
// first one's frame end: the CRC register is zero after a subpacket's own CRC, so the joined
// one still checks. It shows as a frame-end letter followed by the CRC of what precedes it, at
// the length of the frame's previous subpacket (PREV) or at a usual subpacket size.
bool joinedSubpackets(const uint8_t* data, size_t n, size_t prev) {
  size_t at[7] = {32, 64, 128, 256, 512, 1024, prev};
  std::sort(at, at + 7);
  uint16_t crc = 0;
  size_t done = 0;
  for (size_t j : at) {
    if (j == 0 || j < done || j + 3 > n) continue;
    for (; done <= j; ++done) crc = crc16Byte(crc, data[done]);
    if (data[j] >= 'h' && data[j] <= 'k' && crc == (uint16_t(data[j + 1]) << 8 | data[j + 2])) return true;
  }
  return false;
}

class ZmReceiver {
 public:
  explicit ZmReceiver(TransferManager& m) : m_(m), f_(m) {}
  int run();

 private:
  int zrinitExchange();
  void closingExchange();
  int receiveFiles();
  int receiveFile();
  bool examineInfo();
  bool samePrefix(const std::string& path, uint64_t n);
  void closeFile();
  bool writeData(const uint8_t* data, size_t n);
  void sendAttention();
  // Ends the transfer with CODE, which is also what the caller returns.
  int end(int code) {
    endCode_ = code;
    return code;
  }
  // One more failed try: false, with the transfer ended by CODE, once they are used up.
  bool retry(int* attempts, int code) {
    if (--*attempts > 0) return true;
    endCode_ = code;
    return false;
  }
  void purgeQuiet();
  void skipAsked();
  void progress(bool force) {
    prog_.update(m_, force, fileBytes_, earlier_, total_, files_, count_, length_ > 0 ? int64_t(length_) : -1);
  }

  TransferManager& m_;
  ZmFrame f_;
  int endCode_ = 3;
  int answerType_ = ZRINIT;
  uint8_t buf_[1025];
  size_t bufLen_ = 0;
  uint8_t attn_[33] = {};
  size_t attnLen_ = 0;
  int zf0_ = 0, zf1_ = 0, zf2_ = 0;
  bool text_ = false;
  bool textEnded_ = false;
  bool lastCR_ = false;
  RecvFile rf_;
  uint64_t pos_ = 0, fileBytes_ = 0, earlier_ = 0, total_ = 0;
  uint32_t files_ = 0, count_ = 0;
  uint64_t length_ = 0;
  int64_t mtime_ = 0;
  int64_t mode_ = -1;
  bool skip_ = false;
  Progress prog_;
};

void ZmReceiver::sendAttention() {
  for (size_t i = 0; i < attnLen_; ++i) {
    uint8_t b = attn_[i];
    if (b == 0xDD) continue;
    if (b == 0xDE) {
      m_.flushOut();
      m_.pause(1000);
      continue;
    }
    m_.put(b);
  }
  m_.flushOut();
}

void ZmReceiver::purgeQuiet() {
  for (int i = 0; i < 100; ++i) {
    m_.purgeInput();
    m_.pause(100);
    if (!m_.inputWaiting()) return;
  }
}

void ZmReceiver::skipAsked() {
  // A skip request: ask for the file's end, so the sender closes it.
  f_.sendHexHeader(ZRPOS, uint32_t(length_));
  skip_ = true;
  pos_ = length_;
}

// The closing exchange: our ZFIN, then the sender's "OO" within the time-out. Other bytes (the
// rest of the sender's ZFIN frame, noise) are passed over; only the sender's ZFIN once more (it
// did not take ours) gets our ZFIN again. Nothing else is sent: once the sender has ended, the
// host's shell would read it.
void ZmReceiver::closingExchange() {
  m_.purgeInput();
  f_.sendHexHeader(ZFIN, 0u);
  static const uint8_t kZfinStart[] = {ZPAD, ZDLE, ZHEX, '0', '8'};
  size_t matched = 0;  // of kZfinStart
  int answers = 1;
  uint64_t end = plat::nowMs() + uint64_t(f_.timeout) * 100;
  for (;;) {
    uint64_t now = plat::nowMs();
    if (now >= end) return;
    int c = m_.readByte(uint32_t(std::max<uint64_t>(1, (end - now + 99) / 100)));
    if (c == XR_TIMEOUT || c == XR_LOST || c == XR_INTERRUPT) return;
    if (c == 'O') {
      m_.readByte(10);  // the second "O"
      return;
    }
    uint8_t b = uint8_t(c);
    if (b == ZPAD || b == (ZPAD | 0x80)) {
      matched = 1;  // one or more ZPADs start a header
    } else if (matched > 0 && b == kZfinStart[matched]) {
      if (++matched == sizeof kZfinStart) {
        matched = 0;
        if (answers < 3) {
          ++answers;
          f_.sendHexHeader(ZFIN, 0u);
          end = plat::nowMs() + uint64_t(f_.timeout) * 100;
        }
      }
    } else {
      matched = 0;
    }
  }
}

int ZmReceiver::zrinitExchange() {
  for (int round = 0; round < 10; ++round) {
    uint8_t hdr[4] = {0, 0, 0, uint8_t(f_.escapeAll ? 0x63 : 0x23)};
    f_.sendHexHeader(answerType_, hdr);
    answerType_ = ZRINIT;
    for (int n = 0; n < 25; ++n) {
      int t = f_.recvHeader();
      switch (t) {
        case ZSINIT: {
          f_.escapeAll = (f_.rxHdr[3] & 0x40) != 0;
          size_t got = 0;
          int e = f_.recvData(buf_, 32, &got);
          if (e == ZF_CRCW) {
            std::memcpy(attn_, buf_, got);
            attnLen_ = strnlen(reinterpret_cast<char*>(attn_), got);
            f_.sendHexHeader(ZACK, 1);
          } else {
            f_.sendHexHeader(ZNAK, 0u);
            if (n == 24) return end(6);
          }
          continue;
        }
        case ZFILE: {
          zf0_ = f_.rxHdr[3];
          zf1_ = f_.rxHdr[2];
          zf2_ = f_.rxHdr[1];
          int e = f_.recvData(buf_, 1024, &bufLen_);
          if (e == ZF_CRCW) return ZFILE;
          f_.sendHexHeader(ZNAK, 0u);
          if (n == 24) return end(6);
          continue;
        }
        case ZFIN:
          progress(true);
          closingExchange();
          return ZCOMPL;
        case ZCOMPL: continue;
        case ZCAN: return end(ZCAN);
        case ZFREECNT: f_.sendHexHeader(ZACK, 0xFFFFFFFFu); continue;
        case ZCOMMAND: return end(ZCOMMAND);  // commands are refused
        case ZO_RESET: return end(ZO_RESET);
        case ZO_LOST: return end(ZO_LOST);
        default: break;  // time-out or anything else: the next round
      }
      break;
    }
  }
  return end(ZO_TIMEOUT);
}

// Whether the first N bytes of the local file at PATH are those of the sender's file: the
// sender's CRC-32 of them (asked with ZCRC) against ours. No answer means they cannot be
// checked, and an unchecked resume could join an unrelated file's start to this one.
bool ZmReceiver::samePrefix(const std::string& path, uint64_t n) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  uint32_t crc = 0xFFFFFFFFu;
  uint64_t done = 0;
  uint8_t tmp[8192];
  while (done < n) {
    ssize_t r = read(fd, tmp, size_t(std::min<uint64_t>(sizeof tmp, n - done)));
    if (r <= 0) break;
    crc = crc32Update(crc, tmp, size_t(r));
    done += uint64_t(r);
  }
  close(fd);
  if (done != n || n > 0xFFFFFFFFu) return false;
  uint32_t ours = ~crc;
  for (int i = 0; i < 3; ++i) {
    f_.sendHexHeader(ZCRC, uint32_t(n));
    int t = f_.recvHeader();
    if (t == ZCRC) return f_.rxPos() == ours;
    if (t == ZFILE) {
      // The sender offers the file again instead: it does not know ZCRC.
      uint8_t info[1025];
      size_t got = 0;
      f_.recvData(info, 1024, &got);
      return false;
    }
    if (t != ZO_ERROR && t != ZO_TIMEOUT) return false;
  }
  return false;
}

bool ZmReceiver::examineInfo() {
  // The name ends at its zero or at the end of the subpacket; the fields after it are read
  // only up to the end of what came.
  size_t nameLen = strnlen(reinterpret_cast<char*>(buf_), bufLen_);
  std::string name(reinterpret_cast<char*>(buf_), nameLen);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(0, 1);
  length_ = 0;
  mtime_ = 0;
  mode_ = -1;
  if (nameLen + 1 < bufLen_) {
    std::string info(reinterpret_cast<char*>(buf_ + nameLen + 1), strnlen(reinterpret_cast<char*>(buf_ + nameLen + 1), bufLen_ - nameLen - 1));
    const char* p = info.c_str();
    auto field = [&p](int base, long long* out) {
      while (*p == ' ') ++p;
      char* end = nullptr;
      long long v = std::strtoll(p, &end, base);
      if (end == p) return false;
      p = end;
      *out = v;
      return true;
    };
    long long v = 0;
    if (field(10, &v) && v > 0) length_ = uint64_t(v);
    if (field(8, &v) && v > 0) mtime_ = v;
    if (field(8, &v)) mode_ = v;
    field(10, &v);  // serial number
    if (field(10, &v) && files_ == 0 && v > 0) {
      files_ = uint32_t(v);
      m_.statusSet(SF_FILES, files_);
    }
    if (field(10, &v) && total_ == 0 && v > 0) {
      total_ = uint64_t(v);
      if (files_) m_.statusSet(SF_TOTAL_BYTES, uint32_t(total_));
    }
  } else {
    for (char& c : name)
      if (c == '/') c = '_';
    if (!name.empty() && name.back() == '.') name.pop_back();
  }
  rf_.senderName = name;
  rf_.senderTime = mtime_;
  uint32_t params = m_.protoParams();
  uint32_t resume = params & 0xC;
  bool wantResume = resume == 0xC || (resume != 0x8 && zf0_ == ZCRESUM);
  text_ = zf0_ == ZCNL;
  textEnded_ = false;
  lastCR_ = false;
  uint32_t action = 0;
  if (params & 0x2) {
    switch (zf1_ & 0x1F) {
      case 3: action = XFER_OPT_ACTION_APPEND; break;
      case 4: action = XFER_OPT_ACTION_OVERWRITE; break;
      case 5: action = XFER_OPT_ACTION_NEWER; break;
      case 7: action = XFER_OPT_ACTION_REFUSE; break;
      default: action = 0; break;
    }
  }
  uint64_t resumePos = 0;
  bool resuming = false;
  // A resume continues the local file, so it needs an existing-file action that lets that
  // file be written (append or overwrite) and a local part that is the start of the sender's
  // file; otherwise the existing-file action decides as for any other file.
  uint32_t effective = action ? action : (m_.getOptions() & XFER_OPT_ACTION_MASK);
  if (wantResume && (effective == XFER_OPT_ACTION_APPEND || effective == XFER_OPT_ACTION_OVERWRITE)) {
    // The local file is the one the open will use: the receive services find it and its size.
    RecvFile probe;
    probe.senderName = name;
    probe.senderTime = rf_.senderTime;
    int64_t local = xmgrResumeSize(m_, probe, action);
    if (local > 0 && uint64_t(local) < length_) {
      resumePos = ((uint64_t(local) - 1) / 256) * 256;
      resuming = resumePos > 0 && samePrefix(probe.path, resumePos);
      if (!resuming) resumePos = 0;
    }
  }
  // The open copies the checked part and stands at its end; the file policy decides otherwise.
  if (resuming) rf_.resumeFrom = int64_t(resumePos);
  ++count_;
  int rc = xmgrOpenReceiveFile(m_, rf_, action);
  if (rc != 0) {
    endCode_ = rc == -6 ? 23 : rc == -2 ? 24 : 12;
    fileBytes_ = length_;
    m_.statusSetFile(count_, rf_.path.c_str(), rf_.senderName.c_str());
    return false;
  }
  endCode_ = 3;
  if (rf_.resumed) pos_ = resumePos;
  m_.statusSetFile(count_, rf_.path.c_str(), rf_.senderName.c_str());
  if (length_ > 0) m_.statusSetFileSize(uint32_t(length_));
  return true;
}

bool ZmReceiver::writeData(const uint8_t* data, size_t n) {
  pos_ += n;
  fileBytes_ += n;
  if (!text_) return rf_.file.write(data, n);
  if (textEnded_) return true;
  uint8_t out[2 * 1024];
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = data[i];
    if (c == 0x1A) {
      textEnded_ = true;
      break;
    }
    if (c == '\n' && !lastCR_) out[k++] = '\r';
    out[k++] = c;
    lastCR_ = c == '\r';
  }
  return rf_.file.write(out, k);
}

void ZmReceiver::closeFile() {
  if (!rf_.file.isOpen()) return;
  int64_t mtime = (m_.getOptions() & XFER_OPT_SENDER_TIME) && mtime_ > 0 ? mtime_ : -1;
  int mode = mode_ >= 0 && (mode_ & 0xF000) == 0x8000 ? int(mode_ & 0xFFF) : -1;
  xmgrCloseFile(m_, rf_.file, skip_ ? TV_XFS_USER_SKIPPED : TV_XFS_COMPLETE, rf_.senderName, rf_.path,
                m_.keepPartial(), -1, mtime, mode);
  earlier_ += fileBytes_;
  if (length_ > 0 && pos_ != length_) {
    m_.statusSetFileSize(uint32_t(pos_));
    total_ = total_ + pos_ - length_;
  }
  fileBytes_ = 0;
}

int ZmReceiver::receiveFile() {
  pos_ = 0;
  fileBytes_ = 0;
  skip_ = false;
  if (!examineInfo()) {
    answerType_ = ZSKIP;
    earlier_ += fileBytes_;
    fileBytes_ = 0;
    return ZSKIP;
  }
  xmgrLaunchViewer(m_, rf_.path);
  // Attempts count failures in a row: accepted data give them all back.
  int attempts = kAttempts;
  // After a ZRPOS the sender's stale data (and its ZEOF at another position) are passed over
  // until the ZDATA at the position asked for; the ZRPOS was the attempt.
  bool resyncing = false;
  f_.sendHexHeader(ZRPOS, uint32_t(pos_));
  // One more failure: false, with the file's result in r, when they are used up; else true
  // once the sender was told to break off and asked to send again from our position.
  int r = 0;
  auto failed = [&](int code, bool attention) -> bool {
    if (code == ZO_RESET || code == ZO_LOST) {
      r = end(code);
      return false;
    }
    if (!retry(&attempts, code)) {
      r = code == ZO_TOO_LONG ? int(ZO_ERROR) : code;
      return false;
    }
    if (attention) sendAttention();
    f_.sendHexHeader(ZRPOS, uint32_t(pos_));
    resyncing = true;
    return true;
  };
  for (;;) {
    int t = f_.recvHeader();
    bool goOn = true;
    switch (t) {
      case ZFILE: {
        size_t got;
        f_.recvData(buf_, 1024, &got);
        f_.sendHexHeader(ZRPOS, uint32_t(pos_));
        break;
      }
      case ZSKIP:
        closeFile();
        return ZSKIP;
      case ZNAK:
      case ZO_TIMEOUT:
        goOn = failed(ZO_TIMEOUT, false);
        break;
      case ZRINIT:
      case ZRPOS:
      case ZACK:
        // Headers only a receiver sends: the line gives back what we sent (a sender that went
        // away left the host's program echoing the line). As far as the protocol knows, the
        // other end no longer answers.
        goOn = failed(ZO_TIMEOUT, false);
        break;
      case ZDATA: {
        if (f_.rxPos() != uint32_t(pos_)) {
          // Data at another position: the sender did not take our ZRPOS (or has not seen it
          // yet). It is asked again at once, as each such frame comes, so a damaged ZRPOS costs
          // a round trip, not the time-outs of both ends.
          goOn = failed(ZO_TOO_LONG, true);
          break;
        }
        resyncing = false;
        bool nextHeader = false;
        size_t prevLen = 0;  // of the frame's previous subpacket
        while (!nextHeader) {
          size_t n = 0;
          int e = f_.recvData(buf_, 1024, &n);
          // Two CRC-16 subpackets joined by a lost ZDLE pass their CRC: taken, they would put
          // three stray bytes into the file. They are asked for again instead.
          if (e >= ZF_CRCE && e <= ZF_CRCW && f_.rxKind != ZBIN32 && joinedSubpackets(buf_, n, prevLen))
            e = ZO_ERROR;
          prevLen = n;
          switch (e) {
            case ZF_CRCE:
            case ZF_CRCG:
            case ZF_CRCQ:
            case ZF_CRCW:
              f_.report(ZDATA);
              attempts = kAttempts;
              // A failed write ends the transfer with a disk error.
              if (!skip_ && !writeData(buf_, n)) return end(ZFERR);
              progress(false);
              if (e == ZF_CRCE) {
                nextHeader = true;
              } else if (e == ZF_CRCQ) {
                f_.sendHexHeader(ZACK, uint32_t(pos_));
              } else if (e == ZF_CRCW) {
                f_.sendHexHeader(ZACK, uint32_t(pos_));
                m_.put(0x11);
                m_.flushOut();
                nextHeader = true;
              }
              break;
            case ZCAN: return end(ZCAN);
            case ZO_TIMEOUT:
              goOn = failed(ZO_TIMEOUT, false);
              nextHeader = true;
              break;
            default:
              // A damaged or over-long subpacket: every one gets its ZRPOS.
              goOn = failed(e == ZO_RESET || e == ZO_LOST ? e : ZO_ERROR, true);
              nextHeader = true;
              break;
          }
        }
        break;
      }
      case ZEOF:
        if (f_.rxPos() == uint32_t(pos_)) {
          closeFile();
          return ZEOF;
        }
        // The end of a file we do not have whole: ask for the rest (unless our ZRPOS is
        // already on its way and this is stale).
        if (!resyncing) goOn = failed(ZO_ERROR, false);
        break;
      case ZO_ERROR:
        // A damaged header is most likely the resend we wait for: ask again at once. Only
        // with every control character escaped can stale data look like a header ("*",
        // ZDLE, "A" is data there), so then it is passed over with them.
        if (!resyncing || !f_.escapeAll) goOn = failed(t, true);
        break;
      case ZO_RESET:
      case ZO_LOST:
        goOn = failed(t, true);
        break;
      case ZCAN:
      case ZABORT:
        // The sender gave up: waiting out the attempts would only hang the session.
        return end(t);
      default:
        goOn = failed(t, false);
        break;
    }
    if (!goOn) return r;
  }
}

int ZmReceiver::receiveFiles() {
  for (;;) {
    int r = receiveFile();
    if (r != ZSKIP && r != ZEOF) return r;
    int x = zrinitExchange();
    if (x == ZFILE) continue;
    if (x == ZCOMPL) return 0;
    return x;
  }
}

int ZmReceiver::run() {
  int prevMode = 0;
  m_.setPortMode(false, &prevMode);
  uint32_t p = m_.protoParams();
  f_.escapeAll = (p & 0x10000000) != 0;
  uint32_t secs = (p >> 20) & 0x3F;
  f_.timeout = (secs ? secs : 10) * 10;
  f_.onSkip = [this] { skipAsked(); };
  int status = 0;
  bool cancelled = false;
  try {
    int r = zrinitExchange();
    int result;
    if (r == ZFILE) {
      prog_.start();
      result = receiveFiles();
    } else {
      result = r == ZCOMPL ? 0 : r;
    }
    switch (result) {
      case ZO_LOST: status = TV_XFS_LOST_CARRIER; break;
      case ZO_ERROR:
        f_.sendCancel();
        purgeQuiet();
        status = TV_XFS_BAD_FORMAT;
        break;
      case 0: status = TV_XFS_OK; break;
      case ZABORT:
        purgeQuiet();
        status = TV_XFS_USER_CANCEL;
        break;
      default: status = zmOutcomeStatus(result); break;
    }
  } catch (const ZmCancelled&) {
    cancelled = true;
  }
  if (cancelled) {
    f_.onSkip = nullptr;
    f_.sendHexHeader(ZCAN, 0u);
    f_.sendCancel();
    if (rf_.file.isOpen())
      xmgrCloseFile(m_, rf_.file, TV_XFS_USER_CANCEL, rf_.senderName, rf_.path, m_.keepPartial(), -1, -1, -1);
    status = TV_XFS_USER_CANCEL;
  }
  progress(true);
  m_.restorePortMode(prevMode);
  if (!cancelled && endCode_ != 3) status = zmOutcomeStatus(endCode_);
  if (status != TV_XFS_OK && rf_.file.isOpen())
    xmgrCloseFile(m_, rf_.file, status, rf_.senderName, rf_.path, m_.keepPartial(), -1, -1, -1);
  if (rf_.file.isOpen()) xmgrCloseFile(m_, rf_.file, TV_XFS_OK, rf_.senderName, rf_.path, m_.keepPartial(), -1, -1, -1);
  m_.statusFinish();
  return status;
}

}  // namespace

int zmdmReceive(TransferManager& m) {
  ZmReceiver r(m);
  return r.run();
}

}  // namespace xfer
