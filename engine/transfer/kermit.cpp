// Kermit receive and send over the transfer manager.
#include "kermit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "kermit_packet.h"
#include "platform/window.h"
#include "xfer_files.h"
#include "xfer_lzw.h"

namespace xfer {

namespace {

// Results of the packet reader besides a packet type.
enum : int { KR_TIMEOUT = 'T', KR_NOTHING = 't', KR_BAD = 24, KR_LOST = -1 };
// Results of the steps the receive states share, besides a packet type.
enum : int { kGoOn = -100, kStop = -101 };

// Last error codes shown in the status block.
enum : uint32_t {
  KE_TIMEOUT = 1, KE_NAK = 2, KE_BAD = 3, KE_ERROR_PACKET = 4, KE_UNEXPECTED = 5, KE_STATE = 6,
  KE_SEQUENCE = 7, KE_OWN_ERROR = 8,
};

// End codes.
enum : int {
  KC_OK = 0, KC_SKIPPED = 1, KC_DISCARDED = 2, KC_CANCELLED = 3, KC_CANCELLED_TWICE = 5, KC_ERROR_PACKET = 6,
  KC_RESET = 7, KC_ATTEMPTS = 8, KC_SEQUENCE = 9, KC_UNEXPECTED = 10, KC_NO_OPEN = 12, KC_WRITE = 14,
  KC_OLDER = 15, KC_NO_TIME = 16, KC_KEPT_SENDING = 17, KC_REFUSED = 19, KC_READ = 20, KC_LENGTH = 21,
};

int64_t localToEpoch(int y, int mo, int d, int h, int mi, int s) {
  if (y < 0 || mo < 1) return -1;
  struct tm t {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h < 0 ? 0 : h;
  t.tm_min = mi < 0 ? 0 : mi;
  t.tm_sec = s < 0 ? 0 : s;
  t.tm_isdst = -1;
  time_t v = mktime(&t);
  return v == time_t(-1) ? -1 : int64_t(v);
}

// The packet I/O and the bookkeeping both directions share.
class KermLink {
 public:
  explicit KermLink(TransferManager& m) : m_(m) {}

  TransferManager& m_;
  KermSettings own;
  KermPeer peer;
  KermReader reader;
  std::vector<uint8_t> frame;
  uint32_t lastError = 0;
  uint32_t retries = 0, totalRetries = 0;
  uint32_t packets = 1;
  uint64_t startMs = 0, lastProgressMs = 0, lastCounterMs = 0;
  std::string errorText;  // the other end's E packet text
  bool interrupted = false;  // the last KR_BAD was a cancel, skip or reset request, not a packet

  // Round-trip estimate of this line (smoothed time from a packet to its answer, and its
  // spread). A sender waits that long for an answer before it sends again, never longer than
  // the other end's time-out: on a fast line a lost packet costs a fraction of a second, not
  // the whole time-out, and a slow line keeps its own pace.
  int64_t srttMs = -1, rttVarMs = 0;
  void sampleRtt(uint64_t ms) {
    int64_t m = int64_t(ms);
    if (srttMs < 0) {
      srttMs = m;
      rttVarMs = m / 2;
    } else {
      int64_t err = m - srttMs;
      srttMs += err / 8;
      rttVarMs += ((err < 0 ? -err : err) - rttVarMs) / 4;
    }
  }
  uint64_t answerWaitMs() const {
    uint64_t full = uint64_t(std::max(peer.timeout, 1)) * 1000u;
    if (srttMs < 0) return full;
    uint64_t rto = uint64_t(std::max<int64_t>(srttMs * 2 + rttVarMs * 4, kMinAnswerWaitMs));
    return std::min(rto, full);
  }
  static constexpr int64_t kMinAnswerWaitMs = 500;
  // A wait shorter than the other end's time-out that ended in silence costs no attempt until
  // that much silence per attempt has passed since the packet first went out.
  bool freeRetry(uint64_t firstMs, int attempt) const {
    return plat::nowMs() - firstMs < uint64_t(std::max(peer.timeout, 1)) * 1000u * uint64_t(attempt + 1);
  }

  void begin(bool asSender) {
    own = kermGetParams(m_.req() ? m_.req()->params : kZero);
    own.window = std::clamp(own.window, 1, kKermMaxWindow);
    peer = KermPeer::startValues(asSender, own);
    reader.setMark(own.mark);
    reader.setCheck(1);
    startMs = plat::nowMs();
  }

  // Frames and sends one packet; N and E packets purge the input first.
  void send(uint8_t type, int seq, const uint8_t* data, size_t len, int chkt = 0, bool purge = true) {
    if (purge && (type == 'N' || type == 'E')) m_.purgeInput();
    frame.clear();
    for (int i = 0; i < peer.npad; ++i) frame.push_back(peer.padc);
    kermFramePacket(frame, own.mark, type, seq, data, len, chkt ? chkt : peer.chkt, peer.eol);
    m_.putBytes(frame.data(), frame.size());
    m_.flushOut();
  }
  void sendText(uint8_t type, int seq, const std::string& s, int chkt = 0) {
    send(type, seq, reinterpret_cast<const uint8_t*>(s.data()), s.size(), chkt);
  }
  // Queues pre-framed bytes (window slots); written at the next flush.
  void queue(const std::vector<uint8_t>& bytes) { m_.putBytes(bytes.data(), bytes.size()); }
  void frameInto(std::vector<uint8_t>& out, uint8_t type, int seq, const uint8_t* data, size_t len) {
    out.clear();
    for (int i = 0; i < peer.npad; ++i) out.push_back(peer.padc);
    kermFramePacket(out, own.mark, type, seq, data, len, peer.chkt, peer.eol);
  }

  // Reads one packet: its type, or KR_TIMEOUT, KR_NOTHING (multiplier 0 and nothing there),
  // KR_BAD (a bad packet, or a cancel, skip or reset request), KR_LOST.
  // limitMs, when given, waits less than the other end's time-out.
  // *seq is -1 unless a packet came.
  int read(int multiplier, int* seq, std::vector<uint8_t>* data, uint64_t limitMs = 0) {
    interrupted = false;
    *seq = -1;
    uint64_t fullMs = uint64_t(std::max(peer.timeout, 1)) * 1000u * uint64_t(std::max(multiplier, 1));
    if (limitMs == 0 || limitMs > fullMs) limitMs = fullMs;
    uint64_t end = plat::nowMs() + limitMs;
    for (;;) {
      size_t ahead = 0;
      const uint8_t* p = m_.inputAhead(&ahead);
      if (ahead > 0) {
        // What is already read ahead goes to the reader in one go.
        size_t used = 0;
        KermReader::Result r = reader.feedSome(p, ahead, &used);
        m_.inputTake(used);
        if (r == KermReader::PACKET) {
          *seq = reader.seq;
          data->swap(reader.data);
          return reader.type;
        }
        if (r == KermReader::BAD) return KR_BAD;
        continue;
      }
      int b;
      if (multiplier == 0) {
        b = m_.getByteNow();
        if (b < 0) {
          if (m_.isAborted()) return KR_BAD;
          return KR_NOTHING;
        }
      } else if ((b = m_.getByteNow()) >= 0) {
        // A byte that is already there needs no clock.
      } else {
        uint64_t now = plat::nowMs();
        if (now >= end) return KR_TIMEOUT;
        uint32_t tenths = uint32_t(std::max<uint64_t>(1, (end - now + 99) / 100));
        b = m_.readByte(tenths);
        if (b == XR_TIMEOUT) return KR_TIMEOUT;
        if (b == XR_INTERRUPT) {
          interrupted = true;
          return KR_BAD;
        }
        if (b == XR_LOST) return KR_LOST;
      }
      KermReader::Result r = reader.feed(uint8_t(b));
      if (r == KermReader::PACKET) {
        *seq = reader.seq;
        data->swap(reader.data);
        return reader.type;
      }
      if (r == KermReader::BAD) return KR_BAD;
    }
  }

  // The other end's E packet: its text is kept for the log; the end code to take.
  int takeError(const std::vector<uint8_t>& data) {
    lastError = KE_ERROR_PACKET;
    errorText.assign(data.begin(), data.end());
    return KC_ERROR_PACKET;
  }
  // Takes the other end's Send-Init parameters (its S, or the Y to this end's S): the clock
  // starts and the agreed block check applies from the next packet on.
  void agreeInit(bool asSender, const std::vector<uint8_t>& data) {
    startMs = plat::nowMs();
    kermParseInit(asSender, own, peer, data.data(), data.size());
    reader.setCheck(peer.chkt);
    m_.statusSetCheck(uint32_t(peer.chkt == 1 ? 0 : peer.chkt - 1));
  }

  void countError(uint32_t code) {
    lastError = code;
    ++totalRetries;
    m_.statusSet(SF_TOTAL_RETRIES, totalRetries);
    m_.statusSet(SF_LAST_ERROR, code);
    m_.statusSet(SF_RETRIES, retries);
  }
  void showPacket(bool force = false) {
    uint64_t now = plat::nowMs();
    if (!force && now - lastCounterMs < 250) return;
    lastCounterMs = now;
    m_.statusSet(SF_PACKET, packets);
  }

  std::string encodeText(const std::string& text, size_t room) {
    struct Src : KermSource {
      const std::string& s;
      size_t i = 0;
      explicit Src(const std::string& t) : s(t) {}
      int next() override { return i < s.size() ? uint8_t(s[i++]) : -1; }
    } src(text);
    KermEncoder enc;
    enc.setRepeat(false);
    std::vector<uint8_t> out(room + 8);
    int n = enc.encode(src, peer, out.data(), room);
    return n > 0 ? std::string(reinterpret_cast<char*>(out.data()), size_t(n)) : std::string();
  }
  // The room of a packet to the other end: long packets only when they were agreed.
  size_t roomFor(bool allowLong) const {
    size_t normal = size_t(std::max(92 - peer.chkt - 2, 5));
    return allowLong && peer.longPackets ? kermDataRoom(peer) : std::min(normal, kermDataRoom(peer));
  }

  static constexpr uint32_t kZero[3] = {0, 0, 0};
};

constexpr uint32_t KermLink::kZero[3];

}  // namespace

int kermEndStatus(int endCode) {
  switch (endCode) {
    case KC_OK: return TV_XFS_OK;
    case KC_SKIPPED: return TV_XFS_USER_CANCEL;
    case KC_DISCARDED: return TV_XFS_REMOTE_CANCEL;
    case KC_CANCELLED: return TV_XFS_USER_CANCEL;
    case 4: return TV_XFS_REMOTE_CANCEL;
    case KC_CANCELLED_TWICE: return TV_XFS_USER_CANCEL;
    case KC_ERROR_PACKET: return TV_XFS_REMOTE_CANCEL;
    case KC_RESET: return TV_XFS_LOST_CARRIER;
    case KC_ATTEMPTS: return TV_XFS_ERROR_LIMIT;
    case KC_SEQUENCE: return TV_XFS_SEQUENCE;
    case KC_UNEXPECTED: return TV_XFS_BAD_FORMAT;
    case 11: return TV_XFS_TOO_MANY;
    case KC_NO_OPEN: return TV_XFS_CANT_OPEN;
    case KC_WRITE: return TV_XFS_DISK_ERROR;
    case KC_OLDER: return TV_XFS_OLDER;
    case KC_NO_TIME: return TV_XFS_NO_FILE_TIME;
    case KC_KEPT_SENDING: return TV_XFS_WONT_CANCEL;
    case KC_REFUSED: return TV_XFS_REFUSED;
    case KC_READ: return TV_XFS_DISK_ERROR;
    case KC_LENGTH: return TV_XFS_BAD_FORMAT;
    default: return TV_XFS_GENERAL;
  }
}

// ============================================================================================
// Receive
// ============================================================================================

namespace {

class KermReceiver {
 public:
  explicit KermReceiver(TransferManager& m) : m_(m), k_(m) {}
  int run();

