// CompuServe B transfer: the protocol core and its services over the transfer manager.
#include "bplus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bplus_packet.h"
#include "kermit_packet.h"
#include "platform/window.h"
#include "ztutil/conn.h"
#include "xfer_files.h"

namespace xfer {

namespace {

// Carries out one host-driven B transfer over the transfer manager. BCore::run() reads packets
// until one names a direction, settling the transport parameters on the way, then hands over to
// doDownload() or doUpload(). Incoming bytes go through one BReader, and outgoing payloads wait in
// unacked_ until the host acknowledges them, so resends need neither the caller nor the file.
// Sequence digits run modulo 10 and are counted apart for each direction. bplusTransfer() sets the
// port mode around the core and turns its result into a transfer status.
constexpr int kRetryLimit = 10;
// The loops give up once the error count passes kRetryLimit, so a silent line ends a wait after
// eleven of these, about 330 seconds.
constexpr uint32_t kReadWaitTenths = 300;  // the 30 seconds the core asks for

// Core results.
enum : int { BR_FAIL = 0, BR_OK = 1, BR_CANCEL = 2, BR_ABORT = 3 };

// One object serves one transfer: its counters, window and negotiated settings start from the
// initialisers below and are not reset for another run.
class BCore {
 public:
  explicit BCore(TransferManager& m) : m_(m) {}
  int run();
  std::string shownName, shownPath;
  bool download = true;

 private:
  // Holds the payload unframed, so a resend frames it again with the check and quoting then in
  // force.
  struct Slot {
    int seq;
    std::vector<uint8_t> data;
  };
  // Byte services.
  int readByte();
  void sendRaw(const std::vector<uint8_t>& bytes) {
    m_.putBytes(bytes.data(), bytes.size());
    m_.flushOut();
  }
  void sendAck(int seq) { sendRaw({B_DLE, uint8_t('0' + seq)}); }
  // Packet services.
  bool readPacket(std::vector<uint8_t>* out, bool ack);
  bool sendPacket(const std::vector<uint8_t>& data);
  bool waitAllAcked();
  bool takeAnswer(int* errors, bool sending);
  void handleAck(int digit);
  void resendAll();
  void failure(char letter, const std::string& text);
  bool transportParams(const std::vector<uint8_t>& host);
  int doDownload(const std::string& name);
  int doUpload(const std::string& name);
  void showMessage(const std::string& t) { m_.statusSetMessage(t.c_str()); }
  void closeFile(int status);
  bool cancelled();
  int endCancelled();

