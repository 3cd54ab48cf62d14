// The password file: its fields, the scrambler, hashes, order, damage and safe saving.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "host/userfile.h"
#include "scripted_api.h"

using namespace host;

namespace {
// Binary mode keeps "\r\n" as it is in the file. A file that cannot be opened reads as an empty
// text, so a test that something is absent needs another check that the file was there.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
// The stream is closed on return, so the whole text is in the file before a test loads it.
void writeAll(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}
// The reserved fields get values too, so that one dropped by a save can show when entries are
// compared. The password hash is salted, so two calls with the same names do not give equal
// entries: keep the one made and compare with that.
PasswordEntry entry(const std::string& last, const std::string& first) {
  PasswordEntry e;
  e.LastName = last;
  e.FirstName = first;
  e.Password = hashPassword("pw-" + first);
  e.LimitedTo = "/srv/files/" + first;
  e.Callback = "555-0100";
  e.LastTime = 0.75;
  e.LastDate = 46384;
  e.CallCount = 12;
  e.Reserved32 = 77;
  e.Privileges = 27;
  e.Reserved16 = 3;
  return e;
}
}  // namespace

// In "040020" the leading 04 matches the four hex digits after it, and each pair is one character
// XORed with the key's character at that place. An empty field is just the count, "00".
TEST(UserFileScrambler, FieldsAsTheFileKeepsThem) {
  const std::string key = "ABCDEFGH";
  EXPECT_EQ(hostScrambleField("", key), "00");
  // 'A' ^ 'A' = 0, 'b' ^ 'B' = 0x20.
  EXPECT_EQ(hostScrambleField("Ab", key), "040020");
  // The texts of 49, 60 and 200 characters go well past the eight characters of the key. The one
  // with quotes, a comma and the bytes 0x01 and 0xFF shows that none of these upsets a field.
  for (const std::string& t : {std::string(""), std::string("x"), std::string(49, 'z'), std::string(60, 'q'),
                               std::string("\x01\xff quote\" comma,"), std::string(200, 'L')}) {
    std::string back;
    ASSERT_TRUE(hostUnscrambleField(hostScrambleField(t, key), key, &back)) << t.size();
    EXPECT_EQ(back, t);
  }
  std::string out;
  EXPECT_TRUE(hostUnscrambleField("040020", key, &out) && out == "Ab") << "lower-case hex reads too";
  // In turn: nothing at all, half a count, two odd counts, digits that are not hex, a count that
  // is not hex, and a count of 6 with only two digits after it.
  for (const char* bad : {"", "0", "05ABCDE", "03ABC", "02ZZ", "x2AB", "06AB"})
    EXPECT_FALSE(hostUnscrambleField(bad, key, &out)) << bad;
}

TEST(UserFilePasswords, HashedCheckedAndNeverInTheClear) {
  std::string h = hashPassword("Secret1");
  EXPECT_TRUE(isPasswordHash(h));
  EXPECT_LE(h.size(), 126u) << "fits a session data string";
  EXPECT_TRUE(checkPassword(h, "Secret1"));
  EXPECT_FALSE(checkPassword(h, "secret1")) << "the password is compared exactly";
  EXPECT_FALSE(checkPassword(h, ""));
  // Equal passwords give different hashes, so two hashes cannot be compared as text; checkPassword
  // has to do it.
  EXPECT_NE(hashPassword("Secret1"), h) << "salted";
  // A password from a file of before hashes.
  EXPECT_TRUE(checkPassword("old", "old"));
  EXPECT_FALSE(checkPassword("old", "OLD"));
  // An empty stored password matches nothing, not even an empty one. Otherwise an entry without a
  // password would let in a caller who just presses Enter.
  EXPECT_FALSE(checkPassword("", ""));
  hosttest::TempFolder dir;
  UserList l;
  l.entries.push_back(entry("Smith", "Ann"));
  ASSERT_TRUE(saveUserFile(dir.path + "/p", defaultScrambleKey(), l, nullptr));
  std::string text = readAll(dir.path + "/p");
  EXPECT_EQ(text.find("pw-Ann"), std::string::npos);
  EXPECT_EQ(text.find("Smith"), std::string::npos) << "names stay scrambled";
  // The quote right before the marker shows that the hash is stored as it is and not scrambled
  // like the names. It also proves that the text was read, since the two searches above would pass
  // on an empty one.
  EXPECT_NE(text.find("\"$argon2id$"), std::string::npos);
}