 private:
  struct Slot {
    bool filled = false;
    std::vector<uint8_t> data;
  };

  bool step();
  bool stateInit(int t, int seq, const std::vector<uint8_t>& data);
  bool stateFile(int t, int seq, const std::vector<uint8_t>& data);
  bool stateData(int t, int seq, std::vector<uint8_t>& data);
  bool handleData(uint8_t type, int seq, std::vector<uint8_t>& data);
  int nextPacket(int* seq, std::vector<uint8_t>* data, bool countRetry);
  void ackInit(int seq);
  void advance();
  bool fail(uint32_t error, int code) {
    k_.lastError = error;
    end_ = code;
    return false;
  }
  bool abortWith(int code, const char* text);
  bool writeOut(std::vector<uint8_t>& data);
  void flushContiguous();
  bool closeFile(int endCode, bool withLength);
  void takeAttributes(const std::vector<uint8_t>& data, std::string* answer);
  void ack(int seq, const std::string& data = std::string(), int chkt = 0) { k_.sendText('Y', seq, data, chkt); }
  // A NAK purges the input first, except while a window of data is open: the packets after a
  // damaged one are already on their way, and purging them would open more gaps.
  void nak(int seq) { k_.send('N', seq, nullptr, 0, 0, !(state_ == 2 && k_.peer.window > 1)); }
  void progress(bool force);
  bool poll();  // cancel, skip and reset between steps; false to abort
  void abortWithError(const char* text);
  int finish(int status);