  TransferManager& m_;
  BReader reader_;
  BQuoteSet quote_ = BQuoteSet::defaults();
  // The one-byte checksum is used until transportParams() finds that the host asks for the CRC.
  bool crc_ = false;
  bool bplus_ = true;
  size_t packetSize_ = kBDefaultPacket;
  // How many sent packets may be unacknowledged; 1 means each one waits for the answer to the one
  // before.
  int window_ = 1;
  // The last accepted and last sent digits; starting from 0 makes 1 the first number in both
  // directions.
  int lastRecv_ = 0, lastSent_ = 0;
  std::vector<Slot> unacked_;
  // Once set, callers report BR_ABORT instead of saying that the remote is not responding.
  bool aborted_ = false;
  bool lineDead_ = false;
  int sinceSent_ = 0;
  XFile file_;
  RecvFile rf_;
  bool fileOpen_ = false;
  uint64_t bytes_ = 0, fileSize_ = 0;
  uint64_t startMs_ = 0, lastProgressMs_ = 0;
  void progress(bool force);
};

// An interrupt without an abort leaves aborted_ clear, which lets the caller tell a user's cancel
// from a lost line.
int BCore::readByte() {
  int b = m_.readByte(kReadWaitTenths);
  if (b == XR_INTERRUPT && m_.isAborted()) aborted_ = true;
  if (b == XR_LOST) aborted_ = lineDead_ = true;
  return b;
}

bool BCore::cancelled() {
  int c = m_.pollCancel();
  return c == 1 || c == 2;  // a skip of the one file is a cancel
}

// The user's cancel during a file: the host hears of it, the file is closed as cancelled.
int BCore::endCancelled() {
  showMessage("Transfer abort acknowledged");
  failure('A', "Transfer cancelled");
  closeFile(TV_XFS_USER_CANCEL);
  return BR_CANCEL;
}

void BCore::progress(bool force) {
  uint64_t now = plat::nowMs();
  if (!force && now - lastProgressMs_ < 1000) return;
  lastProgressMs_ = now;
  // At least one tenth, so the division below has no zero divisor. With 50000 bytes after 2500 ms,
  // tenths is 25 and the rate 20000 bytes a second; a 150000-byte file then has 5 seconds left.
  uint64_t tenths = std::max<uint64_t>(1, (now - startMs_) / 100);
  int64_t thr = int64_t(bytes_ * 10 / tenths);
  int64_t rem = fileSize_ && thr > 0 && fileSize_ > bytes_ ? int64_t((fileSize_ - bytes_) / uint64_t(thr)) : -1;
  m_.statusSetCounters(int64_t((now - startMs_) / 1000), rem, thr, int64_t(bytes_), int64_t(bytes_));
}

void BCore::handleAck(int digit) {
  // Everything up to the acknowledged packet is off the window.
  auto it = std::find_if(unacked_.begin(), unacked_.end(), [&](const Slot& s) { return s.seq == digit; });
  // With 3, 4 and 5 waiting, an ACK for 4 drops 3 and 4 and keeps 5. A digit that is not waiting
  // leaves the window as it is.
  if (it != unacked_.end()) unacked_.erase(unacked_.begin(), it + 1);
  sinceSent_ = 0;
}

void BCore::resendAll() {
  // The whole window goes out again, oldest first and under its old digits; the slots stay until
  // an ACK removes them.
  for (auto& s : unacked_) {
    std::vector<uint8_t> w;
    bFramePacket(w, s.seq, s.data.data(), s.data.size(), crc_, quote_);
    sendRaw(w);
  }
}

// Reads until a packet is ready (true) or reading gives up (false). Acknowledgements of the
// terminal's packets are taken on the way.
bool BCore::readPacket(std::vector<uint8_t>* out, bool ack) {
  // Set on each call because transportParams() may have changed both values since the last packet.
  reader_.setCrc(crc_);
  reader_.setMax(packetSize_);
  int errors = 0;
  for (;;) {
    if (errors > kRetryLimit) return false;
    int b = readByte();
    if (b == XR_INTERRUPT && !aborted_) return false;  // a cancel: the caller polls it
    if (aborted_) return false;
    if (b == XR_TIMEOUT) {
      ++errors;
      // With packets of our own outstanding, the question is what the host has received; otherwise
      // the NAK asks it to send its packet again.
      if (!unacked_.empty()) {
        sendRaw({B_ENQ, B_ENQ});
      } else {
        sendRaw({B_NAK});
      }
      continue;
    }
    if (b < 0) return false;
    switch (reader_.feed(uint8_t(b))) {
      case BReader::NONE: break;
      case BReader::ACK: handleAck(reader_.value); break;
      case BReader::WACK: break;
      // Naming the last accepted packet tells the host where to go on from.
      case BReader::ENQ: sendAck(lastRecv_); break;
      case BReader::NAK:
        ++errors;
        resendAll();
        break;
      case BReader::ETX_STRAY:
      case BReader::TOO_LONG:
      case BReader::BAD_CHECK:
        ++errors;
        m_.statusSet(SF_TOTAL_RETRIES, uint32_t(errors));
        sendRaw({B_NAK});
        break;
      case BReader::PACKET: {
        // A failure packet is taken whatever its digit, since it ends the transfer. Other packets
        // must be next in turn: after 9 comes 0.
        bool failurePacket = !reader_.data.empty() && reader_.data[0] == 'F';
        if (reader_.seq == (lastRecv_ + 1) % 10 || failurePacket) {
          lastRecv_ = reader_.seq;
          // The caller's old buffer ends up in the reader, which clears it when the next packet
          // begins.
          out->swap(reader_.data);
          ++sinceSent_;
          // run() passes false and acknowledges by itself, so that a download request can stay
          // unanswered until its file is open.
          if (ack) sendAck(lastRecv_);
          return true;
        }
        if (reader_.seq == lastRecv_) {
          sendAck(lastRecv_);  // a repeat: acknowledged again, not passed on
          break;
        }
        ++errors;
        // Neither the next packet nor a repeat, so one was missed: lastRecv_ stays and the host is
        // asked again.
        sendRaw({B_NAK});
        break;
      }
    }
  }
}

// Takes one answer while sent packets wait for their acknowledgement: an ACK slides the
// window, a NAK sends them again, and so does a time-out while SENDING (else it asks with
// ENQ ENQ); while SENDING, the host's failure packet ends the transfer. False when the line
// fails, the errors run out or the host failed.
bool BCore::takeAnswer(int* errors, bool sending) {
  int b = readByte();
  if (aborted_ || b == XR_INTERRUPT || b == XR_LOST) return false;
  if (b == XR_TIMEOUT) {
    // The count belongs to the caller's whole wait, so progress in between does not set it back.
    if (++*errors > kRetryLimit) return false;
    if (sending)
      resendAll();
    else
      sendRaw({B_ENQ, B_ENQ});
    return true;
  }
  if (b < 0) return false;
  switch (reader_.feed(uint8_t(b))) {
    case BReader::ACK: handleAck(reader_.value); break;
    case BReader::NAK:
      if (++*errors > kRetryLimit) return false;
      resendAll();
      break;
    case BReader::ENQ: sendAck(lastRecv_); break;
    case BReader::PACKET:
      // The host's failure packet while sending.
      if (sending && !reader_.data.empty() && reader_.data[0] == 'F') {
        std::string t(reader_.data.begin() + 1, reader_.data.end());
        showMessage(t.empty() ? "Empty error packet from remote" : t.substr(0, 78));
        return false;
      }
      // Dropped without an acknowledgement; lastRecv_ is not moved, so readPacket() still expects
      // that digit.
      break;
    default: break;
  }
  return true;
}

bool BCore::sendPacket(const std::vector<uint8_t>& data) {
  reader_.setCrc(crc_);
  int errors = 0;
  // Blocks only until there is room, not until this packet is acknowledged; callers that must know
  // it arrived follow up with waitAllAcked().
  while (int(unacked_.size()) >= std::max(window_, 1))
    if (!takeAnswer(&errors, true)) return false;
  // The digit goes from 9 back to 0. The negotiated window is at most 5, so no two waiting packets
  // share a digit.
  lastSent_ = (lastSent_ + 1) % 10;
  unacked_.push_back({lastSent_, data});
  std::vector<uint8_t> w;
  bFramePacket(w, lastSent_, data.data(), data.size(), crc_, quote_);
  sendRaw(w);
  return true;
}

bool BCore::waitAllAcked() {
  int errors = 0;
  while (!unacked_.empty())
    if (!takeAnswer(&errors, false)) return false;
  return true;
}

void BCore::failure(char letter, const std::string& text) {
  std::vector<uint8_t> d = {'F', uint8_t(letter)};
  d.insert(d.end(), text.begin(), text.end());
  // Earlier packets are settled first. The results are ignored because the caller is already
  // ending the transfer, and the failure packet is tried even when this wait fails.
  waitAllAcked();
  sendPacket(d);
  waitAllAcked();
}

bool BCore::transportParams(const std::vector<uint8_t>& host) {
  BQuoteSet mine = BQuoteSet::defaults();
  int level;
  // A short packet has no full quote set in bytes 7 to 14, so the defaults stand alone; otherwise
  // the host's set is added to them.
  if (host.size() < 18) {
    level = bMaskLevel(mine);
  } else {
    mine.addFromParams(host.data() + 7);
    level = 0;
  }
  std::vector<uint8_t> p(18, 0);
  p[0] = '+';
  p[1] = bplus_ ? 2 : 0;
  p[2] = 2;
  // Sizes travel in units of 128 bytes: 512 is announced as 4.
  p[3] = uint8_t(packetSize_ / 128);
  p[4] = 1;
  p[5] = bLevelCode(level);
  p[6] = 0;  // download resume is not offered
  mine.toParams(p.data() + 7);
  p[15] = 2;
  p[16] = 0;
  p[17] = 1;
  // Everything is quoted while the parameters are exchanged.
  BQuoteSet saved = quote_;
  quote_.all = true;
  bool ok = sendPacket(p) && waitAllAcked();
  quote_ = saved;
  if (!ok) return false;
  // Fields the host left out read as 0, which below means checksum, a block of 4 units and a
  // window of 1.
  auto at = [&](size_t i) -> int { return i < host.size() ? host[i] : 0; };
  // The new settings apply only after the answer was acknowledged. Changed earlier, they would
  // frame that packet, or its resend, with a check the host does not use yet.
  crc_ = at(4) != 0;
  int hostBlock = at(3) ? at(3) : 4;
  // The smaller block wins, plus one byte for the type letter: host 8 against our 512 bytes gives
  // 4 units, or 513. A second exchange divides 513 back to 4.
  packetSize_ = size_t(std::min<int>(hostBlock, int(packetSize_ / 128))) * 128 + 1;
  // A host window of 5 against our 2 gives 2; a 0 from either side gives 1.
  window_ = std::clamp(std::min(at(2), int(p[1])), 1, 5);
  quote_ = mine;
  // Until now quotes() ignored the high half of the set unless everything was quoted.
  quote_.eightBit = true;
  return true;
}

void BCore::closeFile(int status) {
  // Makes a second call do nothing, so each way out may close without checking first.
  if (!fileOpen_) return;
  fileOpen_ = false;
  if (download) {
    // The length is what was there before an append and what came: never only what came.
    const int64_t size = status == 0 ? int64_t(rf_.existingSize + bytes_) : -1;
    xmgrCloseFile(m_, rf_.file, status, rf_.senderName, rf_.path, m_.keepPartial(), size, -1, -1);
  } else {
    file_.close();
  }
}

int BCore::doDownload(const std::string& name) {
  rf_.senderName = kermPlainName(reinterpret_cast<const uint8_t*>(name.data()), name.size());
  if (rf_.senderName.empty()) rf_.senderName = "bplus.dat";
  shownName = rf_.senderName;
  if (xmgrOpenReceiveFile(m_, rf_, 0) != 0) {
    showMessage("Cannot create file " + name);
    failure('C', "Cannot create file ");
    return BR_FAIL;
  }
  fileOpen_ = true;
  shownPath = rf_.path;
  m_.statusSetFile(1, rf_.path.c_str(), rf_.senderName.c_str());
  // Acknowledged only now that the file is open, so the host does not start on data that has
  // nowhere to go.
  sendAck(lastRecv_);  // the "T" packet
  m_.statusSetDirection(0);
  m_.statusSetCheck(crc_ ? 1 : 0);
  for (;;) {
    if (cancelled()) return endCancelled();
    std::vector<uint8_t> p;
    if (!readPacket(&p, true)) {
      // An interrupted read with a cancel pending is no failure: the top of the loop polls the
      // cancel and ends properly.
      if (!aborted_ && m_.req() && (m_.req()->state == XFER_REQ_CANCEL1 || m_.req()->state == XFER_REQ_CANCEL2)) continue;
      if (!aborted_) showMessage("Remote is not responding");
      closeFile(aborted_ ? TV_XFS_LOST_CARRIER : TV_XFS_GENERAL);
      return aborted_ ? BR_ABORT : BR_FAIL;
    }
    if (p.empty()) continue;
    if (p[0] == 'N') {
      // readPacket() has already acknowledged this data, so a write error can no longer be
      // answered with a NAK and goes out as a failure packet.
      if (!rf_.file.write(p.data() + 1, p.size() - 1)) {
        showMessage("Disk write error");
        failure('I', "Disk write error");
        closeFile(TV_XFS_DISK_ERROR);
        return BR_FAIL;
      }
      bytes_ += p.size() - 1;
      progress(false);
    } else if (p[0] == 'T' && p.size() >= 2 && p[1] == 'C') {
      progress(true);
      closeFile(TV_XFS_OK);
      return BR_OK;
    } else if (p[0] == 'T' && p.size() >= 2 && p[1] == 'I') {
      // File information: the number after the first text is the size.
      size_t i = 2;
      while (i < p.size() && !(p[i] >= '0' && p[i] <= '9')) ++i;
      while (i < p.size() && p[i] >= '0' && p[i] <= '9') ++i;  // the first number (the type)
      while (i < p.size() && !(p[i] >= '0' && p[i] <= '9')) ++i;
      uint64_t size = 0;
      // For "TI0 1234" the 0 is passed over and 1234 is the size. Stopping at 2^40 keeps the value
      // far from overflow, and without a second number the totals stay unset.
      for (; i < p.size() && p[i] >= '0' && p[i] <= '9' && size < (1ull << 40); ++i) size = size * 10 + (p[i] - '0');
      if (size) {
        fileSize_ = size;
        m_.statusSetFileSize(uint32_t(std::min<uint64_t>(size, 0xFFFFFFFF)));
        m_.statusSet(SF_TOTAL_BYTES, uint32_t(std::min<uint64_t>(size, 0xFFFFFFFF)));
      }
    } else if (p[0] == 'T' && p.size() >= 2 && p[1] == 'f') {
      // The host starts the file again: back to where it began, so an append keeps what was there.
      if (!rf_.file.seek(rf_.existingSize) || !rf_.file.truncate(rf_.existingSize)) {
        showMessage("Cannot create file " + name);
        failure('C', "Cannot create file");
        closeFile(TV_XFS_CANT_OPEN);
        return BR_FAIL;
      }
      // closeFile() adds this to existingSize, so bytes from the dropped attempt must not count.
      bytes_ = 0;
    } else if (p[0] == 'F') {
      // Passes over the 'F' and the code letter; the minimum covers a packet of the 'F' alone.
      std::string t(p.begin() + std::min<size_t>(2, p.size()), p.end());
      showMessage("B protocol Failure: " + t.substr(0, 58));
      closeFile(TV_XFS_REMOTE_CANCEL);
      return BR_FAIL;
    } else {
      failure('N', "Unexpected packet type");
      closeFile(TV_XFS_GENERAL);
      return BR_FAIL;
    }
  }
}

int BCore::doUpload(const std::string& name) {
  // The host names a file of the session's upload folder; a full path outside that folder, or
  // one that climbs out of it, is refused.
  XferRequest* r = m_.req();
  std::string folder = r ? r->folder : std::string();
  if (folder.empty()) folder = "./";
  std::string path;
  std::string plain = name;
  std::replace(plain.begin(), plain.end(), '\\', '/');
  // A leading slash or a drive letter such as "C:" makes the name absolute.
  bool absolute = !plain.empty() && (plain[0] == '/' || (plain.size() > 1 && plain[1] == ':'));
  // Joined as they stand, so the folder has to end in a slash.
  path = absolute ? plain : folder + plain;
  char realFolder[PATH_MAX], realFile[PATH_MAX];
  bool inside = false;
  // realpath() resolves links and ".." before the comparison, and fails for a missing file, which
  // is therefore refused too.
  if (realpath(folder.c_str(), realFolder) && realpath(path.c_str(), realFile)) {
    // The added slash keeps /home/up2/a from passing as part of /home/up.
    std::string base = std::string(realFolder) + "/";
    inside = std::strncmp(realFile, base.c_str(), base.size()) == 0;
  }
  shownName = xmgrShortName(path);
  shownPath = path;
  uint64_t size = 0;
  std::string shortName;
  int64_t mtime = 0;
  if (!inside || xmgrOpenSendFile(m_, file_, path, &size, &shortName, &mtime) != 0) {
    showMessage("Cannot access file " + name);
    failure('M', "Cannot access file ");
    m_.statusSet(SF_STATUS, inside ? TV_XFS_CANT_OPEN : TV_XFS_REFUSED);
    return BR_FAIL;
  }
  fileOpen_ = true;
  fileSize_ = size;
  m_.statusSetFile(1, path.c_str(), shortName.c_str());
  m_.statusSetFileSize(uint32_t(std::min<uint64_t>(size, 0xFFFFFFFF)));
  m_.statusSetDirection(1);
  m_.statusSetCheck(crc_ ? 1 : 0);
  std::vector<uint8_t> buf(packetSize_);
  for (;;) {
    if (cancelled()) return endCancelled();
    buf[0] = 'N';
    // Byte 0 holds the type letter, so a packet size of 513 carries 512 bytes of the file.
    long n = file_.read(buf.data() + 1, packetSize_ - 1);
    if (n < 0) {
      showMessage("Cannot access file " + name);
      failure('M', "Cannot access file ");
      closeFile(TV_XFS_DISK_ERROR);
      return BR_FAIL;
    }
    if (n == 0) break;
    // Only what was read is sent, and the window keeps its own copy, so buf can be filled again at
    // once.
    if (!sendPacket(std::vector<uint8_t>(buf.begin(), buf.begin() + 1 + n))) {
      closeFile(TV_XFS_GENERAL);
      if (!aborted_) showMessage("Remote is not responding");
      return aborted_ ? BR_ABORT : BR_FAIL;
    }
    bytes_ += uint64_t(n);
    progress(false);
  }
  // Packets still waiting keep their data in unacked_, so the file is not needed for resends while
  // "TC" is settled.
  closeFile(TV_XFS_OK);
  if (!sendPacket({'T', 'C'}) || !waitAllAcked()) {
    if (!aborted_) showMessage("Remote is not responding");
    return aborted_ ? BR_ABORT : BR_FAIL;
  }
  progress(true);
  return BR_OK;
}

int BCore::run() {
  startMs_ = plat::nowMs();
  uint32_t w = m_.protoParams();
  // For 0x4100, bits 8 to 11 hold 1, which turns B+ off, and bits 12 to 15 hold 4 units, or 512
  // bytes. Zero units select the default size.
  bplus_ = ((w >> 8) & 0xF) != 1;
  uint32_t units = (w >> 12) & 0xF;
  packetSize_ = units ? units * 128 : kBDefaultPacket;
  if (units) packetSize_ = std::min(packetSize_, kBMaxPacket);
  for (;;) {
    std::vector<uint8_t> p;
    if (!readPacket(&p, false)) {
      if (aborted_) return BR_ABORT;
      if (cancelled()) return BR_CANCEL;
      showMessage("Remote is not responding");
      return BR_FAIL;
    }
    if (p.empty()) continue;
    if (p[0] == '+') {
      sendAck(lastRecv_);
      if (!transportParams(p)) return aborted_ ? BR_ABORT : BR_FAIL;
      continue;
    }
    if (p[0] == 'T' && p.size() >= 3) {
      char dir = char(p[1]), type = char(p[2]);
      // At most 63 bytes of name are taken; a three-byte packet gives an empty one.
      std::string name(p.begin() + 3, p.begin() + long(std::min<size_t>(p.size(), 3 + 63)));
      if (dir != 'D' && dir != 'U') {
        sendAck(lastRecv_);
        failure('N', "Not implemented");
        showMessage("Invalid transfer direction");
        return BR_FAIL;
      }
      if (type != 'A' && type != 'B') {
        sendAck(lastRecv_);
        failure('N', "Not implemented");
        showMessage("Invalid transfer type");
        return BR_FAIL;
      }
      download = dir == 'D';
      if (!download) {
        // An upload is acknowledged before its file is checked; a refusal follows as a failure
        // packet.
        sendAck(lastRecv_);
        return doUpload(name);
      }
      return doDownload(name);
    }
    sendAck(lastRecv_);
    failure('N', "Unexpected packet type");
    return BR_FAIL;
  }
}

}  // namespace

int bplusTransfer(TransferManager& m) {
  // However the transfer ends, the link no longer has a B transfer under way.
  auto endOfB = [&m] {
    if (ztutil::LinkObject* link = ztutil::portLink(m.port())) ztutil::linkSetStatusBit(link, ztutil::LINK_B_TRANSFER, false);
  };
  int prev = 0;
  if (!m.setPortMode(false, &prev)) {
    m.statusFinish();
    endOfB();
    return TV_XFS_CANT_START;
  }
  BCore core(m);
  int r = core.run();
  int status = r == BR_OK ? TV_XFS_OK : r == BR_CANCEL ? TV_XFS_USER_CANCEL : r == BR_ABORT ? TV_XFS_LOST_CARRIER : TV_XFS_GENERAL;
  // Uploads are logged here, and only if the host got as far as naming a file; a download hands
  // its names and status to xmgrCloseFile().
  if (!core.shownName.empty() && !core.download) xmgrLogResult(m, true, core.shownName, core.shownPath, status);
  m.statusFinish();
  endOfB();
  m.restorePortMode(prev);
  return status;
}

}  // namespace xfer