TEST(UserFile, RoundTripSortedPrivateAndEleven) {
  hosttest::TempFolder dir;
  const std::string path = dir.path + "/zthost.pwd";
  UserList l;
  l.insert(entry("smith", "Zed"));
  l.insert(entry("Adams", "Bo"));
  l.insert(entry("Smith", "Ann"));
  // The list box's order ignores case.
  ASSERT_EQ(l.entries[0].LastName, "Adams");
  // "smith" and "Smith" are the same last name here, so the first names decide and Ann comes
  // before Zed.
  ASSERT_EQ(l.entries[1].FirstName, "Ann");
  ASSERT_TRUE(saveUserFile(path, defaultScrambleKey(), l, nullptr));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The file holds the password hashes, so only its owner may read or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string text = readAll(path);
  size_t lines = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 3u);
  UserList back;
  ASSERT_EQ(loadUserFile(path, defaultScrambleKey(), &back, nullptr), LoadResult::Ok);
  EXPECT_EQ(back.entries, l.entries);
  EXPECT_TRUE(back.damaged.empty());
  // Another key reads nothing sound.
  UserList other;
  // The result is not looked at: with a wrong key the lines may count as damaged or give nonsense,
  // and either will do as long as the name does not come out.
  loadUserFile(path, "ZZZZZZZZ", &other, nullptr);
  for (const auto& e : other.entries) EXPECT_NE(e.LastName, "Adams");
}

TEST(UserFile, FileOrderIsSortedOnLoadSoLineIEditsItemI) {
  hosttest::TempFolder dir;
  const std::string path = dir.path + "/p";
  const std::string k = defaultScrambleKey();
  // The file's order is Young, baker, Baker. Sorted without regard to case, the two Bakers go by
  // first name, which puts "Baker, Al" before "baker, Cy".
  writeAll(path, formatEntryLine(entry("Young", "Al"), k) + "\r\n" + formatEntryLine(entry("baker", "Cy"), k) +
                     "\r\n" + formatEntryLine(entry("Baker", "Al"), k) + "\r\n");
  UserList l;
  ASSERT_EQ(loadUserFile(path, k, &l, nullptr), LoadResult::Ok);
  ASSERT_EQ(l.entries.size(), 3u);
  EXPECT_EQ(listLine(l.entries[0]), "Baker, Al");
  EXPECT_EQ(listLine(l.entries[1]), "baker, Cy");
  EXPECT_EQ(listLine(l.entries[2]), "Young, Al");
}

TEST(UserFile, DamagedLinesAreKeptAndAFailedSaveLosesNothing) {
  hosttest::TempFolder dir;
  const std::string path = dir.path + "/p";
  const std::string k = defaultScrambleKey();
  const std::string good = formatEntryLine(entry("Good", "One"), k);
  const std::vector<std::string> damaged = {
      "\"0411\",\"00\"",                                         // too few items
      good.substr(0, good.rfind(',')) + ",x",                    // a field that is no number
      "\"9",                                                     // an open quote
      std::string(5000, ','),                                    // far too many items
  };
  std::string text = good + "\r\n";
  // The damaged lines stand between two sound ones, so the loader has to go on reading after them,
  // even after the open quote.
  for (const auto& d : damaged) text += d + "\r\n";
  // Readers take a fraction without its leading zero and blanks before items.
  PasswordEntry old = entry("Old", "Style");
  std::string oldLine = formatEntryLine(old, k);
  size_t at = oldLine.find(",0.75,");
  ASSERT_NE(at, std::string::npos);
  // Turns ",0.75," into ", .75, ", which gives the fraction no leading zero and puts a blank
  // before it and before the next item.
  oldLine.replace(at, 6, ", .75, ");
  // Ends in "\n" alone, where the other lines end in "\r\n"; both must be read.
  text += oldLine + "\n";
  writeAll(path, text);
  UserList l;
  ASSERT_EQ(loadUserFile(path, k, &l, nullptr), LoadResult::Ok);
  ASSERT_EQ(l.entries.size(), 2u);
  EXPECT_EQ(l.entries[1].LastName, "Old");
  EXPECT_DOUBLE_EQ(l.entries[1].LastTime, 0.75);
  EXPECT_EQ(l.damaged, damaged);
  ASSERT_TRUE(saveUserFile(path, k, l, nullptr));
  UserList again;
  loadUserFile(path, k, &again, nullptr);
  EXPECT_EQ(again.damaged, damaged) << "a save writes back what it could not read";
  EXPECT_EQ(again.entries, l.entries);

  // A save that cannot write leaves the old file whole and the list as it was.
  const std::string before = readAll(path);
  // Without write permission on the folder no file can be made or renamed in it, though the old
  // file itself could still be written. The save is thus expected to go by way of a new file. The
  // mode is put back further down so that TempFolder can empty the folder.
  ASSERT_EQ(::chmod(dir.path.c_str(), 0500), 0);
  UserList changed = l;
  changed.insert(entry("New", "Caller"));
  std::string error;
  if (::access(dir.path.c_str(), W_OK) != 0) {  // (not when the tests run as root)
    EXPECT_FALSE(saveUserFile(path, k, changed, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readAll(path), before);
    EXPECT_EQ(changed.entries.size(), 3u);
  }
  ::chmod(dir.path.c_str(), 0700);
  // The list still holds two entries from before, so the next check shows that a missing file
  // empties it.
  EXPECT_EQ(loadUserFile(dir.path + "/none", k, &l, nullptr), LoadResult::Missing);
  EXPECT_TRUE(l.entries.empty());
}
