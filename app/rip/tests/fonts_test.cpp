// The committed font files are what tools/ripfonts makes from the packages, and they read back.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "byte_diff.h"
#include "ripcore/font.h"

// Runs the font tool into a temporary directory and compares its files byte for byte with the
// committed ones, then loads the committed fonts through the font classes and checks counts,
// widths and single rows of dots. Both tests read files through the same helper. The first is
// skipped when the source fonts it looks for are not installed, while the second needs only the
// committed files.
extern char** environ;

namespace {

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Only the names listed here are compared, so a new output of the tool needs an entry.
const char* const kFiles[] = {"DFLT.CHR", "TRIP.CHR", "LITT.CHR", "SANS.CHR", "GOTH.CHR", "SCRI.CHR", "SIMP.CHR",
                              "TSCR.CHR", "LCOM.CHR", "EURO.CHR", "BOLD.CHR", "CELL08.FNT", "CELL14.FNT", "HERSHEY.TXT"};

}  // namespace

TEST(RipFonts, CommittedFilesAreTheToolsOutput) {
  if (!std::filesystem::exists("/usr/share/consolefonts/Uni2-VGA8.psf.gz") ||
      !std::filesystem::exists("/usr/share/hershey-fonts/rowmans.jhf"))
    GTEST_SKIP() << "console-setup-linux or hershey-fonts-data is not installed";
  std::string out = std::string(::testing::TempDir()) + "/ripfonts" + std::to_string(::getpid());
  std::filesystem::create_directories(out);
  std::string tool = std::string(TV_BIN_DIR) + "/ripfonts";
  char* argv[] = {tool.data(), out.data(), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  // The files are complete only once the tool has ended, so the wait comes before the comparison.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (const char* f : kFiles) EXPECT_EQ(testsupport::byteDiff(readAll(out + "/" + f), readAll(std::string(TV_RIP_FONTS_DIR) + "/" + f)), "") << f;
  std::filesystem::remove_all(out);
}

TEST(RipFonts, EveryFontReadsBack) {
  for (int n = 0; n <= 10; ++n) {
    auto file = readAll(std::string(TV_RIP_FONTS_DIR) + "/" + rip::RipFont::fileName(n));
    rip::RipFont f = n == 0 ? rip::RipFont::bitmapFont(&file) : rip::RipFont::strokedFont(n, &file);
    EXPECT_EQ(f.count, n == 0 ? 256 : 95) << n;
    f.setSize(4);
    EXPECT_GT(f.textWidth("Hello"), 0) << n;
    if (n > 0) {
      EXPECT_EQ(f.capital, f.labelHeight()) << n;  // capitals at the label height (size 4 is 1:1)
    }
  }
  auto cell = readAll(std::string(TV_RIP_FONTS_DIR) + "/CELL14.FNT");
  rip::RipCellFont c = rip::RipCellFont::load(14, &cell);
  EXPECT_EQ(c.row('A', 3, 8), 0x3800);   // the apex of the A, 8 dots
  EXPECT_EQ(c.row(0xDB, 5, 8), 0xFF00);   // the full block
  EXPECT_EQ(c.row(0xDB, 5, 7), 0xFE00);   // its eighth column dropped in a 7-dot cell
  EXPECT_EQ(c.row(0xDB, 5, 16), 0xFFFF);  // each dot doubled in a 16-dot cell
  // The leftmost dot is the top bit. Doubling each dot of 0x38 (00111000) gives 0000111111000000,
  // which is 0x0FC0.
  EXPECT_EQ(c.row('A', 3, 16), 0x0FC0);
}
