// ZezuvOraveviv send and receive over the transfer manager.
#include "zezuv.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "kermit_packet.h"
#include "platform/window.h"
#include "xfer_files.h"
#include "xfer_lzw.h"
#include "zezuv_packet.h"

namespace xfer {

namespace {

constexpr const char* kProduct = "Telvane MAX";
constexpr int kVersion = 100;
// The sender keeps at most this many entries at once; with the list full, it waits for the
// receiver to confirm the oldest before announcing another file.
constexpr size_t kMaxEntries = 33;
// The years an offered file time may carry; a time outside them is not used. The window runs to
// the year after this one: a fixed last year would drop the time of every file made since.
constexpr int kFirstYear = 1980;
int lastYear() {
  time_t now = time(nullptr);
  struct tm t {};
  localtime_r(&now, &t);
  return t.tm_year + 1900 + 1;
}

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
// The result is cut to 511 characters, so text of unknown length such as a file name can be
// shortened here but cannot overrun the buffer.
std::string fmt(const char* f, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, f);
  vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

struct ZParams {
  uint32_t blockSize = 2048;
  bool compress = false;
  bool crc = true;
};

// The low 16 bits of the first word are the block size: 0 means 2048, other values are clamped to
// at least 128. A null pointer acts like a word of 0. For example, 0x10040 asks for 64 and gets
// 128 with the sum, while 0x30040 gets 128 with the CRC, since bit 0x20000 overrides bit 0x10000.
ZParams zezuvParams(TransferManager& m) {
  ZParams z;
  const uint32_t* p = m.zezuvParams();
  uint32_t w = p ? p[0] : 0;
  uint32_t bs = w & 0xFFFF;
  z.blockSize = bs == 0 ? 2048 : std::clamp<uint32_t>(bs, 128, kZezuvMaxBlock);
  z.compress = m.getCompression() != 0;
  // CRC unless the settings ask for the sum.
  z.crc = !(w & 0x10000) || (w & 0x20000);
  return z;
}

// The fields are local time, and tm_isdst = -1 leaves daylight saving to mktime. mktime also
// normalises a day the month does not have, so 31 February comes out as a date in early March. The
// result is -1 when the time cannot be represented.
int64_t localEpoch(int y, int mo, int d, int h, int mi, int s) {
  struct tm t {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  t.tm_isdst = -1;
  time_t v = mktime(&t);
  return v == time_t(-1) ? -1 : int64_t(v);
}

}  // namespace

// Turns the receiver's internal end reason into the status reported to the caller. Several reasons
// share one status: 0 and 6 both give 0. The upper bound must change together with the length of
// the table, which is indexed directly.
int zezuvIndexStatus(int index) {
  static const int kMap[] = {0, 4, 6, 5, 4, 7, 0, 1, 2, 5, 4, 3, 8, 9, 10, 11, 16, 17, 21, 22, 23};
  if (index < 0 || index > 20) return TV_XFS_GENERAL;
  return kMap[index];
}

// ============================================================================================
// Send
// ============================================================================================

namespace {

// Streams a batch under the receiver's control. File bytes pass from nextByte() through emit()
// into out_, where closeBlock() ends each full block; nextFileStep() puts control packets between
// files. Blocks and packets share one sequence counter, so their order in out_ must stay the order
// in which they are numbered. Incoming packets reach execute() through pollIncoming(), and a
// resend request goes on to restart(), which moves the same state back to an earlier file and
// offset. An instance serves one batch.
class ZSender {
 public:
  ZSender(TransferManager& m, uint32_t files, uint32_t total) : m_(m), files_(files), total_(total) {}
  int run();

 private:
  // An entry outlives the sending of its file, because the receiver can still ask for an earlier
  // file until it has confirmed it.
  struct Entry {
    uint32_t number = 0;
    bool finished = false, compressed = false, packed = false;
    int status = 0;
    uint64_t size = 0;
    std::string name, path;
    int64_t mtime = 0;
    bool logged = false;
  };
  // Where nextByte() takes its data. With SRC_LZW the compressor pulls plain bytes itself through
  // the plainByte() callback.
  enum Src { SRC_EMPTY, SRC_FILE, SRC_LZW };

  void emit(uint8_t b);
  void closeBlock();
  void sendPacket(ZezuvPacket& p, bool crc);
  void pollIncoming(bool wait, uint32_t tenths);
  void execute(const std::string& text, int seqChar);
  void restart(uint32_t n, uint64_t offset, int seqChar);
  void nextFileStep();
  void finalWait();
  void finishUpTo(int64_t n);
  int plainByte();
  int nextByte();
  bool openEntry(Entry& e);
  void closeCurrent();
  void logEntry(Entry& e);
  void progress(bool force);
  Entry* current() { return cur_ >= 0 && size_t(cur_) < entries_.size() ? &entries_[size_t(cur_)] : nullptr; }
  // The first code is kept, so a later failure during shutdown does not hide the reason the
  // transfer ended.
  void end(int code) {
    if (!ended_) {
      ended_ = true;
      result_ = code;
    }
  }

