// The XMODEM family against a scripted peer on the other end of the line: what our receiver
// answers to a damaged block after the block number wrapped, to a lone end of file and to a
// sender that missed the first start request, and what our sender does when the receiver repeats
// its start request.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "xfer_harness.h"

using namespace xfertest;
using xfer::TransferManager;

namespace {

constexpr uint8_t SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;
constexpr uint32_t kParam = 30 | (3u << 6) | (10u << 12);  // 30 s block wait, 3 s bytes, 10 attempts

// The next byte from fd within ms, -1 on silence.
int nextByte(int fd, int ms = 10000) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return -1;
  uint8_t c;
  return read(fd, &c, 1) == 1 ? c : -1;
}
// The next byte that is one of WANTED (others are skipped), -1 on silence.
int nextOf(int fd, const std::vector<int>& wanted, int ms = 10000) {
  for (int b; (b = nextByte(fd, ms)) >= 0;)
    if (std::find(wanted.begin(), wanted.end(), b) != wanted.end()) return b;
  return -1;
}
void put(int fd, const std::vector<uint8_t>& bytes) { ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

// A CRC block: type by size, number, complement, data padded with 0x1A, CRC high byte first.
std::vector<uint8_t> block(uint8_t number, const uint8_t* data, size_t n, size_t size, bool damage = false) {
  std::vector<uint8_t> b = {uint8_t(size == 1024 ? STX : SOH), number, uint8_t(255 - number)};
  b.insert(b.end(), data, data + n);
  b.resize(3 + size, 0x1A);
  uint16_t crc = xfer::xmdmCrc16(0, b.data() + 3, size);
  b.push_back(uint8_t(crc >> 8));
  b.push_back(uint8_t(crc));
  if (damage) b[10] ^= 0x10;
  return b;
}
// A block our sender sent: its number, or -1 when none came.
int readBlockNumber(int fd) {
  int t = nextOf(fd, {SOH, STX});
  if (t < 0) return -1;
  size_t rest = (t == STX ? 1024 : 128) + 4;
  int number = -1;
  for (size_t i = 0; i < rest; ++i) {
    int b = nextByte(fd);
    if (b < 0) return -1;
    if (i == 0) number = b;
  }
  return number;
}

// Our end on the calling thread, the script on the other end of the line.
int withScript(const std::function<int(TransferManager&)>& ours, const std::function<void(int)>& script) {
  Line line;
  TransferManager m;
  m.setPort(line.port);
  std::thread peer([&] { script(line.peer); });
  int st = ours(m);
  shutdown(line.peer, SHUT_RDWR);
  peer.join();
  return st;
}

}  // namespace

// Block 256 carries the number 0, like a header: damaged, it is answered with NAK all the same
// (a start request there is ignored by every sender), and the batch still ends whole.
TEST(XmodemScript, DamagedBlockAfterTheWrapIsNaked) {
  std::string dir = makeTempDir();
  auto data = randomBytes(257 * 1024, 41);
  std::vector<int> answers;
  int st = withScript([&](TransferManager& m) { return runReceive(m, 6 | 0x2000, kParam, dir); },
                      [&](int fd) {
                        if (nextOf(fd, {'C'}) < 0) return;
                        uint8_t head[128] = {};
                        std::snprintf(reinterpret_cast<char*>(head), sizeof head, "w.bin");
                        std::snprintf(reinterpret_cast<char*>(head) + 6, 100, "%zu", data.size());
                        put(fd, block(0, head, 128, 128));
                        if (nextOf(fd, {ACK}) < 0 || nextOf(fd, {'C'}) < 0) return;
                        for (size_t k = 1; k <= 257; ++k) {
                          const uint8_t* d = data.data() + (k - 1) * 1024;
                          if (k == 256) {
                            put(fd, block(uint8_t(k), d, 1024, 1024, true));
                            answers.push_back(nextOf(fd, {ACK, NAK, 'C'}));
                          }
                          put(fd, block(uint8_t(k), d, 1024, 1024));
                          if (nextOf(fd, {ACK, NAK}) != ACK) return;
                        }
                        put(fd, {EOT});
                        if (nextOf(fd, {ACK}) < 0 || nextOf(fd, {'C'}) < 0) return;
                        uint8_t empty[128] = {};
                        put(fd, block(0, empty, 128, 128));
                        nextOf(fd, {ACK});
                      });
  EXPECT_EQ(st, xfer::TV_XFS_OK);
  EXPECT_EQ(answers, std::vector<int>{NAK});
  std::vector<uint8_t> got;
  ASSERT_TRUE(readFile(dir + "/w.bin", &got));
  EXPECT_TRUE(got == data);
  removeTree(dir);
}

