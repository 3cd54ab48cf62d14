/*
 * Turns a session into a sequence of recorded events, passed to send_ as DDE data blocks. typed()
 * and received() collect text, and each flushes what the other has pending, so events leave in the
 * order things happened. echo_ holds typed bytes the host is expected to send back, which keeps
 * them out of the host text. command() starts and ends the recording and adds events of its own.
 */
#include "recorder.h"

#include <algorithm>
#include <cstring>

#include "platform/dde.h"
#include "platform/memory.h"

namespace engine {

namespace {
void put32(std::vector<uint8_t>& v, uint32_t x) {
  // Lowest byte first: 0x0102 is stored as 02 01 00 00.
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void putBytes(std::vector<uint8_t>& v, const std::string& s) {
  put32(v, uint32_t(s.size()));
  v.insert(v.end(), s.begin(), s.end());
}
}  // namespace

LineRecorder::LineRecorder(Send send, Clock clock, std::function<void(bool)> watch)
    : send_(std::move(send)), clock_(std::move(clock)), watch_(std::move(watch)) {}

std::vector<uint8_t> LineRecorder::eventBlock(uint32_t kind, const std::vector<uint8_t>& data) {
  // The flags take bytes 0 and 1, the kind bytes 6 to 9, and the data starts at 10; bytes 2 to 5
  // stay zero.
  std::vector<uint8_t> b(10, 0);
  plat::putU16(b.data(), plat::DDE_FRELEASE);
  plat::putU32(b.data() + 6, kind);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

void LineRecorder::emit(uint32_t kind, const std::vector<uint8_t>& data) {
  if (send_) send_(eventBlock(kind, data));
}

void LineRecorder::flushTyped() {
  if (typed_.empty()) return;
  std::vector<uint8_t> d;
  putBytes(d, typed_);
  typed_.clear();
  emit(4, d);
  actionEnd_ = clock_();
}

void LineRecorder::flushHostText() {
  if (hostLine_.empty()) return;
  const uint64_t now = clock_();
  // With the last action at 1000, the last host text at 1400 and the clock at 2000, quiet is 600
  // before clamping and waited is 400. The comparisons keep the unsigned differences from
  // wrapping.
  const uint64_t quiet = now > lastReceived_ ? now - lastReceived_ : 0;
  const uint64_t waited = lastReceived_ > actionEnd_ ? lastReceived_ - actionEnd_ : 0;
  std::vector<uint8_t> d;
  put32(d, uint32_t(std::clamp<uint64_t>(quiet, kQuietMin, kQuietMax)));
  put32(d, uint32_t(std::min<uint64_t>(waited, 0x7FFFFFFF)));
  putBytes(d, hostLine_);
  hostLine_.clear();
  emit(3, d);
}

void LineRecorder::command(uint32_t subCode, ByteView b) {
  switch (subCode) {
    case 1:
      hostLine_.clear();
      typed_.clear();
      echo_.clear();
      echoedCr_ = false;
      lastReceived_ = actionEnd_ = clock_();
      // A restart during a recording clears the pending text but doesn't call watch_ again.
      if (!recording_ && watch_) watch_(true);
      recording_ = true;
      emit(1, {});
      break;
    case 2:
      if (!recording_) break;
      flushTyped();
      emit(2, {});
      break;
    case 6: {
      if (!recording_) break;
      flushTyped();
      flushHostText();
      // Title and instructions, each up to its zero, both inside the 256 bytes of the argument.
      const size_t avail = b.size() > 8 ? std::min<size_t>(b.size() - 8, 256) : 0;
      const char* p = reinterpret_cast<const char*>(b.data()) + 8;
      const size_t t = avail ? strnlen(p, avail) : 0;
      // For "Hi", zero, "Do", zero, t is 2 and the second text starts at 3 with i = 2. Without a
      // second text, an empty one is sent.
      const size_t i = t + 1 < avail ? strnlen(p + t + 1, avail - t - 1) : 0;
      std::vector<uint8_t> d(p, p + t);
      d.push_back(0);
      if (t + 1 < avail) d.insert(d.end(), p + t + 1, p + t + 1 + i);
      d.push_back(0);
      emit(6, d);
      actionEnd_ = clock_();
      break;
    }
    case 8: {
      if (!recording_) break;
      flushTyped();
      flushHostText();
      std::vector<uint8_t> d;
      put32(d, b.u32(8));
      emit(7, d);
      actionEnd_ = clock_();
      break;
    }
    case 9:
      if (recording_ && watch_) watch_(false);
      recording_ = false;
      // Pending text is dropped here, not sent.
      hostLine_.clear();
      typed_.clear();
      echo_.clear();
      break;
    default: break;
  }
}

void LineRecorder::received(const uint8_t* bytes, size_t n) {
  if (!recording_) return;
  // The host's echo of what was typed is not host text.
  size_t k = 0;
  while (k < n && (!echo_.empty() || echoedCr_)) {
    const uint8_t c = bytes[k];
    // After typing "ls" and CR, a reply of "ls", CR, LF, "file" loses its first four bytes: three
    // match echo_, and echoedCr_ covers the LF the host added.
    if (!echo_.empty() && uint8_t(echo_.front()) == c) {
      echo_.erase(0, 1);
      echoedCr_ = c == '\r';
      ++k;
    } else if (echoedCr_ && c == '\n') {
      echoedCr_ = false;
      ++k;
    } else {
      // The first byte that differs ends the matching, and it counts as host text itself.
      echo_.clear();
      echoedCr_ = false;
    }
  }
  // A run of pure echo must not flush typed_, or each echoed key would become an event of its own.
  if (k == n) return;
  flushTyped();  // host text follows typing
  lastReceived_ = clock_();  // once a run: the run is one moment
  // What follows the run's last line end stays, its last kHostTextMax bytes.
  size_t from = k;
  for (size_t i = n; i > k; --i)
    if (bytes[i - 1] == '\r' || bytes[i - 1] == '\n') {
      from = i;
      // Only the unfinished last line is kept: "abc", CR, LF, "login: " leaves "login: ". A run
      // without a line end extends what is there.
      hostLine_.clear();
      break;
    }
  if (n - from > kHostTextMax) from = n - kHostTextMax;
  hostLine_.append(reinterpret_cast<const char*>(bytes + from), n - from);
  if (hostLine_.size() > kHostTextMax) hostLine_.erase(0, hostLine_.size() - kHostTextMax);
}

void LineRecorder::typed(const uint8_t* bytes, size_t n) {
  if (!recording_) return;
  for (size_t k = 0; k < n; ++k) {
    const uint8_t c = bytes[k];
    if (typed_.empty()) flushHostText();  // typing starts after host text
    typed_.push_back(char(c));
    // The limit bounds memory when the host echoes nothing.
    if (echo_.size() < 4096) echo_.push_back(char(c));
    if (c == '\r' || typed_.size() >= kTypedMax) flushTyped();
  }
}

}  // namespace engine