  TransferManager& m_;
  uint32_t files_, total_;
  ZParams par_;
  // Starts from the settings, may be lowered by the receiver's "B" before the first announcement,
  // and drops to 128 after a resend request.
  uint32_t blockSize_ = 2048;
  uint32_t timeout_ = 600;  // tenths
  bool crc_ = true;
  // One below the first number modulo 256, as the counter is advanced before use.
  int seq_ = 255;
  // cur_ and openIndex_ are positions in this list, not file numbers, so both must be shifted when
  // an entry is removed from the front.
  std::deque<Entry> entries_;
  int cur_ = -1;
  uint32_t nextNumber_ = 1;
  XFile file_;
  int openIndex_ = -1;
  Src src_ = SRC_EMPTY;
  bool srcEnded_ = true;
  XByteSource plain_{65536};
  uint64_t offset_ = 0;  // plain bytes of the current file handed to the blocks
  uint32_t blockBytes_ = 0;
  uint16_t sum_ = 0, crcv_ = 0;
  // Framed bytes not yet handed to the line. Code that adds to it relies on a later putBytes() and
  // clear().
  std::vector<uint8_t> out_;
  ZezuvPrintableReader reader_;
  int lastSeqIn_ = -1;
  uint64_t lastValidMs_ = 0;
  bool acceptsC_ = false, repeatAsked_ = false, remoteCancel_ = false, userCancel_ = false;
  bool firstStep_ = true, started_ = false, restarted_ = false;
  // Starts at a value no real file number reaches, so the first resend request is not taken for a
  // repeat.
  uint32_t restartFile_ = UINT32_MAX;
  uint64_t restartOffset_ = 0;
  int restartCount_ = 0;
  // The last control packet exactly as framed, kept so that finalWait() can repeat it with its
  // original sequence number.
  std::vector<uint8_t> lastPacket_;
  bool ended_ = false;
  int result_ = 0;
  uint64_t startMs_ = 0, lastProgressMs_ = 0;
  uint64_t doneBefore_ = 0;
  uint32_t filesSent_ = 0;
  uint32_t retries_ = 0;
};

int ZSender::plainByte() { return plain_.next(file_); }

// Negative values end the data; run() treats -2 as a read failure and the others as a normal end.
int ZSender::nextByte() {
  switch (src_) {
    case SRC_EMPTY: return -1;
    case SRC_LZW: return m_.lzw().read();
    default: return plainByte();
  }
}

// Both check values are kept over the unescaped byte, and the block length counts unescaped bytes
// too, so escaping changes the line traffic but not where a block ends.
void ZSender::emit(uint8_t b) {
  zezuvPutEscaped(out_, b);
  sum_ = uint16_t(sum_ + b);
  crcv_ = zezuvCrcByte(crcv_, b);
  if (++blockBytes_ == blockSize_) closeBlock();
}

// The trailer is the sequence number and then the check, low byte first: 0x1234 goes out as 0x34,
// 0x12. The number is added to the check before the value is taken, so a damaged number is caught
// as well. The trailer bypasses emit(), as it must not count towards the block length.
void ZSender::closeBlock() {
  seq_ = zezuvNextSeq(seq_, false);
  uint8_t num = uint8_t(seq_);
  sum_ = uint16_t(sum_ + num);
  crcv_ = zezuvCrcByte(crcv_, num);
  uint16_t c = crc_ ? crcv_ : sum_;
  zezuvPutEscaped(out_, num);
  zezuvPutEscaped(out_, uint8_t(c & 0xFF));
  zezuvPutEscaped(out_, uint8_t(c >> 8));
  sum_ = crcv_ = 0;
  blockBytes_ = 0;
}

// The packet takes the next number of the block sequence, which lets the receiver notice a block
// lost just before it. It is only queued in out_ here; the caller has to write it out.
void ZSender::sendPacket(ZezuvPacket& p, bool crc) {
  seq_ = zezuvNextSeq(seq_, false);
  lastPacket_.clear();
  zezuvFramePacket(lastPacket_, p.type(), seq_, p.text(), false, crc, false);
  out_.insert(out_.end(), lastPacket_.begin(), lastPacket_.end());
}

// Rate and remaining time stay -1, unknown, for the first two seconds. After that, 50000 bytes in
// 100 tenths give 5000 bytes a second; with 50000 bytes left that is 10 seconds, plus one second
// for each file not yet sent. The check of total_ against done keeps the unsigned subtraction from
// wrapping when files turn out larger than announced.
void ZSender::progress(bool force) {
  uint64_t now = plat::nowMs();
  if (!force && now - lastProgressMs_ < 1000) return;
  lastProgressMs_ = now;
  uint64_t tenths = std::max<uint64_t>(1, (now - startMs_) / 100);
  uint64_t done = doneBefore_ + offset_;
  int64_t thr = -1, rem = -1;
  if (tenths > 20) {
    thr = int64_t(done * 10 / tenths);
    if (thr > 0 && total_ >= done) rem = int64_t((total_ - done) / uint64_t(thr)) + int64_t(files_ - std::min(files_, filesSent_));
  }
  m_.statusSetCounters(int64_t((now - startMs_) / 1000), rem, thr, int64_t(offset_), int64_t(done));
}

// Strictly below n: a report about file 3 confirms files 1 and 2 but leaves 3 open. A missing or
// negative number confirms nothing.
void ZSender::finishUpTo(int64_t n) {
  for (auto& e : entries_)
    if (int64_t(e.number) < n) e.finished = true;
}

// An entry's own failure comes first, then the receiver's confirmation. A file that was sent but
// never confirmed is logged as failed. The flag makes a second call harmless.
void ZSender::logEntry(Entry& e) {
  if (e.logged) return;
  e.logged = true;
  int st = e.status ? e.status : (e.finished ? 0 : TV_XFS_ERROR_LIMIT);
  xmgrLogResult(m_, true, e.name, e.path, st);
}

// The argument must be an element of entries_, since its position is found by address. A file
// already open under the same path is reused with its read position unchanged, so callers seek
// afterwards.
bool ZSender::openEntry(Entry& e) {
  if (openIndex_ >= 0 && entries_[size_t(openIndex_)].path == e.path && file_.isOpen()) return true;
  closeCurrent();
  uint64_t size = 0;
  std::string shortName;
  int64_t mtime = 0;
  if (xmgrOpenSendFile(m_, file_, e.path, &size, &shortName, &mtime) != 0) return false;
  e.size = size;
  e.mtime = mtime;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (&entries_[i] == &e) openIndex_ = int(i);
  return true;
}

// A failed close is recorded on the entry that owns the handle, which is why openIndex_ is reset
// last.
void ZSender::closeCurrent() {
  if (file_.isOpen() && !file_.close() && openIndex_ >= 0) entries_[size_t(openIndex_)].status = TV_XFS_DISK_ERROR;
  openIndex_ = -1;
}

// Commands take effect from left to right. An end, or a restart that fails, drops the rest of the
// packet.
void ZSender::execute(const std::string& text, int seqChar) {
  for (const ZezuvCommand& c : zezuvParseCommands(text)) {
    switch (c.letter) {
      // The receiver does not want file n. If it is being sent, emptying the source makes run()
      // move to the next file; otherwise marking it finished is enough.
      case 'A': {
        int64_t n = c.num(0);
        Entry* e = current();
        if (e && int64_t(e->number) == n) {
          e->finished = true;
          src_ = SRC_EMPTY;
          srcEnded_ = true;
        } else {
          for (auto& x : entries_)
            if (int64_t(x.number) == n) x.finished = true;
        }
        break;
      }
      case 'B':
        // The receiver can lower the block size but not raise it, and only until the first step
        // announces the size in force.
        if (firstStep_ && c.num(0) >= 0) blockSize_ = std::min<uint32_t>(blockSize_, uint32_t(std::max<int64_t>(c.num(0), 128)));
        break;
      case 'C':
        if (c.args.empty()) acceptsC_ = true;
        break;
      case 'D':
        // The command counts in seconds, timeout_ in tenths. It can only shorten the interval, and
        // not below ten seconds: "D30" gives 300, "D5" gives 100.
        if (c.num(0) >= 0) timeout_ = std::min<uint32_t>(timeout_, uint32_t(std::max<int64_t>(c.num(0), 10)) * 10);
        break;
      case 'T':
        if (c.num(0) == 1 || c.num(0) == 2) crc_ = c.num(0) == 2;
        break;
      // The receiver has closed the batch. This reply also follows a cancel, so the earlier flags
      // decide the result, the local cancel before the remote one.
      case 'E':
        finishUpTo(c.num(0));
        m_.statusSet(SF_LAST_EVENT, 3);
        end(userCancel_ ? TV_XFS_USER_CANCEL : remoteCancel_ ? TV_XFS_REMOTE_CANCEL : TV_XFS_OK);
        return;
      // The first request starts the transfer and is not counted as a retry. Asking for file n
      // also confirms the files before it.
      case 'R': {
        int64_t n = c.num(0), off = c.num(1);
        m_.statusSet(SF_LAST_EVENT, started_ ? 1 : 0);
        if (started_) m_.statusSet(SF_TOTAL_RETRIES, ++retries_);
        started_ = true;
        if (n < 0) n = 0;
        finishUpTo(n);
        restart(uint32_t(n), uint64_t(std::max<int64_t>(off, 0)), seqChar);
        if (ended_) return;
        break;
      }
      // The stream is not cut here: emptying the source leads run() to nextFileStep(), which
      // answers with an "X" of its own and waits for the receiver's "E".
      case 'X':
        finishUpTo(c.num(0));
        m_.statusSet(SF_LAST_EVENT, 7);
        remoteCancel_ = true;
        src_ = SRC_EMPTY;
        srcEnded_ = true;
        break;
      case 'f': finishUpTo(c.num(0)); break;
      case 't': repeatAsked_ = true; break;
      default: break;  // "V" and anything unknown
    }
  }
}

// Answers a resend request and sets the sender back to file n at the given plain offset; n = 0
// means the start of the batch. Failures on a known file are stored in its status with the source
// left empty, so the next step reports the file with "A" instead of ending the batch.
void ZSender::restart(uint32_t n, uint64_t offset, int seqChar) {
  restarted_ = true;
  // The answer carries sequence 0; the blocks after it count from 1.
  seq_ = 255;
  ZezuvPacket ans('R');
  ans.setLimit(252);
  // Echoes the sequence character of the request, so the receiver can tell which of its requests
  // is being answered. Number 5 travels as character 37 and is reduced by 32 again at the other
  // end.
  ans.add(fmt("R%c", char(seqChar)));
  ans.add(fmt("T%d", crc_ ? 2 : 1));
  // After trouble the blocks shrink to 128 bytes for the rest of the transfer, so one damaged
  // block costs less to repeat. The file number and offset are echoed because the receiver checks
  // them before it accepts data.
  if (n > 0) {
    blockSize_ = 128;
    ans.add("B128");
    ans.add(fmt("f%u", n));
    ans.add(fmt("o%llu", static_cast<unsigned long long>(offset)));
  }
  // This packet carries a CRC whatever mode is in force, because the receiver reads "R" packets
  // that way.
  sendPacket(ans, true);
  // The block that was being filled is abandoned; its bytes will be read again from the requested
  // offset.
  sum_ = crcv_ = 0;
  blockBytes_ = 0;
  if (n == 0) {
    // The receiver starts over: the batch is announced again from its first entry.
    closeCurrent();
    cur_ = -1;
    firstStep_ = true;
    src_ = SRC_EMPTY;
    srcEnded_ = true;
    return;
  }
  // The search starts at the current file, as later ones have not been announced. cur_ is limited
  // first because it stands one past the end once the batch is exhausted. A number not found has
  // no entry to resume, which ends the transfer.
  int idx = -1;
  for (int i = std::min<int>(cur_, int(entries_.size()) - 1); i >= 0; --i)
    if (entries_[size_t(i)].number == n) {
      idx = i;
      break;
    }
  if (idx < 0) {
    m_.statusSet(SF_LAST_EVENT, 12);
    end(TV_XFS_BAD_FORMAT);
    return;
  }
  // Counts requests for one and the same spot. The first sets the count to 0 and 24 repeats are
  // answered; the next one ends the transfer. A request for any other file or offset starts the
  // count again.
  if (n == restartFile_ && offset == restartOffset_) {
    if (++restartCount_ > 24) {
      entries_[size_t(idx)].status = TV_XFS_ERROR_LIMIT;
      m_.statusSet(SF_LAST_EVENT, 13);
      end(TV_XFS_ERROR_LIMIT);
      return;
    }
  } else {
    restartFile_ = n;
    restartOffset_ = offset;
    restartCount_ = 0;
  }
  // After a cancel this file and those behind it must not be sent again, so they get the cancel
  // status and the check below leaves the source empty.
  if (userCancel_ || remoteCancel_)
    for (size_t i = size_t(idx); i < entries_.size(); ++i)
      if (!entries_[i].status) entries_[i].status = userCancel_ ? TV_XFS_USER_CANCEL : TV_XFS_REMOTE_CANCEL;
  cur_ = idx;
  Entry& e = entries_[size_t(idx)];
  src_ = SRC_EMPTY;
  srcEnded_ = true;
  if (e.status) return;
  if (!openEntry(e)) {
    e.status = TV_XFS_CANT_OPEN;
    return;
  }
  if (!file_.seek(offset)) {
    e.status = TV_XFS_DISK_ERROR;
    return;
  }
  // The byte source has to agree with the seek above, since its count supplies the progress offset
  // when the data are compressed.
  plain_.reset(offset);
  offset_ = offset;
  src_ = SRC_FILE;
  // The file was announced as compressed and is not announced again, so it has to continue that
  // way. The coder starts afresh at the offset, matching the fresh expander the receiver sets up
  // in resend().
  if (e.compressed) {
    if (m_.lzw().beginCompress([this] { return plainByte(); }, &plain_.count, m_.lineSpeed()))
      src_ = SRC_LZW;
    else
      e.status = TV_XFS_NO_MEMORY;
  }
  // With data to send this stays false, so run() continues in the middle of the file without a new
  // announcement.
  srcEnded_ = e.status != 0;
  m_.statusSetFile(e.number, e.path.c_str(), e.name.c_str());
}

// Without waiting, takes whatever bytes have arrived; with waiting, returns after one new packet
// or when the time is up. An interrupt or a lost line returns at once so that the caller can look
// at the cancel and abort state.
void ZSender::pollIncoming(bool wait, uint32_t tenths) {
  uint64_t end = plat::nowMs() + uint64_t(tenths) * 100;
  for (;;) {
    int b = wait ? m_.readByte(uint32_t(std::max<uint64_t>(1, (end > plat::nowMs() ? end - plat::nowMs() : 0) / 100)))
                 : m_.getByteNow();
    if (b < 0) {
      if (b == XR_INTERRUPT || b == XR_LOST || !wait) return;
      if (plat::nowMs() >= end) return;
      continue;
    }
    if (reader_.feed(uint8_t(b)) != ZezuvPrintableReader::PACKET) continue;
    // Updated before the duplicate check, so even a repeated copy shows that the receiver is
    // alive.
    lastValidMs_ = plat::nowMs();
    // The receiver sends most packets five times under one number. Running each copy would restart
    // the stream again and again.
    if (reader_.seq == lastSeqIn_) continue;  // another copy of the last packet
    lastSeqIn_ = reader_.seq;
    if (reader_.type == 'c') execute(reader_.text, reader_.seq + 32);
    if (ended_ || wait) return;
  }
}

// Waits up to a minute for the receiver's closing "E" after the end or a cancel was announced.
// Returning with ended_ still false means a resend request came in, and run() goes back to
// streaming.
void ZSender::finalWait() {
  uint64_t until = plat::nowMs() + 60000;
  m_.putBytes(out_.data(), out_.size());
  out_.clear();
  m_.flushOut();
  m_.statusSet(SF_STATUS, 2);
  // Cleared before polling, so that only a restart received during this wait counts.
  restarted_ = false;
  while (!ended_ && plat::nowMs() < until) {
    repeatAsked_ = false;
    pollIncoming(true, 10);
    // A resend request after the end was announced: back to streaming from its offset.
    if (restarted_) return;
    if (!out_.empty()) {  // a restart answer
      m_.putBytes(out_.data(), out_.size());
      out_.clear();
      m_.flushOut();
    }
    if (repeatAsked_) {
      m_.putBytes(lastPacket_.data(), lastPacket_.size());
      m_.flushOut();
    }
    if (m_.isAborted() || m_.lineLost()) end(TV_XFS_LOST_CARRIER);
    int c = m_.pollCancel();
    // The test comes before the flag is set, so one cancel request marks the transfer and a second
    // one is needed to leave without the receiver's reply.
    if (c && userCancel_) end(TV_XFS_USER_CANCEL);
    if (c) userCancel_ = true;
  }
  if (!ended_) {
    m_.statusSet(SF_LAST_EVENT, 9);
    end(TV_XFS_NO_RESPONSE);
  }
}

// Closes the current file and announces the next, mostly within one packet. The order of the parts
// matters, as the receiver acts on them in turn: rest of the last block, then "A" for a failed
// file, then the batch data, then the new file.
void ZSender::nextFileStep() {
  ZezuvPacket p('C');
  p.setLimit(252);
  Entry* e = current();
  // A last block that is not full has no trailer; "P" carries its length and check instead. A
  // plain file of 5000 bytes in 2048-byte blocks leaves 904, sent as "P904" with the check. A file
  // that fills its last block exactly needs no "P".
  if (blockBytes_ > 0) {
    p.add(fmt("P%u,%u", blockBytes_, unsigned(crc_ ? crcv_ : sum_)));
    sum_ = crcv_ = 0;
    blockBytes_ = 0;
  }
  if (userCancel_ || remoteCancel_) {
    p.add(fmt("V%d,%s", kVersion, kProduct));
    p.add("X");
    sendPacket(p, crc_);
    closeCurrent();
    finalWait();
    return;
  }
  if (e) {
    // The file is closed before its status is read, because a failing close sets the status.
    closeCurrent();
    if (e->status) p.add("A");
    doneBefore_ += offset_;
    ++filesSent_;
  }
  if (firstStep_) {
    p.add(fmt("V%d,%s", kVersion, kProduct));
    p.add(fmt("B%u;D%u;N%u;S%u", blockSize_, timeout_ / 10, files_, total_));
    firstStep_ = false;
  }
  offset_ = 0;
  ++cur_;
  // Entries finished after a restart are announced again and closed at once.
  while (size_t(cur_) < entries_.size() && entries_[size_t(cur_)].finished) {
    Entry& f = entries_[size_t(cur_)];
    p.add(fmt("F%u,%s", f.number, f.name.c_str()));
    p.add(fmt("s%llu", static_cast<unsigned long long>(f.size)));
    sendPacket(p, crc_);
    // The file just announced has no data to follow, so the next packet starts with "A" to close
    // it before another "F" arrives.
    p.reset('C');
    p.add("A");
    ++cur_;
  }
  if (size_t(cur_) >= entries_.size()) {
    // The list is full: wait until the receiver reports files done, logging them.
    while (entries_.size() >= kMaxEntries && !ended_) {
      // Only confirmed entries at the front are dropped, which keeps the list in number order.
      // cur_ moves down with each, so it stays one past the last entry.
      while (!entries_.empty() && entries_.front().finished) {
        logEntry(entries_.front());
        entries_.pop_front();
        --cur_;
        if (openIndex_ >= 0) --openIndex_;
      }
      if (entries_.size() < kMaxEntries) break;
      // Asks for a progress report, whose "f" confirms the earlier files. A separate packet is
      // used because p is still being put together.
      ZezuvPacket i('C');
      i.add("I");
      sendPacket(i, crc_);
      m_.putBytes(out_.data(), out_.size());
      out_.clear();
      m_.flushOut();
      m_.statusSet(SF_LAST_EVENT, 10);
      pollIncoming(true, 50);
      if (m_.isAborted()) end(TV_XFS_LOST_CARRIER);
    }
    if (ended_) return;
    std::string path;
    // No more names: "E" announces the end. It becomes lastPacket_, so finalWait() can repeat it
    // if the receiver missed it.
    if (!m_.nextSendFile(path)) {
      p.add("E");
      sendPacket(p, crc_);
      finalWait();
      return;
    }
    Entry n;
    n.number = nextNumber_++;
    n.path = path;
    n.name = xmgrShortName(path);
    n.packed = zezuvIsCompressedName(n.name);
    entries_.push_back(n);
    cur_ = int(entries_.size()) - 1;
  }
  Entry& f = entries_[size_t(cur_)];
  // A file that cannot be opened is still announced, since the receiver requires file numbers
  // without gaps. Its source is already ended, so the next step sends "A" for it.
  bool opened = openEntry(f);
  if (!opened) f.status = TV_XFS_CANT_OPEN;
  if (opened) file_.seek(0);
  p.add(fmt("F%u,%s", f.number, f.name.c_str()));
  p.add(fmt("s%llu", static_cast<unsigned long long>(f.size)));
  if (opened) {
    // The time is sent as local calendar fields without a zone; the receiver reads them as its own
    // local time.
    struct tm t {};
    time_t tt = time_t(f.mtime);
    localtime_r(&tt, &t);
    p.add(fmt("t%d,%d,%d,%d,%d,%d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec));
  }
  plain_.reset();
  src_ = opened ? SRC_FILE : SRC_EMPTY;
  // Decided anew each time, as an entry can be announced again after a restart. Compression needs
  // the receiver's "C", the local setting, a name not known as compressed and at least 4001 bytes,
  // so a 4000-byte file goes plain. The coder is started last, when all else allows it, and before
  // the packet that must announce "C".
  f.compressed = false;
  if (opened && acceptsC_ && par_.compress && !f.packed && f.size >= 4001 &&
      m_.lzw().beginCompress([this] { return plainByte(); }, &plain_.count, m_.lineSpeed())) {
    f.compressed = true;
    src_ = SRC_LZW;
    p.add("C");
  }
  m_.statusSet(SF_COMPRESSION, f.compressed ? 1 : 0);
  srcEnded_ = !opened;
  sendPacket(p, crc_);
  m_.putBytes(out_.data(), out_.size());
  out_.clear();
  m_.flushOut();
  m_.statusSetFile(f.number, f.path.c_str(), f.name.c_str());
  m_.statusSetFileSize(uint32_t(std::min<uint64_t>(f.size, 0xFFFFFFFF)));
}

// Waits for the receiver's first request, then alternates between reading its packets, sending
// file steps and sending data. All ends that follow a successful start leave through the common
// tail, which logs every file and restores the port.
int ZSender::run() {
  int prevMode = 0;
  bool modeSet = m_.setPortMode(true, &prevMode);
  if (!modeSet) {
    // Without a line in transfer mode the transfer cannot start (never a silent wait).
    m_.statusFinish();
    return TV_XFS_CANT_START;
  }
  par_ = zezuvParams(m_);
  blockSize_ = par_.blockSize;
  timeout_ = 600;
  // The receiver's "T" chooses the check mode. It precedes the "R" in its opening packet, so the
  // mode is settled before the first answer.
  crc_ = true;
  startMs_ = lastValidMs_ = plat::nowMs();
  m_.statusSetDirection(0);
  m_.statusSet(SF_FILES, files_);
  m_.statusSet(SF_TOTAL_BYTES, total_);
  m_.statusSet(SF_COMPRESSION, 0);
  // The receiver speaks first; its "R" starts the stream.
  while (!started_ && !ended_) {
    pollIncoming(true, 10);
    // The restart answer is waiting in out_; the first announcement is appended to it and both are
    // written together.
    if (!out_.empty()) break;
    if (plat::nowMs() - startMs_ > 60000) {
      m_.statusSet(SF_LAST_EVENT, 9);
      end(TV_XFS_NO_RESPONSE);
    }
    if (m_.isAborted() || m_.lineLost()) end(TV_XFS_LOST_CARRIER);
    if (m_.pollCancel()) end(TV_XFS_USER_CANCEL);
  }
  while (!ended_) {
    pollIncoming(false, 0);
    if (ended_) break;
    if (srcEnded_) {
      nextFileStep();
      continue;
    }
    // Blocks of the current file, in steps of 4 KB between looks at the receiver.
    for (int k = 0; k < 4096; ++k) {
      int b = nextByte();
      if (b < 0) {
        // The error is noted on the entry and the data end here, so the next step sends "A" rather
        // than passing a short file off as complete.
        if (b == -2 && current()) current()->status = TV_XFS_DISK_ERROR;
        srcEnded_ = true;
        break;
      }
      if (src_ == SRC_FILE) ++offset_;
      emit(uint8_t(b));
    }
    // Compressed output does not match plain bytes one to one, so the offset comes from the number
    // of bytes the coder has read.
    if (src_ == SRC_LZW) offset_ = plain_.count;
    m_.putBytes(out_.data(), out_.size());
    out_.clear();
    m_.flushOut();
    progress(false);
    // The limit is twice the receiver's reporting interval plus ten seconds: 600 tenths allow 130
    // seconds of silence, 300 allow 70. One missed report therefore does not end the transfer.
    if (plat::nowMs() - lastValidMs_ > uint64_t(2 * timeout_ + 100) * 100) {
      m_.statusSet(SF_LAST_EVENT, 9);
      end(TV_XFS_NO_RESPONSE);
    }
    if (m_.isAborted() || m_.lineLost()) end(TV_XFS_LOST_CARRIER);
    int c = m_.pollCancel();
    // A first cancel empties the source, so the next step tells the receiver in an orderly way; a
    // second one stops at once.
    if (c) {
      if (userCancel_) {
        end(TV_XFS_USER_CANCEL);
      } else {
        userCancel_ = true;
        m_.statusSet(SF_LAST_EVENT, 6);
        src_ = SRC_EMPTY;
        srcEnded_ = true;
      }
    }
  }
  // A file cut off in the middle takes the result of the whole transfer as its own status, before
  // the entries are logged.
  if (Entry* e = current(); e && file_.isOpen() && !e->status && !e->finished) e->status = result_ ? result_ : 0;
  closeCurrent();
  progress(true);
  m_.statusSet(SF_STATUS, 4);
  for (auto& e : entries_) logEntry(e);
  // Names of the batch never reached are logged as not sent.
  std::string path;
  while (m_.nextSendFile(path)) xmgrLogResult(m_, true, xmgrShortName(path), path, result_ ? result_ : TV_XFS_ERROR_LIMIT);
  if (modeSet) m_.restorePortMode(prevMode);
  m_.lzw().freeTables();
  m_.statusFinish();
  return result_;
}

}  // namespace

int zezuvSend(TransferManager& m, uint32_t files, uint32_t totalBytes) {
  ZSender s(m, files, totalBytes);
  return s.run();
}

// ============================================================================================
// Receive
// ============================================================================================

namespace {

// Drives the transfer: it sends requests until the sender answers, then takes the data stream
// apart in run(). Data bytes go to sinkWrite(), packets to execute(). Any damage or gap leads to
// resend(), which rewinds the file to ackOffset_ and waits in waitAndRepeat() for a matching
// answer. That offset moves only when a block or a "P" has been verified, so whatever lies beyond
// it in the file may be overwritten.
class ZReceiver {
 public:
  explicit ZReceiver(TransferManager& m, bool nameGiven) : m_(m), single_(nameGiven) {}
  int run();

 private:
  void sendCtl(const std::string& text, int copies, bool erase);
  std::string progressText() const {
    return fmt("f%u,%llu", fileNo_, static_cast<unsigned long long>(ackOffset_));
  }
  bool waitAndRepeat(const std::string& request, bool leadSeen);
  bool readPacket(uint8_t type, ZezuvBinaryReader& bin);
  bool resend(int message);
  bool refuseFile(int index);
  void execute(const std::string& text);
  void openPending();
  void closeFile(int index);
  bool sinkWrite(uint8_t b);
  // The first non-zero reason is kept and becomes the result; later ones are usually its
  // consequences.
  void setIndex(int i) {
    if (!index_) index_ = i;
  }
  void finishWith(int i) {
    setIndex(i);
    ended_ = true;
  }
  bool userRequests();
  void progress(bool force);

  TransferManager& m_;
  bool single_;
  ZParams par_;
  uint32_t blockSize_ = 2048;
  uint32_t timeout_ = 600;
  bool crc_ = true;
  int outSeq_ = 93;   // printable sequence counter
  int lastReqSeq_ = -1;
  // Sequence numbers of requests already sent in the current wait, and of the opening packets.
  // They separate a late answer to an older copy from one that matches nothing.
  std::vector<int> noted_, initSeqs_;
  uint64_t lastCtlMs_ = 0;
  int expBlock_ = 0;
  uint32_t blockBytes_ = 0;
  uint16_t sum_ = 0, crcv_ = 0;
  uint8_t trailer_[3] = {0, 0, 0};
  int trailerLen_ = 0;
  ZezuvStream stream_;
  // The current file.
  uint32_t fileNo_ = 0;
  RecvFile rf_;
  // With discard_ set, data are still counted and checked but not stored, which keeps block
  // boundaries in step. compressed_ is what the sender announced; expanding_ tells whether an
  // expander is running.
  bool fileOpen_ = false, discard_ = true, compressed_ = false, expanding_ = false;
  int64_t offeredSize_ = -1;
  int offered_[6] = {-1, -1, -1, -1, -1, -1};
  // The file is opened after its whole packet has been read, since size, time and compression
  // follow the name.
  bool pendingOpen_ = false, pendingC_ = false;
  std::string pendingName_;
  // Plain bytes of the current file that have been verified; every resend request names this
  // offset.
  uint64_t ackOffset_ = 0;
  uint64_t base_ = 0;  // the size an appended file had before
  int64_t fileCount_ = -1, batchBytes_ = -1;
  uint64_t doneBefore_ = 0;
  int index_ = 0;
  bool cancelled_ = false, ended_ = false;
  int timeouts_ = 0;
  uint64_t startMs_ = 0, lastProgressMs_ = 0;
  uint32_t retries_ = 0;
};

// All copies share one sequence number, so the sender acts on the first that arrives intact and
// skips the others. The number is remembered because the answer has to echo it, and the time
// because it postpones the next routine report.
void ZReceiver::sendCtl(const std::string& text, int copies, bool erase) {
  outSeq_ = zezuvNextSeq(outSeq_, true);
  lastReqSeq_ = outSeq_;
  std::vector<uint8_t> one;
  zezuvFramePacket(one, 'c', outSeq_, text, true, false, erase);
  for (int i = 0; i < copies; ++i) m_.putBytes(one.data(), one.size());
  m_.flushOut();
  lastCtlMs_ = plat::nowMs();
}

void ZReceiver::progress(bool force) {
  uint64_t now = plat::nowMs();
  if (!force && now - lastProgressMs_ < 1000) return;
  lastProgressMs_ = now;
  uint64_t tenths = std::max<uint64_t>(1, (now - startMs_) / 100);
  uint64_t done = doneBefore_ + ackOffset_;
  int64_t thr = int64_t(done * 10 / tenths);
  int64_t rem = -1;
  // Covers the current file only: 10000 bytes offered, 4000 received and 2000 a second leave 3
  // seconds. A file longer than announced gives 0 rather than a negative time.
  if (thr > 0 && offeredSize_ > 0) rem = std::max<int64_t>(0, (offeredSize_ - int64_t(ackOffset_)) / thr);
  m_.statusSetCounters(int64_t((now - startMs_) / 1000), rem, thr, int64_t(ackOffset_), int64_t(done));
}

bool ZReceiver::sinkWrite(uint8_t b) {
  // Dropped data count as written, so the caller goes on counting and checking them.
  if (discard_ || !fileOpen_) return true;
  if (expanding_) return m_.lzw().write(&b, 1) && !m_.lzw().expandFailed();
  return rf_.file.write(&b, 1);
}

// Does nothing without an open file, so callers need not test first. Index 0 means success: only
// then is a size passed on, and the sender's time too if the option is set and a valid one was
// offered. ackOffset_ and offered_ must still belong to this file when it is called.
void ZReceiver::closeFile(int index) {
  if (!fileOpen_) return;
  fileOpen_ = false;
  discard_ = true;
  int status = zezuvIndexStatus(index);
  int64_t mtime = -1;
  if (status == TV_XFS_OK && (m_.getOptions() & XFER_OPT_SENDER_TIME) && offered_[0] > 0)
    mtime = localEpoch(offered_[0], offered_[1], offered_[2], offered_[3], offered_[4], offered_[5]);
  int64_t size = status == TV_XFS_OK ? int64_t(rf_.file.position()) : -1;
  // A failed file is kept when partial files are to be kept.
  xmgrCloseFile(m_, rf_.file, status, rf_.senderName, rf_.path, m_.keepPartial(), size, mtime, -1);
  doneBefore_ += ackOffset_;
  expanding_ = false;
}

// Returns false once the transfer has ended. An abort or lost line ends it at once. A first cancel
// sends "X" and keeps receiving until the sender closes; a second ends it. A request to skip the
// file sends "A" and drops the data still on their way.
bool ZReceiver::userRequests() {
  if (m_.isAborted() || m_.lineLost()) {
    sendCtl("X;R" + std::to_string(fileNo_) + "," + std::to_string(ackOffset_), 5, false);
    finishWith(11);
    return false;
  }
  int c = m_.pollCancel();
  if (c == 1) {
    if (cancelled_) {
      finishWith(8);
      return false;
    }
    cancelled_ = true;
    setIndex(8);
    sendCtl("X;R" + std::to_string(fileNo_) + "," + std::to_string(ackOffset_), 5, false);
  } else if (c == 2 && fileOpen_) {
    sendCtl(fmt("A%u", fileNo_), 5, false);
    closeFile(19);
  }
  return true;
}

// The type byte has already been read. A decoder of its own leaves stream_ untouched, and ten
// seconds without a byte count as failure. "R" packets are read with a CRC in either mode, as they
// are what settles the mode.
bool ZReceiver::readPacket(uint8_t type, ZezuvBinaryReader& bin) {
  bin.start(type);
  ZezuvStream s;
  for (;;) {
    int b = m_.readByte(100);
    if (b < 0) return false;
    uint8_t v;
    ZezuvStream::Kind k = s.feed(uint8_t(b), &v);
    if (k == ZezuvStream::NEED_MORE) continue;
    if (k == ZezuvStream::PACKET_START) return false;  // a packet inside a packet
    auto r = bin.feed(v, type == 'R' ? true : crc_);
    if (r == ZezuvBinaryReader::NEED_MORE) continue;
    return r == ZezuvBinaryReader::PACKET;
  }
}

// The caller has already sent the request. It is repeated up to four times with growing waits of
// 5, 10, 15, 20 and 25 seconds, 75 in all, before the transfer fails. True means the block state
// is reset and the next byte belongs to the resumed stream. With leadSeen the lead byte is already
// consumed.
bool ZReceiver::waitAndRepeat(const std::string& request, bool leadSeen) {
  if (leadSeen)
    noted_ = initSeqs_;
  else
    noted_.assign(1, lastReqSeq_);
  uint32_t wait = 50;
  int reps = 0;
  uint64_t deadline = plat::nowMs() + wait * 100;
  bool lead = leadSeen;
  for (;;) {
    if (ended_) return false;
    if (!lead) {
      uint64_t now = plat::nowMs();
      if (now >= deadline) {
        if (reps == 4) {
          m_.statusSet(SF_STATUS, 3);
          finishWith(4);
          return false;
        }
        ++reps;
        m_.statusSet(SF_TOTAL_RETRIES, ++retries_);
        sendCtl(request, 5, false);
        noted_.push_back(lastReqSeq_);
        wait += 50;
        deadline = plat::nowMs() + wait * 100;
        continue;
      }
      int b = m_.readByte(uint32_t(std::max<uint64_t>(1, (deadline - now) / 100)));
      if (b == XR_INTERRUPT || b == XR_LOST) {
        if (!userRequests()) return false;
        continue;
      }
      if (b < 0) continue;
      // Data of the old stream may still be arriving; everything up to a lead byte is skipped.
      if (b != kZezuvLead) continue;
    }
    lead = false;
    int t = m_.readByte(100);
    if (t < 0 || t == kZezuvLead) continue;
    ZezuvBinaryReader bin;
    if (!readPacket(uint8_t(t), bin) || bin.type() != 'R') continue;
    auto cmds = zezuvParseCommands(bin.text);
    if (cmds.empty() || cmds[0].letter != 'R' || cmds[0].args.size() != 1) continue;
    int s = uint8_t(cmds[0].args[0]) - 32;
    // The answer must echo the latest request. One that echoes an earlier request is skipped, as
    // the right one should follow; an unknown number prompts a new request.
    if (s != lastReqSeq_) {
      if (std::find(noted_.begin(), noted_.end(), s) != noted_.end()) continue;  // an earlier copy
      m_.statusSet(SF_LAST_EVENT, 4);
      sendCtl(request, 5, false);
      noted_.push_back(lastReqSeq_);
      continue;
    }
    int64_t f = -1, o = -1;
    for (size_t i = 1; i < cmds.size(); ++i) {
      const auto& c = cmds[i];
      if (c.letter == 'B' && c.num(0) >= 128) blockSize_ = uint32_t(std::min<int64_t>(c.num(0), kZezuvMaxBlock));
      if (c.letter == 'T' && (c.num(0) == 1 || c.num(0) == 2)) crc_ = c.num(0) == 2;
      if (c.letter == 'f') f = c.num(0);
      if (c.letter == 'o') o = c.num(0);
    }
    // At file 0 there is nothing to compare. Later, an answer for another file or offset is
    // rejected, as its data would be stored at the wrong place.
    if (fileNo_ > 0 && (f != int64_t(fileNo_) || o != int64_t(ackOffset_))) {
      m_.statusSet(SF_LAST_EVENT, 4);
      sendCtl(request, 5, false);
      noted_.push_back(lastReqSeq_);
      continue;
    }
    sum_ = crcv_ = 0;
    blockBytes_ = 0;
    trailerLen_ = 0;
    // The answer itself had number 0, so the next block or packet is number 1.
    expBlock_ = 1;
    stream_.reset();
    m_.statusSet(SF_STATUS, 2);
    if (reps) m_.statusSet(SF_LAST_EVENT, 6);
    return true;
  }
}

// The file is set back before the request goes out, so it is ready when the data come. Data are
// accepted again from here, provided a file is open. Returns false when the transfer has ended.
bool ZReceiver::resend(int message) {
  m_.statusSet(SF_LAST_EVENT, uint32_t(message));
  m_.statusSet(SF_TOTAL_RETRIES, ++retries_);
  if (fileOpen_) {
    discard_ = false;
    if (compressed_) {
      // A fresh expander from the acknowledged plain offset, as the sender restarts its coder.
      expanding_ = m_.lzw().beginExpand([this](const uint8_t* d, size_t n) { return rf_.file.write(d, n); });
      if (!expanding_) {
        finishWith(15);
        return false;
      }
    }
    // base_ skips what an appended file held before: with 1000 old bytes and 2048 verified ones,
    // writing resumes at 3048.
    if (!rf_.file.seek(base_ + ackOffset_)) {
      closeFile(15);
      discard_ = true;
    }
  }
  std::string req = fmt("R%u,%llu", fileNo_, static_cast<unsigned long long>(ackOffset_));
  sendCtl(req, 5, false);
  return waitAndRepeat(req, false);
}

// The name goes through kermPlainName() before use, and an empty result is replaced by a fixed
// name. If the open service declines the file, its code is turned into an end reason and the
// sender is told.
void ZReceiver::openPending() {
  pendingOpen_ = false;
  rf_.file.close();
  rf_.senderName = kermPlainName(reinterpret_cast<const uint8_t*>(pendingName_.data()), pendingName_.size());
  if (rf_.senderName.empty()) rf_.senderName = "zezuv.dat";
  rf_.path.clear();
  rf_.existingSize = 0;
  rf_.senderTime = offered_[0] > 0 ? localEpoch(offered_[0], offered_[1], offered_[2], offered_[3], offered_[4], offered_[5]) : 0;
  if (rf_.senderTime < 0) rf_.senderTime = 0;
  int rc = xmgrOpenReceiveFile(m_, rf_, 0);
  if (rc != 0) {
    int idx = rc == -2 ? 16 : rc == -4 ? 17 : rc == -5 ? 15 : rc == -6 ? 20 : 14;
    refuseFile(idx);
    return;
  }
  fileOpen_ = true;
  discard_ = false;
  // An existing file that is appended to gets the whole file after its own bytes: it is never
  // resumed from its end, as nothing here can check that its bytes are the start of the
  // sender's file. Offsets on the line count from the start of the received data.
  base_ = rf_.existingSize;
  ackOffset_ = 0;
  xmgrLaunchViewer(m_, rf_.path);
  m_.statusSetFile(fileNo_, rf_.path.c_str(), rf_.senderName.c_str());
  if (offeredSize_ > 0) m_.statusSetFileSize(uint32_t(std::min<int64_t>(offeredSize_, 0xFFFFFFFF)));
  // The announcement ends the previous file's data, so the next data byte starts a new block.
  sum_ = crcv_ = 0;
  blockBytes_ = 0;
  trailerLen_ = 0;
  compressed_ = pendingC_;
  expanding_ = false;
  if (compressed_) {
    expanding_ = m_.lzw().beginExpand([this](const uint8_t* d, size_t n) { return rf_.file.write(d, n); });
    if (!expanding_) {
      closeFile(15);
      finishWith(15);
      return;
    }
  }
  m_.statusSet(SF_COMPRESSION, compressed_ ? 1 : 0);
}

// Callers come here with no file open, either because opening failed or because it was just
// closed.
bool ZReceiver::refuseFile(int index) {
  // The refusal: the sender hears "X" with a resend request for the file and offset, the data
  // that still come are discarded, and the answer to the request is awaited. The transfer then
  // ends with the refusal's status (the open service or the close logged the file).
  setIndex(index);
  discard_ = true;
  std::string req = fmt("X;R%u,%llu", fileNo_, static_cast<unsigned long long>(ackOffset_));
  sendCtl(req, 5, false);
  return waitAndRepeat(req, false);
}

void ZReceiver::execute(const std::string& text) {
  // Both flags belong to one packet; a "C" must not carry over to a later file.
  pendingOpen_ = pendingC_ = false;
  for (const ZezuvCommand& c : zezuvParseCommands(text)) {
    if (ended_) return;
    switch (c.letter) {
      case 'B':
        if (c.num(0) >= 128) blockSize_ = uint32_t(std::min<int64_t>(c.num(0), kZezuvMaxBlock));
        break;
      case 'D':
        if (c.num(0) > 0) timeout_ = uint32_t(std::min<int64_t>(c.num(0), 600)) * 10;
        break;
      case 'T':
        if (c.num(0) == 1 || c.num(0) == 2) {
          crc_ = c.num(0) == 2;
        } else {
          // A mode this end does not know ends the transfer as a bad format, not as success.
          finishWith(5);
        }
        break;
      case 'N':
        // The batch is announced again after a restart from file 0, so the first count stands. A
        // name given by the caller fits one file, hence the end on a larger count.
        if (fileCount_ < 0) {
          fileCount_ = c.num(0);
          if (fileCount_ > 1 && single_) {
            finishWith(12);
            return;
          }
          if (fileCount_ > 0) m_.statusSet(SF_FILES, uint32_t(fileCount_));
        }
        break;
      case 'S':
        if (batchBytes_ < 0) {
          batchBytes_ = c.num(0);
          if (batchBytes_ > 0) m_.statusSet(SF_TOTAL_BYTES, uint32_t(std::min<int64_t>(batchBytes_, 0xFFFFFFFF)));
        }
        break;
      case 's':
        offeredSize_ = c.num(0);
        if (offeredSize_ > 0 && fileOpen_) m_.statusSetFileSize(uint32_t(std::min<int64_t>(offeredSize_, 0xFFFFFFFF)));
        break;
      case 'F': {
        // An "F" implies the previous file was complete; a failed one has been closed by an "A"
        // before. The close must precede the resets below, which wipe its time and offset.
        closeFile(0);
        int64_t n = c.num(0);
        if (n != int64_t(fileNo_) + 1) {
          // A file number out of order ends the transfer with a failure, never with 0.
          finishWith(5);
          return;
        }
        fileNo_ = uint32_t(n);
        pendingName_ = c.tail().substr(0, 1024);
        pendingOpen_ = true;
        offeredSize_ = -1;
        for (int& v : offered_) v = -1;
        ackOffset_ = 0;
        break;
      }
      case 't': {
        int v[6];
        // Limited before the cast so that a huge number cannot change its value on becoming an
        // int. The six fields are accepted together or not at all; otherwise offered_ stays at -1
        // and no time is set.
        for (size_t i = 0; i < 6; ++i) v[i] = int(std::min<int64_t>(c.num(i), 100000));
        bool dateOk = v[0] >= kFirstYear && v[0] <= lastYear() && v[1] >= 1 && v[1] <= 12 && v[2] >= 1 && v[2] <= 31;
        bool timeOk = v[3] >= 0 && v[3] <= 23 && v[4] >= 0 && v[4] <= 59 && v[5] >= 0 && v[5] <= 59;
        if (dateOk && timeOk)
          for (int i = 0; i < 6; ++i) offered_[i] = v[i];
        break;
      }
      case 'C': pendingC_ = true; break;
      // Confirms a last, partly filled block by length and check. On a mismatch the rest of the
      // packet is dropped too: the sender resends the tail and then announces the next file again.
      case 'P': {
        int64_t count = c.num(0), check = c.num(1);
        uint16_t mine = crc_ ? crcv_ : sum_;
        if (count != int64_t(blockBytes_) || check != int64_t(mine)) {
          resend(1);
          return;
        }
        if (fileOpen_) ackOffset_ = rf_.file.position() - base_;
        sum_ = crcv_ = 0;
        blockBytes_ = 0;
        break;
      }
      case 'A': closeFile(7); break;
      case 'I': sendCtl(progressText(), 5, false); break;
      case 'E':
        // Names the number after the last file, because the sender confirms everything below it:
        // "E5" confirms files 1 to 4.
        sendCtl(fmt("E%u", fileNo_ + 1), 5, true);
        m_.statusSet(SF_STATUS, 4);
        closeFile(0);
        ended_ = true;
        return;
      case 'X':
        sendCtl(fmt("E%u", fileNo_ + 1), 5, true);
        m_.statusSet(SF_STATUS, 3);
        // If this end cancelled or refused earlier, that reason stays; otherwise the sender's
        // cancel becomes the reason. The open file is closed with whichever was kept.
        setIndex(7);
        closeFile(index_);
        ended_ = true;
        return;
      default: break;  // "V"
    }
  }
  if (pendingOpen_ && !ended_) openPending();
}

// Opens the dialogue, then decodes the stream until an end reason or the sender's "E" or "X" sets
// ended_.
int ZReceiver::run() {
  int prevMode = 0;
  bool modeSet = m_.setPortMode(false, &prevMode);
  if (!modeSet) {
    m_.statusFinish();
    return TV_XFS_CANT_START;
  }
  par_ = zezuvParams(m_);
  blockSize_ = par_.blockSize;
  crc_ = par_.crc;
  startMs_ = plat::nowMs();
  m_.statusSetDirection(1);
  m_.statusSet(SF_STATUS, 0);
  std::string init = fmt("V%d,%s;T%d;B%u", kVersion, kProduct, crc_ ? 2 : 1, blockSize_);
  // Compression is offered only once its tables are allocated. "R0,0" must come last, because the
  // sender answers as soon as it reaches it and needs the settings first.
  if (par_.compress && m_.lzw().allocTables()) init += ";C";
  init += ";R0,0";
  // The start: the initial packet until the sender's answer begins.
  uint64_t begin = plat::nowMs();
  uint64_t lastInit = 0;
  bool answered = false;
  while (!ended_ && !answered) {
    uint64_t now = plat::nowMs();
    // Repeated every 4 seconds, at once on the first pass, and given up after 100 seconds. Every
    // number is noted, since the answer may belong to any copy.
    if (lastInit == 0 || now - lastInit >= 4000) {
      sendCtl(init, 1, true);
      initSeqs_.push_back(lastReqSeq_);
      lastInit = now;
    }
    if (now - begin > 100000) {
      finishWith(3);
      break;
    }
    int b = m_.readByte(5);
    if (b == XR_INTERRUPT || b == XR_LOST) {
      if (m_.isAborted() || m_.lineLost()) {
        finishWith(11);
        break;
      }
      int c = m_.pollCancel();
      if (c == 1) finishWith(8);
      continue;
    }
    if (b < 0) continue;
    // A carriage return, with the top bit ignored, gets the opening packet immediately instead of
    // at the next 4-second mark.
    if ((b & 0x7F) == 0x0D) {
      sendCtl(init, 1, true);
      initSeqs_.push_back(lastReqSeq_);
      lastInit = plat::nowMs();
    } else if (b == 27 || b == 24) {
      finishWith(7);
    } else if (b == kZezuvLead) {
      answered = waitAndRepeat(init, true);
    }
  }
  // The data stream.
  while (!ended_) {
    uint64_t now = plat::nowMs();
    // Regular reports keep the sender from taking silence for a dead receiver. At 600 tenths that
    // is one a minute, against the sender's limit of 130 seconds.
    if (now - lastCtlMs_ >= uint64_t(timeout_) * 100) sendCtl(progressText(), 5, false);
    progress(false);
    int b = m_.readByte(100);
    if (b == XR_TIMEOUT) {
      // Three silent spells of ten seconds each bring a "t", asking the sender to repeat its last
      // packet; the fourth in a row ends the transfer. Any byte received clears the count.
      if (++timeouts_ > 3) {
        finishWith(9);
        break;
      }
      sendCtl("t;" + progressText(), 5, false);
      continue;
    }
    if (b == XR_INTERRUPT || b == XR_LOST) {
      userRequests();
      continue;
    }
    if (b < 0) continue;
    timeouts_ = 0;
    uint8_t v;
    ZezuvStream::Kind k = stream_.feed(uint8_t(b), &v);
    if (k == ZezuvStream::NEED_MORE) continue;
    if (k == ZezuvStream::PACKET_START) {
      ZezuvBinaryReader bin;
      if (!readPacket(v, bin)) {
        resend(1);
        continue;
      }
      if (bin.type() == 'R') continue;  // a late answer to an earlier copy of a request
      // Packets and blocks are numbered together, so a wrong number here means something before
      // this packet was lost.
      if (bin.seq != expBlock_) {
        resend(2);
        continue;
      }
      expBlock_ = (expBlock_ + 1) & 255;
      if (bin.type() == 'C' || bin.type() == 'c') execute(bin.text);
      continue;
    }
    if (blockBytes_ < blockSize_) {
      // Data are stored before their block is verified; if the check fails, resend() seeks back
      // and they are overwritten. A failing expander points to bad data and is cured by a resend,
      // while a failed write closes the file and refuses it.
      if (!sinkWrite(v)) {
        if (expanding_ && m_.lzw().expandFailed()) {
          resend(10);
        } else {
          closeFile(15);
          refuseFile(15);
        }
        continue;
      }
      ++blockBytes_;
      sum_ = uint16_t(sum_ + v);
      crcv_ = zezuvCrcByte(crcv_, v);
      continue;
    }
    // Past the full block come its number, then the check, low byte first. Running the CRC over
    // all three leaves 0 for an intact block. The sum takes in the number alone and is compared:
    // bytes 0x05, 0x01 stand for 0x0105.
    trailer_[trailerLen_++] = v;
    crcv_ = zezuvCrcByte(crcv_, v);
    if (trailerLen_ == 1) sum_ = uint16_t(sum_ + v);
    if (trailerLen_ < 3) continue;
    trailerLen_ = 0;
    bool good = crc_ ? crcv_ == 0 : sum_ == uint16_t(trailer_[1] | (trailer_[2] << 8));
    if (!good) {
      resend(1);
      continue;
    }
    // The block is intact but not the expected one, so at least one was lost or repeated, and its
    // data must not be acknowledged.
    if (trailer_[0] != expBlock_) {
      resend(2);
      continue;
    }
    expBlock_ = (expBlock_ + 1) & 255;
    // For compressed data too this counts plain bytes, as it is taken from the file position and
    // not from the bytes received.
    if (fileOpen_) ackOffset_ = rf_.file.position() - base_;
    sum_ = crcv_ = 0;
    blockBytes_ = 0;
  }
  if (modeSet) m_.restorePortMode(prevMode);
  // A file still open here was not completed, so it is never closed with reason 0.
  if (fileOpen_) closeFile(index_ ? index_ : 4);
  progress(true);
  m_.lzw().freeTables();
  m_.statusFinish();
  return zezuvIndexStatus(index_);
}

}  // namespace

// With nameGiven set, a batch announcing more than one file is ended.
int zezuvReceive(TransferManager& m, bool nameGiven) {
  ZReceiver r(m, nameGiven);
  return r.run();
}

}  // namespace xfer
