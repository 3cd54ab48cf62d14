#include "ztutil/buffile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace ztutil;

namespace {
struct TempDir {
  std::string path;
  TempDir() {
    char t[] = "/tmp/bftestXXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};
std::string slurp(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
void spit(const std::string& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }
}  // namespace

TEST(BufFile, LinesAcrossBufferBoundaries) {
  TempDir d;
  std::string p = d.path + "/lines.txt";
  // lines of every length around the 16-byte buffer, LF and CR LF ends, a last line without one
  std::string content;
  std::vector<std::string> expect;
  for (int len = 0; len < 40; ++len) {
    std::string line(len, static_cast<char>('a' + len % 26));
    if (len % 5 == 3) line[0] = '\r';  // a lone CR is an ordinary byte
    expect.push_back(line);
    content += line + (len % 2 ? "\r\n" : "\n");
  }
  content += "tail";
  expect.push_back("tail");
  spit(p, content);
  for (size_t bufSize : {16u, 17u, 4096u}) {
    BufFile* f = bfOpen(p, BF_READ, bufSize);
    ASSERT_NE(f, nullptr);
    std::vector<std::string> got;
    char line[128];
    int n;
    while ((n = bfReadLine(f, line, sizeof line)) >= 0) got.emplace_back(line, n);
    EXPECT_EQ(got, expect) << "buffer " << bufSize;
    EXPECT_EQ(bfClose(f), 0);
  }
}

TEST(BufFile, LongLineIsCutAndGoesOn) {
  TempDir d;
  std::string p = d.path + "/long.txt";
  spit(p, "abcdefghij\r\nxy\n");
  BufFile* f = bfOpen(p, BF_READ, 16);
  char buf[5];
  std::vector<std::string> got;
  while (bfReadLine(f, buf, sizeof buf) >= 0) got.emplace_back(buf);
  // "abcd" "efgh" then "ij" with its line end; a cut exactly before a line end takes it
  EXPECT_EQ(got, (std::vector<std::string>{"abcd", "efgh", "ij", "xy"}));
  bfClose(f);
}

TEST(BufFile, WriteAppendSeekAndMixedReadWrite) {
  TempDir d;
  std::string p = d.path + "/data.bin";
  BufFile* f = bfOpen(p, 0x8001, 8);  // write from the start, created
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(bfWriteText(f, "hello "), 0);
  EXPECT_EQ(bfWrite(f, "world, this is longer than the buffer", 37), 37);
  EXPECT_EQ(bfWriteByte(f, '!'), 0);
  EXPECT_EQ(bfTell(f), 44);
  EXPECT_EQ(bfClose(f), 0);
  EXPECT_EQ(slurp(p), "hello world, this is longer than the buffer!");

  f = bfOpen(p, 0x800A, 8);  // append
  ASSERT_NE(f, nullptr);
  bfWriteText(f, "\nmore");
  bfClose(f);
  EXPECT_EQ(slurp(p), "hello world, this is longer than the buffer!\nmore");

  f = bfOpen(p, BF_READWRITE | BF_BINARY, 8);
  char buf[6] = {};
  EXPECT_EQ(bfRead(f, buf, 5), 5);  // reads ahead into the buffer
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(bfWriteText(f, "_"), 0);  // writes at the logical position, not after the read-ahead
  EXPECT_EQ(bfSeek(f, -3, BF_SEEK_END), 46);
  EXPECT_EQ(bfRead(f, buf, 5), 3);
  EXPECT_EQ(std::string(buf, 3), "ore");
  EXPECT_EQ(bfSize(f), 49);
  bfClose(f);
  EXPECT_EQ(slurp(p).substr(0, 12), "hello_world,");

  EXPECT_EQ(bfOpen(d.path + "/missing", BF_READ), nullptr);
  EXPECT_EQ(bfOpen(d.path, BF_READ), nullptr);  // a folder is no file
  EXPECT_EQ(bfOpen(p, BF_WRITE | BF_EXCLUSIVE), nullptr);
  EXPECT_EQ(utilDeleteFile(p), 0);
  EXPECT_EQ(utilDeleteFile(p), -1);
}

TEST(BufFile, WriteFailureIsReportedAtClose) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  BufFile* f = bfOpen("/dev/full", BF_WRITE | BF_CREATE, 16);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(bfWrite(f, "abc", 3), 3);  // still in the buffer
  EXPECT_EQ(bfClose(f), -1);           // the flush at close fails: not reported as done
}
