// The translation file: its bytes exactly, the reader's refusals, and the writer's one-step
// replacement of an old file.
#include "ztutil/translation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace ztutil;

namespace {

std::vector<uint8_t> slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string dataFile(const char* name) { return std::string(TV_TEST_DATA_DIR) + "/trn/" + name; }

struct TempDir {
  std::string path;
  TempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "trn-XXXXXX").string();
    path = mkdtemp(t.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

// Only character 7 stripped on the way out: 0xFFFF at 544 + 14, identity everywhere else,
// behind the 32-byte header; the bytes equal the fixture written by hand from the layout.
TEST(TranslationFile, WrittenByteForByte) {
  TranslationTable in = identityTranslation(), out = identityTranslation();
  out[7] = -1;
  TempDir dir;
  const std::string path = dir.path + "/STRIP.TRN";
  ASSERT_EQ(utilWriteTranslationFile(path, in, out), 1);
  const auto bytes = slurp(path);
  ASSERT_EQ(bytes.size(), 1056u);
  const uint8_t header[32] = {'Z', 'T', 'P', ' ', 'T', 'F', ' ', 'V', 'e', 'r', '.', ' ', '1', '.', '0', ' ', '\r', '\n', 0x1A};
  EXPECT_TRUE(std::equal(header, header + 32, bytes.begin()));
  EXPECT_EQ(bytes[544 + 14], 0xFF);
  EXPECT_EQ(bytes[544 + 15], 0xFF);
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(bytes[32 + 2 * c] | (bytes[33 + 2 * c] << 8), c) << "incoming " << c;
    if (c != 7) {
      EXPECT_EQ(bytes[544 + 2 * c] | (bytes[545 + 2 * c] << 8), c) << "outgoing " << c;
    }
  }
  EXPECT_EQ(bytes, slurp(dataFile("strip-bel-outgoing.trn")));
}

TEST(TranslationFile, ReaderTakesGoodFilesOnly) {
  TranslationTable xorIn = identityTranslation();
  for (int c = 0; c < 256; ++c) xorIn[c] = int16_t(c ^ 0x55);
  TranslationTable strip = identityTranslation();
  strip[7] = -1;
  TempDir dir;
  std::vector<uint8_t> longer = slurp(dataFile("xor55-incoming.trn"));
  longer.resize(4000, 'x');  // an old writer's tail behind the tables is no part of them
  const std::string longPath = dir.path + "/long.trn";
  std::ofstream(longPath, std::ios::binary).write(reinterpret_cast<const char*>(longer.data()), long(longer.size()));
  std::vector<uint8_t> badHeader = slurp(dataFile("xor55-incoming.trn"));
  badHeader[12] = '2';
  const std::string headerPath = dir.path + "/header.trn";
  std::ofstream(headerPath, std::ios::binary).write(reinterpret_cast<const char*>(badHeader.data()), long(badHeader.size()));

  struct Case {
    std::string path;
    bool read;
    TranslationTable in, out;
  } cases[] = {
      {dataFile("strip-bel-outgoing.trn"), true, identityTranslation(), strip},
      {dataFile("xor55-incoming.trn"), true, xorIn, identityTranslation()},
      {longPath, true, xorIn, identityTranslation()},
      {dataFile("short.trn"), false, {}, {}},
      {dataFile("entry-256.trn"), false, {}, {}},
      {headerPath, false, {}, {}},
      {dir.path + "/missing.trn", false, {}, {}},
      {dir.path, false, {}, {}},  // a folder
      {"", false, {}, {}},
  };
  for (const Case& c : cases) {
    TranslationTable in{}, out{};
    in.fill(3), out.fill(4);
    EXPECT_EQ(utilReadTranslationFile(c.path, &in, &out), c.read ? 1 : 0) << c.path;
    if (c.read) {
      EXPECT_EQ(in, c.in) << c.path;
      EXPECT_EQ(out, c.out) << c.path;
    } else {
      EXPECT_EQ(in[0], 3) << c.path << ": a refused file leaves the tables";
      EXPECT_EQ(out[255], 4) << c.path;
    }
  }
}

// The writer replaces the file whole: a longer old file leaves no tail; a write that cannot
// happen leaves the old file untouched and says so.
TEST(TranslationFile, WriterReplacesInOneStep) {
  TempDir dir;
  const std::string path = dir.path + "/OLD.TRN";
  std::ofstream(path, std::ios::binary) << std::string(3000, 'q');
  const TranslationTable id = identityTranslation();
  ASSERT_EQ(utilWriteTranslationFile(path, id, id), 1);
  EXPECT_EQ(slurp(path), utilTranslationFileBytes(id, id));

  std::string why;
  EXPECT_EQ(utilWriteTranslationFile(dir.path + "/no/such/folder/X.TRN", id, id, &why), 0);
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(utilWriteTranslationFile("", id, id), 0);
  if (geteuid() != 0) {
    TranslationTable strip = id;
    strip[7] = -1;
    chmod(dir.path.c_str(), 0500);
    EXPECT_EQ(utilWriteTranslationFile(path, strip, strip), 0);
    chmod(dir.path.c_str(), 0700);
    EXPECT_EQ(slurp(path), utilTranslationFileBytes(id, id)) << "the old file stays";
  }
}