  TransferManager& m_;
  KermLink k_;
  int state_ = 0;
  int seq_ = 0;  // expected
  int end_ = KC_OK;
  bool aborted_ = false;
  bool sendErrorOnAbort_ = true;
  char pending_ = 0;  // 'X', 'Z' or 'N' in the next acknowledgement
  uint32_t pendingAt_ = 0;
  int attempts_ = 0;
  RecvFile rf_;
  bool fileOpen_ = false;
  bool dataSeen_ = false;
  bool compressAgreed_ = false;
  bool expanding_ = false;
  KermAttributes attr_;
  uint64_t fileBytes_ = 0, doneBefore_ = 0;
  std::string localPath_;
  std::array<Slot, 64> slots_{};
  int highSeq_ = -1;
  int aSeq_ = -1;  // this file's A packet and the answer it got
  std::string aAnswer_;
  uint64_t lastPacketMs_ = 0;  // when the last packet of the data state came
  int64_t gapMs_ = -1;         // the smoothed time between them
  static constexpr int64_t kMinPacketWaitMs = 1000;
};

void KermReceiver::progress(bool force) {
  uint64_t now = plat::nowMs();
  if (!force && now - k_.lastProgressMs < 1000) return;
  k_.lastProgressMs = now;
  uint64_t tenths = std::max<uint64_t>(1, (now - k_.startMs) / 100);
  uint64_t done = fileBytes_ + doneBefore_;
  int64_t thr = int64_t(done * 10 / tenths);
  int64_t remaining = -1;
  if (attr_.length > 0 && thr > 0) remaining = std::max<int64_t>(0, (attr_.length - int64_t(fileBytes_)) / thr);
  m_.statusSetCounters(int64_t((now - k_.startMs) / 1000), remaining, thr, int64_t(fileBytes_), int64_t(done));
  k_.showPacket(true);
}

bool KermReceiver::poll() {
  if (m_.isAborted() || m_.lineLost()) {
    end_ = KC_RESET;
    sendErrorOnAbort_ = false;
    return false;
  }
  int c = m_.pollCancel();
  if (c == 1 || c == 2) {
    if (pending_) {
      end_ = KC_CANCELLED_TWICE;
      return false;
    }
    pending_ = c == 1 ? 'Z' : 'X';
    end_ = c == 1 ? KC_CANCELLED : KC_SKIPPED;
    pendingAt_ = k_.packets;
  }
  // A sender that goes on with data long after this end asked to stop is cut off.
  if (pending_ && state_ == 2 && k_.packets > pendingAt_ + 2u * uint32_t(k_.peer.window) + 20u) {
    end_ = KC_KEPT_SENDING;
    return false;
  }
  return true;
}

void KermReceiver::abortWithError(const char* text) {
  k_.lastError = KE_OWN_ERROR;
  k_.sendText('E', seq_, text);
}

// Ends the transfer with CODE; the sender hears TEXT now, not the general abort later.
bool KermReceiver::abortWith(int code, const char* text) {
  end_ = code;
  abortWithError(text);
  sendErrorOnAbort_ = false;
  return false;
}

// What every receive state begins with: the attempt limit, one packet, and the answers to a
// lost line, a bad or missing packet (a NAK for the expected one) and the sender's E packet.
// Returns the packet type for the state, kGoOn when the state is done with this step, kStop
// when the transfer ends.
int KermReceiver::nextPacket(int* seq, std::vector<uint8_t>* data, bool countRetry) {
  if (++attempts_ > k_.own.attempts) {
    end_ = KC_ATTEMPTS;
    return kStop;
  }
  // While data come, the wait for a packet follows their pace: a lost one is asked for after a
  // few packet times, never later than the other end's time-out.
  uint64_t limit = 0;
  if (state_ == 2 && gapMs_ >= 0) limit = uint64_t(std::max<int64_t>(gapMs_ * 4, kMinPacketWaitMs));
  int t = k_.read(1, seq, data, limit);
  if (t >= 0 && t != KR_TIMEOUT && t != KR_NOTHING && state_ == 2) {
    uint64_t now = plat::nowMs();
    if (lastPacketMs_ > 0) {
      int64_t g = int64_t(now - lastPacketMs_);
      gapMs_ = gapMs_ < 0 ? g : gapMs_ + (g - gapMs_) / 8;
    }
    lastPacketMs_ = now;
  }
  switch (t) {
    case KR_LOST:
      end_ = KC_RESET;
      sendErrorOnAbort_ = false;
      return kStop;
    case KR_BAD:
    case KR_TIMEOUT:
      // An early wait (shorter than the other end's time-out) that ends in silence asks again
      // without using an attempt: only as much silence as the time-out counts one.
      if (t == KR_TIMEOUT && limit > 0 && lastPacketMs_ > 0 &&
          plat::nowMs() - lastPacketMs_ < uint64_t(std::max(k_.peer.timeout, 1)) * 1000u * uint64_t(attempts_))
        --attempts_;
      if (countRetry) ++k_.retries;
      k_.countError(t == KR_TIMEOUT ? KE_TIMEOUT : KE_BAD);
      // A damaged packet behind a gap of the window is asked for when the next good one shows
      // which it was; the oldest missing one was asked for already. Otherwise the expected one
      // is asked for now.
      if (!(t == KR_BAD && state_ == 2 && highSeq_ >= 0 && ((highSeq_ - seq_) & 63) < k_.peer.window)) nak(seq_);
      return kGoOn;
    case 'E':
      end_ = k_.takeError(*data);
      sendErrorOnAbort_ = false;
      return kStop;
    default: return t;
  }
}

// The Y to a Send-Init: this end's parameters, always with block check 1.
void KermReceiver::ackInit(int seq) {
  uint8_t init[16];
  size_t n = kermBuildInit(false, k_.own, k_.peer, init);
  k_.send('Y', seq, init, n, 1);
}

// The expected packet was taken: the next sequence number is expected.
void KermReceiver::advance() {
  seq_ = (seq_ + 1) & 63;
  ++k_.packets;
  k_.retries = 0;
}

bool KermReceiver::writeOut(std::vector<uint8_t>& data) {
  if (compressAgreed_) {
    // The expander sits in front of the file writer for this file's data from here on.
    compressAgreed_ = false;
    // Repeat prefixing ends where expansion starts, as the sender ends it where it starts
    // compressing, for the rest of the transfer: "~" in the compressed data stands for itself.
    k_.peer.rept = 0;
    expanding_ = m_.lzw().beginExpand([this](const uint8_t* d, size_t n) { return rf_.file.write(d, n); });
    if (!expanding_) {
      end_ = KC_WRITE;
      return false;
    }
  }
  bool ok = kermDecodeData(data.data(), data.size(), k_.peer, [this](const uint8_t* d, size_t n) {
    fileBytes_ += n;
    if (expanding_ && m_.lzw().inSinkSlot()) return m_.lzw().write(d, n) && !m_.lzw().expandFailed();
    return rf_.file.write(d, n);
  });
  if (expanding_ && m_.lzw().expandFailed()) ok = false;
  if (!ok) {
    k_.lastError = KE_OWN_ERROR;
    end_ = KC_WRITE;
    m_.pause(1000);
    k_.sendText('E', seq_, "Disk write error");
    sendErrorOnAbort_ = false;
    return false;
  }
  progress(false);
  return true;
}

bool KermReceiver::closeFile(int endCode, bool withLength) {
  if (!fileOpen_) return true;
  fileOpen_ = false;
  int64_t size = -1;
  int64_t mtime = -1;
  if (withLength) {
    size = int64_t(rf_.existingSize + fileBytes_);
    // The expander writes fewer or more bytes than the packets carried: keep the file's own
    // length then.
    if (expanding_) size = -1;
    if (m_.getOptions() & XFER_OPT_SENDER_TIME)
      mtime = localToEpoch(attr_.year, attr_.month, attr_.day, attr_.hour, attr_.minute, attr_.second);
  }
  expanding_ = false;
  int status = kermEndStatus(endCode);
  int ok = xmgrCloseFile(m_, rf_.file, status, rf_.senderName, rf_.path, m_.keepPartial(), size, mtime, -1);
  doneBefore_ += fileBytes_;
  fileBytes_ = 0;
  return ok == 1 || status != TV_XFS_OK;
}

void KermReceiver::takeAttributes(const std::vector<uint8_t>& data, std::string* answer) {
  KermAttributes a = kermParseAttributes(data.data(), data.size());
  attr_.length = a.length;
  attr_.text = a.text;
  if (a.year >= 0) {
    attr_.year = a.year;
    attr_.month = a.month;
    attr_.day = a.day;
    attr_.hour = a.hour;
    attr_.minute = a.minute;
    attr_.second = a.second;
  }
  if (a.length > 0) m_.statusSetFileSize(uint32_t(std::min<int64_t>(a.length, 0xFFFFFFFF)));
  if (a.compressOffer && k_.own.compress && m_.lzw().allocTables()) {
    compressAgreed_ = true;
    if (answer->empty()) *answer = "Y0#ztC";
  }
}

// One step of the receive states: the next packet, served by the state it came in.
bool KermReceiver::step() {
  int seq = -1;
  std::vector<uint8_t> data;
  int t = nextPacket(&seq, &data, state_ == 2);
  if (t < 0) return t == kGoOn;
  switch (state_) {
    case 0: return stateInit(t, seq, data);
    case 1: return stateFile(t, seq, data);
    default: return stateData(t, seq, data);
  }
}

bool KermReceiver::stateInit(int t, int seq, const std::vector<uint8_t>& data) {
  switch (t) {
    case 'I':
      // An initialize exchange: this end's parameters, the state stays.
      kermParseInit(false, k_.own, k_.peer, data.data(), data.size());
      ackInit(seq);
      return true;
    case 'S':
      k_.agreeInit(false, data);
      ackInit(seq);
      seq_ = seq;
      advance();
      attempts_ = 0;
      state_ = 1;
      return true;
    default: return fail(KE_UNEXPECTED, KC_UNEXPECTED);
  }
}

bool KermReceiver::stateFile(int t, int seq, const std::vector<uint8_t>& data) {
  int prev = (seq_ + 63) & 63;
  switch (t) {
    case 'B':
      if (seq != seq_) return fail(KE_SEQUENCE, KC_SEQUENCE);
      ack(seq);
      progress(true);
      state_ = 3;
      return true;
    case 'F': {
      if (seq != seq_) return fail(KE_SEQUENCE, KC_SEQUENCE);
      std::vector<uint8_t> name;
      kermDecodeData(data.data(), data.size(), k_.peer, [&](const uint8_t* d, size_t n) {
        if (name.size() < 1024) name.insert(name.end(), d, d + std::min<size_t>(n, 1024 - name.size()));
        return true;
      });
      // The sender's name is bounded and reduced to a plain name; the file services keep it
      // inside the receive folder.
      rf_.file.close();
      rf_.path.clear();
      rf_.base.clear();
      rf_.rel.clear();
      rf_.existingSize = 0;
      rf_.senderName = kermPlainName(name.data(), name.size());
      if (rf_.senderName.empty()) rf_.senderName = "kermit.dat";
      rf_.senderTime = 0;
      rf_.lowerCapitals = true;  // a name all in capitals is stored in lower case
      int rc = xmgrOpenReceiveFile(m_, rf_, 0);
      if (rc != 0) {
        int code = rc == -6 ? KC_REFUSED : rc == -5 || rc == -7 ? KC_NO_OPEN : rc == -4 ? KC_NO_TIME : rc == -2 ? KC_OLDER : KC_WRITE;
        return abortWith(code, "Cannot create file");
      }
      fileOpen_ = true;
      localPath_ = rf_.path;
      xmgrLaunchViewer(m_, rf_.path);
      m_.statusSetFile(0, rf_.path.c_str(), rf_.senderName.c_str());
      ack(seq, k_.encodeText(localPath_, k_.roomFor(true)));
      advance();
      attempts_ = 0;
      attr_ = KermAttributes();
      compressAgreed_ = expanding_ = false;
      dataSeen_ = false;
      fileBytes_ = 0;
      highSeq_ = -1;
      aSeq_ = -1;
      aAnswer_.clear();
      lastPacketMs_ = 0;
      gapMs_ = -1;
      for (auto& s : slots_) s.filled = false;
      state_ = 2;
      return true;
    }
    case 'S':
    case 'Z':
      // The acknowledgement of the sender's last packet was lost: it is sent again.
      if (seq != prev) return fail(KE_UNEXPECTED, KC_UNEXPECTED);
      if (t == 'S')
        ackInit(seq);
      else
        ack(seq);
      k_.lastError = KE_STATE;
      k_.retries = 0;
      return true;
    default: return fail(KE_UNEXPECTED, KC_UNEXPECTED);
  }
}

void KermReceiver::flushContiguous() {
  while (slots_[size_t(seq_)].filled) {
    Slot& s = slots_[size_t(seq_)];
    s.filled = false;
    if (!writeOut(s.data)) {
      aborted_ = true;
      return;
    }
    seq_ = (seq_ + 1) & 63;
  }
}

bool KermReceiver::handleData(uint8_t type, int seq, std::vector<uint8_t>& data) {
  int window = k_.peer.window;
  int off = (seq - seq_) & 63;
  int back = (seq_ - seq) & 63;
  if (off < window) {
    if (type == 'A') {
      if (off != 0) {
        nak(seq_);
        return true;
      }
      if (dataSeen_) return fail(KE_UNEXPECTED, KC_UNEXPECTED);
      std::string answer;
      takeAttributes(data, &answer);
      ack(seq, answer);
      aSeq_ = seq;
      aAnswer_ = answer;
      advance();
      return true;
    }
    dataSeen_ = true;
    Slot& s = slots_[size_t(seq)];
    bool fresh = !s.filled;
    if (fresh) {
      s.filled = true;
      s.data.swap(data);
      ++k_.packets;
    }
    std::string y;
    if (pending_) y = std::string(1, pending_);
    ack(seq, y);
    // Packets missing before this one are asked for once each.
    int highOff = highSeq_ < 0 ? -1 : ((highSeq_ - seq_) & 63);
    if (highOff >= window) highOff = -1;
    if (off > highOff) {
      for (int k = highOff + 1; k < off; ++k) {
        int ms = (seq_ + k) & 63;
        // No purge here: the packets after the gap are already on their way.
        if (!slots_[size_t(ms)].filled) k_.send('N', ms, nullptr, 0, 0, false);
      }
      highSeq_ = seq;
    }
    k_.retries = 0;
    attempts_ = 0;
    flushContiguous();
    if (aborted_) return false;
    k_.showPacket();
    return true;
  }
  if (back >= 1 && back <= window) {
    // Already written: the acknowledgement was lost. A repeated A packet gets its first answer
    // again: a sender that lost the compression answer would otherwise send plain data into
    // the expander.
    if (seq == aSeq_)
      ack(seq, aAnswer_);
    else
      ack(seq, pending_ ? std::string(1, pending_) : std::string());
    k_.retries = 0;
    return true;
  }
  return fail(KE_SEQUENCE, KC_SEQUENCE);
}

bool KermReceiver::stateData(int t, int seq, std::vector<uint8_t>& data) {
  switch (t) {
    case 'D':
    case 'A':
      return handleData(uint8_t(t), seq, data);
    case 'F':
      if (seq == ((seq_ + 63) & 63) && !dataSeen_) {
        ack(seq, k_.encodeText(localPath_, k_.roomFor(true)));
        k_.retries = 0;
        return true;
      }
      return fail(KE_UNEXPECTED, KC_UNEXPECTED);
    case 'Z': {
      if (seq != seq_) {
        int off = (seq - seq_) & 63;
        if (off < k_.peer.window) {  // data before it are still missing
          nak(seq_);
          return true;
        }
        if (((seq_ - seq) & 63) == 1) {  // our acknowledgement of the last data was lost
          nak(seq_);
          return true;
        }
        return fail(KE_UNEXPECTED, KC_SEQUENCE);
      }
      bool discard = data.size() >= 1 && data[0] == 'D';
      if (discard) {
        if (end_ == KC_OK) end_ = KC_DISCARDED;
        closeFile(end_, false);
      } else {
        progress(true);
        if (expanding_ && m_.lzw().expandFailed()) return abortWith(KC_WRITE, "Disk write error");
        // A binary file of another length than the sender announced was damaged on the way (a
        // weak block check lets damage through): it fails, and an existing file stays as it
        // was. (A text file's line ends may change its length on the way.)
        if (attr_.length >= 0 && !attr_.text && int64_t(rf_.file.position() - rf_.existingSize) != attr_.length)
          return abortWith(KC_LENGTH, "File length does not match");
        // The file could not be completed on disk: the sender is told, not left waiting.
        if (!closeFile(end_, true) && end_ == KC_OK) return abortWith(KC_WRITE, "Disk write error");
      }
      ack(seq);
      if (pending_ == 'X' || pending_ == 'N') {
        pending_ = 0;
        end_ = KC_OK;
      } else if (end_ == KC_DISCARDED) {
        end_ = KC_OK;  // the sender discarded this file; the batch goes on
      }
      advance();
      attempts_ = 0;
      state_ = 1;
      return true;
    }
    default: return fail(KE_UNEXPECTED, KC_UNEXPECTED);
  }
}

int KermReceiver::finish(int status) {
  m_.statusFinish();
  return status;
}

int KermReceiver::run() {
  k_.begin(false);
  m_.statusSetDirection(1);
  seq_ = 0;
  // An empty NAK asks the sender to begin; a Send-Init that is already waiting is kept.
  k_.send('N', 0, nullptr, 0, 0, false);
  bool ok = true;
  while (ok && state_ != 3) {
    ok = step();
    if (ok) ok = poll();
    m_.yield();
  }
  if (ok) {
    closeFile(end_, true);
    int status = kermEndStatus(end_);
    return finish(status);
  }
  // Abort: the other end hears of it, the open file is closed with the end code's status
  // (and so deleted unless partial files are kept).
  if (sendErrorOnAbort_) abortWithError(end_ == KC_CANCELLED_TWICE ? "Transfer cancelled" : "Transfer aborted");
  m_.statusSet(SF_LAST_ERROR, k_.lastError);
  closeFile(end_ == KC_OK ? KC_UNEXPECTED : end_, false);
  m_.lzw().freeTables();
  return finish(kermEndStatus(end_ == KC_OK ? KC_UNEXPECTED : end_));
}

}  // namespace

int kermReceive(TransferManager& m, bool nameGiven) {
  (void)nameGiven;
  if (!m.port()) {
    m.statusFinish();  // no line: the transfer cannot start
    return TV_XFS_CANT_START;
  }
  KermReceiver r(m);
  return r.run();
}

// ============================================================================================
// Send
// ============================================================================================

namespace {

class KermSender {
 public:
  KermSender(TransferManager& m, uint32_t files, uint32_t total) : m_(m), k_(m), files_(files), total_(total) {}
  int run();