// An end of file before any block: nothing was received. The receive fails (bad format), makes
// no file, and the sender is told with CANs.
TEST(XmodemScript, LoneEndOfFileIsNothingReceived) {
  std::string dir = makeTempDir();
  int answer = -1;
  int st = withScript([&](TransferManager& m) { return runReceive(m, 5, kParam, dir + "/x.bin"); },
                      [&](int fd) {
                        if (nextOf(fd, {'C', NAK}) < 0) return;
                        put(fd, {EOT});
                        answer = nextOf(fd, {ACK, NAK, CAN});
                      });
  EXPECT_EQ(st, xfer::TV_XFS_BAD_FORMAT);
  EXPECT_EQ(answer, CAN);
  EXPECT_FALSE(exists(dir + "/x.bin"));
  removeTree(dir);
}

// A sender that missed the first start request gets another one well inside the block wait
// (30 s here), and an end of file without an announced size is taken when it comes twice.
TEST(XmodemScript, StartRequestIsRepeatedWithinTheBlockWait) {
  std::string dir = makeTempDir();
  auto data = randomBytes(128, 42);
  bool second = false;
  std::vector<int> eotAnswers;
  int st = withScript([&](TransferManager& m) { return runReceive(m, 5, kParam, dir + "/x.bin"); },
                      [&](int fd) {
                        if (nextOf(fd, {'C'}) < 0) return;  // missed
                        second = nextOf(fd, {'C'}, 15000) == 'C';
                        if (!second) return;
                        put(fd, block(1, data.data(), 128, 128));
                        if (nextOf(fd, {ACK}) < 0) return;
                        put(fd, {EOT});
                        eotAnswers.push_back(nextOf(fd, {ACK, NAK}));
                        put(fd, {EOT});
                        eotAnswers.push_back(nextOf(fd, {ACK, NAK}));
                      });
  EXPECT_TRUE(second);
  EXPECT_EQ(st, xfer::TV_XFS_OK);
  EXPECT_EQ(eotAnswers, (std::vector<int>{NAK, ACK}));
  std::vector<uint8_t> got;
  ASSERT_TRUE(readFile(dir + "/x.bin", &got));
  EXPECT_TRUE(got == data);
  removeTree(dir);
}

// Our YMODEM sender takes a repeated start request while a file's first block has no answer as
// a NAK: the header goes again, and so does the first data block.
TEST(XmodemScript, SenderResendsTheFirstBlocksOnARepeatedStart) {
  std::string dir = makeTempDir();
  writeFile(dir + "/s.bin", randomBytes(5000, 43));
  std::vector<int> numbers;
  int st = withScript([&](TransferManager& m) { return runSend(m, 6, kParam, {dir + "/s.bin"}); },
                      [&](int fd) {
                        // The sender purges what came before it started: the request is made
                        // until the header comes.
                        int first = -1;
                        for (int i = 0; i < 30 && first < 0; ++i) {
                          put(fd, {'C'});
                          first = nextOf(fd, {SOH, STX}, 1000);
                        }
                        if (first < 0) return;
                        numbers.push_back(nextByte(fd));
                        for (int i = 0; i < 131; ++i) nextByte(fd);  // the rest of a 128-byte block
                        put(fd, {'C'});  // the header did not arrive
                        numbers.push_back(readBlockNumber(fd));
                        put(fd, {ACK, 'C'});
                        numbers.push_back(readBlockNumber(fd));
                        put(fd, {'C'});  // nor did block 1
                        numbers.push_back(readBlockNumber(fd));
                        put(fd, {CAN, CAN, CAN, CAN, CAN});
                      });
  EXPECT_EQ(numbers, (std::vector<int>{0, 0, 1, 1}));
  EXPECT_EQ(st, xfer::TV_XFS_REMOTE_CANCEL);
  removeTree(dir);
}