 private:
  struct Slot {
    int seq = 0;
    bool acked = false;
    bool isZ = false;
    int retries = 0;
    uint64_t sentMs = 0;       // when it last went out
    uint64_t firstSentMs = 0;  // when it first went out
    bool resent = false;  // its answer says nothing of the line's round trip then
    std::vector<uint8_t> bytes;
  };
  struct FileSource : KermSource {
    KermSender* s = nullptr;
    int next() override { return s->nextByte(); }
  };

  bool sendInit();
  void sendFile(const std::string& path, const std::string& shortName, uint64_t size, int64_t mtime);
  bool exchange(uint8_t type, const std::string& data, int which);
  void dataPhase();
  void sendB();
  int nextByte();
  int plainByte();
  void pollBetween();
  void progress(bool force);
  void slideFront();

  TransferManager& m_;
  KermLink k_;
  uint32_t files_, total_;
  int seq_ = 0;
  int end_ = KC_OK;
  int stop_ = 0;  // 1 this end cancelled, 2 the receiver skips or refuses, 4 the receiver stops
  XFile file_;
  XByteSource plain_{65536};
  bool compressing_ = false;
  uint64_t fileBytes_ = 0, doneBefore_ = 0;
  uint32_t filesSent_ = 0;
  bool fileEnded_ = false;
  std::deque<Slot> slots_;
  KermEncoder enc_;
  FileSource src_;
};

int KermSender::plainByte() { return plain_.next(file_); }

int KermSender::nextByte() {
  if (compressing_) return m_.lzw().read();
  int b = plainByte();
  if (b >= 0) ++fileBytes_;
  return b;
}

void KermSender::progress(bool force) {
  uint64_t now = plat::nowMs();
  if (!force && now - k_.lastProgressMs < 1000) return;
  k_.lastProgressMs = now;
  uint64_t fileDone = compressing_ ? plain_.count : fileBytes_;
  uint64_t done = fileDone + doneBefore_;
  uint64_t ms = now - k_.startMs;
  int64_t thr = -1, remaining = -1;
  if (ms > 2000) {
    thr = int64_t(done * 10 / std::max<uint64_t>(1, ms / 100));
    if (thr > 0 && total_ >= done)
      remaining = int64_t((total_ - done) / uint64_t(thr)) + int64_t(files_) - int64_t(filesSent_);
  }
  m_.statusSetCounters(int64_t(ms / 1000), remaining, thr, int64_t(fileDone), int64_t(done));
  k_.showPacket(true);
}

void KermSender::pollBetween() {
  if (m_.isAborted() || m_.lineLost()) {
    end_ = KC_RESET;
    return;
  }
  int c = m_.pollCancel();
  if (c == 1 || c == 2) {
    if (stop_)
      end_ = KC_CANCELLED_TWICE;
    else
      stop_ = 1;
  }
}

bool KermSender::sendInit() {
  uint8_t init[16];
  size_t n = kermBuildInit(true, k_.own, k_.peer, init);
  for (int attempt = 0; attempt < k_.own.attempts; ++attempt) {
    // The first S goes out after the receiver's opening packet, or after a short look.
    int seq = -1;
    std::vector<uint8_t> data;
    if (attempt == 0) {
      int t = KR_NOTHING;
      uint64_t lookEnd = plat::nowMs() + 300;
      while (t == KR_NOTHING && plat::nowMs() < lookEnd) {
        t = k_.read(0, &seq, &data);
        if (t == KR_NOTHING) m_.pause(10);
      }
      if (t == 'E') {
        end_ = k_.takeError(data);
        return false;
      }
    }
    k_.send('S', seq_, init, n, 1);
    uint64_t sentAt = plat::nowMs();
    for (;;) {
      int t = k_.read(1, &seq, &data);
      if (t == 'I') {
        k_.send('Y', seq, nullptr, 0, 1);
        continue;
      }
      switch (t) {
        case KR_LOST: end_ = KC_RESET; return false;
        case KR_BAD:
          if (m_.isAborted()) {
            end_ = KC_RESET;
            return false;
          }
          if (m_.req() && (m_.req()->state == XFER_REQ_CANCEL1 || m_.req()->state == XFER_REQ_CANCEL2)) {
            m_.pollCancel();
            end_ = KC_CANCELLED_TWICE;
            return false;
          }
          k_.countError(KE_BAD);
          break;
        case 'E': end_ = k_.takeError(data); return false;
        case KR_TIMEOUT: k_.countError(KE_TIMEOUT); break;
        case 'Y':
          if (seq == seq_) {
            if (attempt == 0) k_.sampleRtt(plat::nowMs() - sentAt);
            k_.agreeInit(true, data);
            seq_ = (seq_ + 1) & 63;
            ++k_.packets;
            return true;
          }
          k_.countError(KE_NAK);
          break;
        case 'N': k_.countError(KE_NAK); break;
        default: end_ = KC_UNEXPECTED; return false;
      }
      break;
    }
  }
  end_ = KC_ATTEMPTS;
  return false;
}

// One packet of the F and A exchange; which: 0 F, 1 A. False when the file or the batch ends.
bool KermSender::exchange(uint8_t type, const std::string& data, int which) {
  std::string body = data;
  bool discard = false;
  uint64_t firstMs = plat::nowMs();
  int tries = -1;
  for (int attempt = 0; attempt < k_.own.attempts; ++attempt) {
    ++tries;
    if (tries == 0 && stop_) {
      type = 'Z';
      body.assign(1, 'D');  // (a literal here meets a false -Wrestrict of GCC 12 at -O3)
      discard = true;
    }
    k_.sendText(type, seq_, body);
    if (tries == 0) {
      k_.showPacket(true);
    } else {
      k_.retries = uint32_t(attempt);
      k_.countError(k_.lastError);
    }
    int seq = -1;
    std::vector<uint8_t> ans;
    int t = k_.read(1, &seq, &ans, k_.answerWaitMs());
    if (t == 'N' && seq == ((seq_ + 1) & 63)) t = 'Y', seq = seq_;
    switch (t) {
      case KR_LOST: end_ = KC_RESET; return false;
      case KR_BAD: k_.lastError = KE_BAD; break;
      case 'E': end_ = k_.takeError(ans); return false;
      case 'N': k_.lastError = KE_NAK; break;
      case KR_TIMEOUT:
        k_.lastError = KE_TIMEOUT;
        if (k_.freeRetry(firstMs, attempt)) --attempt;
        break;
      case 'Y':
        if (seq != seq_) {
          k_.lastError = KE_SEQUENCE;
          break;
        }
        seq_ = (seq_ + 1) & 63;
        ++k_.packets;
        if (discard) {
          end_ = stop_;
          fileEnded_ = true;
          return false;
        }
        if (which == 1) {
          std::string a(ans.begin(), ans.end());
          if (!a.empty() && a[0] == 'N') stop_ = 2;
          for (size_t i = 0; i + 5 <= a.size(); ++i) {
            if (a[i] == '0' && (a.compare(i + 2, 3, "ztC") == 0 || a.compare(i + 2, 3, "haC") == 0)) {
              if (k_.own.compress && m_.lzw().beginCompress([this] { return plainByte(); }, &plain_.count,
                                                             m_.lineSpeed())) {
                compressing_ = true;
                // Repeat prefixing ends where compression starts, on both ends, for the rest of
                // the transfer: "~" in the compressed data is then a plain character.
                enc_.setRepeat(false);
                k_.peer.rept = 0;
                m_.statusSet(SF_COMPRESSION, 1);
              }
              break;
            }
          }
        } else if (ans.size() == 1 && (ans[0] == 'X' || ans[0] == 'Z')) {
          stop_ = ans[0] == 'X' ? 2 : 4;
        }
        return true;
      default:
        k_.lastError = KE_UNEXPECTED;
        end_ = KC_UNEXPECTED;
        return false;
    }
    pollBetween();
    if (end_ != KC_OK) return false;
  }
  end_ = KC_ATTEMPTS;
  return false;
}

void KermSender::slideFront() {
  while (!slots_.empty() && slots_.front().acked) {
    slots_.pop_front();
    ++k_.packets;
    k_.showPacket();
    progress(false);
  }
}

void KermSender::dataPhase() {
  bool lastBuilt = false;
  bool zSaved = false;
  std::vector<uint8_t> field(kermDataRoom(k_.peer) + 8);
  size_t room = k_.roomFor(true);
  int window = std::max(1, k_.peer.window);
  while (end_ == KC_OK && !fileEnded_) {
    // Answers: wait when nothing more can be sent, else only look.
    bool mustWait = lastBuilt || int(slots_.size()) >= window;
    if (mustWait) m_.flushOut();
    int seq = -1;
    std::vector<uint8_t> ans;
    // Sends a stored packet again (its own retry count); false when its attempts are used up.
    auto resend = [&](Slot& s, uint32_t error) {
      k_.countError(error);
      // A wait shorter than the other end's time-out costs no attempt: only as much silence as
      // the time-out counts one, so a slow moment of the line never uses the attempts up.
      uint64_t full = uint64_t(std::max(k_.peer.timeout, 1)) * 1000u;
      bool counts = error != KE_TIMEOUT || plat::nowMs() - s.firstSentMs >= full * uint64_t(s.retries + 1);
      if (counts && ++s.retries >= k_.own.attempts) {
        end_ = KC_ATTEMPTS;
        return false;
      }
      s.resent = true;
      s.sentMs = plat::nowMs();
      k_.queue(s.bytes);
      m_.flushOut();
      return true;
    };
    for (;;) {
      int t = k_.read(mustWait ? 1 : 0, &seq, &ans, mustWait ? k_.answerWaitMs() : 0);
      if (t == KR_NOTHING) break;
      if (t == 'N') {
        auto it = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.seq == seq; });
        if (it == slots_.end() && seq == seq_) {
          // A NAK for the next packet: everything before it arrived.
          for (auto& s : slots_) s.acked = true;
          t = 'Y';
          seq = slots_.empty() ? ((seq_ + 63) & 63) : slots_.back().seq;
          ans.clear();
        } else if (it != slots_.end()) {
          resend(*it, KE_NAK);
          break;
        } else {
          break;
        }
      }
      if (t == 'Y') {
        auto it = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.seq == seq; });
        if (it == slots_.end()) {
          k_.lastError = KE_SEQUENCE;
        } else {
          if (!it->acked && !it->resent) k_.sampleRtt(plat::nowMs() - it->sentMs);
          it->acked = true;
          if (it->isZ) {
            fileEnded_ = true;
            end_ = stop_;
          }
          if (ans.size() == 1 && (ans[0] == 'X' || ans[0] == 'Z')) stop_ = ans[0] == 'X' ? 2 : 4;
          slideFront();
        }
        if (!fileEnded_ && lastBuilt && slots_.empty() && zSaved) {
          zSaved = false;
          Slot z;
          z.seq = seq_;
          z.isZ = true;
          z.sentMs = z.firstSentMs = plat::nowMs();
          k_.frameInto(z.bytes, 'Z', seq_, nullptr, 0);
          k_.queue(z.bytes);
          m_.flushOut();
          slots_.push_back(std::move(z));
          seq_ = (seq_ + 1) & 63;
        }
        if (fileEnded_) break;
        if (!mustWait) continue;
        break;
      }
      if (t == KR_TIMEOUT) {
        auto it = std::find_if(slots_.begin(), slots_.end(), [](const Slot& s) { return !s.acked; });
        if (it != slots_.end()) resend(*it, KE_TIMEOUT);
        break;
      }
      if (t == KR_BAD) {
        if (m_.isAborted()) {
          end_ = KC_RESET;
          break;
        }
        k_.lastError = KE_BAD;
        // A damaged answer while the window waits counts as a NAK for the oldest packet not
        // acknowledged: it goes again now, not after a time-out.
        if (mustWait && !k_.interrupted) {
          auto it = std::find_if(slots_.begin(), slots_.end(), [](const Slot& s) { return !s.acked; });
          if (it != slots_.end()) resend(*it, KE_BAD);
        }
        break;
      }
      if (t == KR_LOST) {
        end_ = KC_RESET;
        break;
      }
      if (t == 'E') {
        end_ = k_.takeError(ans);
        break;
      }
      if (t != 'N') {
        k_.lastError = KE_UNEXPECTED;
        end_ = KC_UNEXPECTED;
        break;
      }
    }
    if (end_ != KC_OK || fileEnded_) break;
    // New packets while the window has room.
    while (!lastBuilt && int(slots_.size()) < window && end_ == KC_OK) {
      Slot s;
      s.seq = seq_;
      if (stop_) {
        static const uint8_t kD = 'D';
        k_.frameInto(s.bytes, 'Z', seq_, &kD, 1);
        s.isZ = true;
        lastBuilt = true;
      } else {
        int n = enc_.encode(src_, k_.peer, field.data(), room);
        if (n < 0) {
          k_.sendText('E', seq_, "File read error");
          end_ = KC_READ;
          break;
        }
        if (n == 0) {
          lastBuilt = true;
          if (!slots_.empty()) {
            zSaved = true;  // Z waits for the window to empty
            break;
          }
          k_.frameInto(s.bytes, 'Z', seq_, nullptr, 0);
          s.isZ = true;
        } else {
          k_.frameInto(s.bytes, 'D', seq_, field.data(), size_t(n));
        }
      }
      s.sentMs = s.firstSentMs = plat::nowMs();
      k_.queue(s.bytes);
      slots_.push_back(std::move(s));
      seq_ = (seq_ + 1) & 63;
      if (compressing_) m_.statusSet(SF_COMPRESSION, m_.lzw().inSourceSlot() ? 1 : 0);
    }
    pollBetween();
  }
  m_.flushOut();
}

void KermSender::sendFile(const std::string& path, const std::string& shortName, uint64_t size, int64_t mtime) {
  m_.statusSetFile(filesSent_ + 1, path.c_str(), shortName.c_str());
  m_.statusSetFileSize(uint32_t(std::min<uint64_t>(size, 0xFFFFFFFF)));
  m_.statusSet(SF_RETRIES, 0);
  m_.statusSet(SF_PACKET, 0);
  plain_.reset();
  fileBytes_ = 0;
  compressing_ = false;
  fileEnded_ = false;
  enc_.reset();
  enc_.setRepeat(true);
  src_.s = this;
  slots_.clear();

  std::string fname = k_.encodeText(shortName, k_.roomFor(true));
  if (!exchange('F', fname, 0)) return;
  if (k_.peer.attributes) {
    struct tm t {};
    time_t tt = time_t(mtime);
    localtime_r(&tt, &t);
    bool offer = k_.own.compress && size > 4000 && m_.lzw().allocTables();
    std::string a = kermBuildAttributes(size, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                                        t.tm_sec, offer);
    if (int(a.size()) <= k_.peer.maxl - 5 && a.size() <= k_.roomFor(true)) {
      if (!exchange('A', a, 1)) return;
    }
  }
  dataPhase();
  slots_.clear();
  progress(true);
}

void KermSender::sendB() {
  uint64_t firstMs = plat::nowMs();
  for (int attempt = 0; attempt < k_.own.attempts; ++attempt) {
    k_.send('B', seq_, nullptr, 0);
    int seq = -1;
    std::vector<uint8_t> ans;
    int t = k_.read(1, &seq, &ans, k_.answerWaitMs());
    if (t == 'E') {
      end_ = KC_ERROR_PACKET;
      return;
    }
    if (t == 'Y' && seq == seq_) {
      seq_ = (seq_ + 1) & 63;
      ++k_.packets;
      return;
    }
    if (t == KR_LOST) {
      end_ = KC_RESET;
      return;
    }
    if (t == 'Y' || t == 'N' || t == KR_BAD || t == KR_TIMEOUT) {
      if (m_.isAborted()) {
        end_ = KC_RESET;
        return;
      }
      int c = m_.pollCancel();
      if (c == 1 || c == 2) {
        end_ = KC_CANCELLED_TWICE;
        return;
      }
      if (t == KR_TIMEOUT && k_.freeRetry(firstMs, attempt)) --attempt;
      continue;
    }
    end_ = KC_UNEXPECTED;
    return;
  }
  end_ = KC_ATTEMPTS;
}

int KermSender::run() {
  k_.begin(true);
  m_.statusSetDirection(0);
  m_.statusSet(SF_FILES, files_);
  m_.statusSet(SF_TOTAL_BYTES, total_);
  bool ok = sendInit();
  if (ok) {
    std::string path;
    while (m_.nextSendFile(path)) {
      if (end_ == KC_SKIPPED) end_ = KC_CANCELLED;
      if (end_ > KC_DISCARDED) break;
      end_ = KC_OK;
      if (stop_ == 2) stop_ = 0;  // a skipped or refused file does not stop the batch
      uint64_t size = 0;
      std::string shortName;
      int64_t mtime = 0;
      if (xmgrOpenSendFile(m_, file_, path, &size, &shortName, &mtime) != 0) {
        xmgrLogResult(m_, true, xmgrShortName(path), path, TV_XFS_CANT_OPEN);
        end_ = KC_NO_OPEN;
        break;
      }
      sendFile(path, shortName, size, mtime);
      ++filesSent_;
      doneBefore_ += compressing_ ? plain_.count : fileBytes_;
      if (stop_ == 1 && end_ == KC_OK) end_ = KC_CANCELLED;
      if (stop_ == 4 && end_ <= KC_DISCARDED) end_ = 4;
      xmgrCloseFile(m_, file_, kermEndStatus(end_), shortName, path, true, -1, -1, -1, true);
      compressing_ = false;
      if (stop_ == 1 || stop_ == 4) break;
    }
    // Files never started are logged as not sent.
    while (m_.nextSendFile(path)) xmgrLogResult(m_, true, xmgrShortName(path), path, kermEndStatus(end_ ? end_ : KC_CANCELLED));
    if (end_ < KC_CANCELLED_TWICE) sendB();
  }
  if (end_ >= KC_CANCELLED_TWICE && end_ != KC_ERROR_PACKET && end_ != KC_RESET) {
    // The receiver is told that the transfer ends, not left waiting for the next packet.
    k_.sendText('E', seq_, "Transfer aborted");
  }
  progress(true);
  m_.lzw().freeTables();
  m_.statusFinish();
  return kermEndStatus(end_);
}

}  // namespace

int kermSend(TransferManager& m, bool start, uint32_t files, uint32_t totalBytes) {
  (void)start;
  if (!m.port()) {
    m.statusFinish();
    return TV_XFS_CANT_START;
  }
  KermSender s(m, files, totalBytes);
  return s.run();
}

}  // namespace xfer
