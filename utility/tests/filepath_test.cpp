/*
 * Checks path and date functions mostly through tables of inputs and expected results, run row by
 * row in a loop. Where a result depends on the session, data or program folder, a resolver with
 * fixed answers is installed for the length of the test. The working folder and the message box
 * service are also shared by the whole process, so the tests that change them put the old ones
 * back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include "platform/msgbox.h"
#include "utility/filesys.h"

using namespace utility;

namespace {
// The session folder comes from the context: null stands for the program context.
struct Folders {
  // Set in the constructor and removed in the destructor, so the fixed folders cannot leak into
  // another test, even when an assertion ends this one early.
  Folders() {
    flSetFolderResolver([](void* ctx, FlFolder which) -> std::string {
      switch (which) {
        case FlFolder::Session: return ctx ? "/s/sess" : "";
        // Ends in a slash while the other two do not, so joining has to cope with both: "/d/data/"
        // and "x" must give one slash, not two.
        case FlFolder::Data: return "/d/data/";
        case FlFolder::Program: return "/p/prog";
      }
      return {};
    });
  }
  ~Folders() { flSetFolderResolver(nullptr); }
};
// Only its address matters here: it makes a context that is not null, which is all the resolver
// looks at.
int kSession;
void* session = &kSession;
}  // namespace

TEST(FilePath, SplitPath) {
  // The folder keeps its last slash and the extension its dot, so the parts put together give the
  // path again. The last dot starts the extension: "file.tar.gz" splits into "file.tar" and ".gz".
  struct Case {
    const char *path, *folder, *name, *ext;
  } cases[] = {
      {"/dir/file.tar.gz", "/dir/", "file.tar", ".gz"},
      {"/dir/name.", "/dir/", "name", ""},        // a lone dot: empty extension
      {"/dir/..", "/dir/", "..", ""},
      {"/dir/.", "/dir/", ".", ""},
      {"  a|b\"c.t|xt", "", "abc", ".txt"},       // leading blanks skipped, forbidden characters dropped
      {"/dir/.profile", "/dir/", ".profile", ""}, // a hidden file's dot starts no extension
      {"x.y.z", "", "x.y", ".z"},
      {"/dir/", "/dir/", "", ""},
      {"C:\\dos\\name.txt", "", "C:\\dos\\name", ".txt"},  // no drives, no backslash folders here
  };
  for (const auto& c : cases) {
    PathParts p;
    flSplitPath(nullptr, c.path, p);
    EXPECT_EQ(p.drive, "") << c.path;
    EXPECT_EQ(p.folder, c.folder) << c.path;
    EXPECT_EQ(p.name, c.name) << c.path;
    EXPECT_EQ(p.ext, c.ext) << c.path;
  }
  PathParts p;
  // A name that is too long is cut to the limit instead of being refused.
  flSplitPath(nullptr, "/" + std::string(300, 'n') + ".e", p);
  EXPECT_EQ(p.name.size(), FL_MAX_PART);
}

// Works from left to right: in "/a/b/../c.txt" the pair "/b/.." goes and "/a/c.txt" is left. The
// first dot that belongs to a name ends the work, so anything after it stays even if it could be
// reduced.
TEST(FilePath, RemoveDotsStopsAtTheFirstOtherDot) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"/a/b/../c.txt", "/a/c.txt"},
      {"/a.b/../c", "/a.b/../c"},  // the dot of a name ends the work: the ".." stays
      {"/a/b.c/../d/../e", "/a/b.c/../d/../e"},
      {"/a/../b.c/../d", "/b.c/../d"},  // worked off up to the dot of the name
      {"/a/./b/./c", "/a/b/c"},
      {"/a/b/..", "/a/"},  // the folder's slash stays when ".." ends the path
      {"/a/b/.", "/a/b"},  // "/." at the end goes
      {"/a/..", "/"},
      {"/..", "/.."},  // no folder before it: it stays
      {"/a/../../x", "/../x"},
      {"../x", "../x"},
      {"a/../x", "a/../x"},  // no slash before the folder: as no folder
      {"/a/...b/.c/c", "/a/...b/.c/c"},
      {"/a/.hidden/../x", "/a/.hidden/../x"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // The function changes its argument in place, so each row works on a copy.
    std::string s = c.in;
    flRemoveDots(nullptr, s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

TEST(FilePath, MakeAbsolute) {
  // The working folder belongs to the whole process; it is kept here so that later tests start
  // where they expect.
  char old[PATH_MAX];
  ASSERT_TRUE(getcwd(old, sizeof old));
  char tmpl[] = "/tmp/fpathXXXXXX";
  std::string here = mkdtemp(tmpl);
  ASSERT_EQ(chdir(here.c_str()), 0);
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/a/b/../c.txt", "/a/c.txt"},
      {"/a.b/../c", "/a.b/../c"},  // the two dots stay after the dot of a.b
      {"/a/b/", "/a/b"},
      {"/", "/"},
      {"rel/x.txt", here + "/rel/x.txt"},
      {"../up", "/tmp/up"},
      {"./", here},  // as "/a/b/." gives "/a/b"
      {"", ""},
  };
  for (const auto& c : cases) {
    // Filled beforehand so that the empty input is seen to clear the result and not just leave it
    // alone.
    std::string r = "junk";
    EXPECT_TRUE(flMakeAbsolute(nullptr, c.in, r)) << c.in;
    EXPECT_EQ(r, c.out) << c.in;
  }
  // Go back first, so that the folder being removed is no longer the current one.
  EXPECT_EQ(chdir(old), 0);
  rmdir(here.c_str());
}

TEST(FilePath, ResolveAndRelative) {
  Folders f;
  // Mode 1 is the session folder, 2 the data folder, 3 the program folder; 0 and 4 are refused. A
  // prefix takes the place of the mode's folder, and an absolute name uses neither. Wildcards
  // become underscores: "x*y?.txt" gives "x_y_.txt".
  struct Case {
    void* ctx;
    const char* name;
    const char* prefix;
    int mode;
    int rc;
    const char* out;
  } cases[] = {
      {nullptr, "x*y?.txt", nullptr, 2, 1, "/d/data/x_y_.txt"},
      {session, "cap.txt", nullptr, 1, 1, "/s/sess/cap.txt"},
      {nullptr, "cap.txt", nullptr, 1, 1, "/d/data/cap.txt"},  // no session folder: the data folder
      {session, "sub/f.txt", nullptr, 3, 1, "/p/prog/sub/f.txt"},
      {session, "/abs/f*.txt", nullptr, 1, 1, "/abs/f_.txt"},
      {session, "n.txt", "/pre", 1, 1, "/pre/n.txt"},
      {session, "  lead.txt", nullptr, 2, 1, "/d/data/lead.txt"},
      {session, "x", nullptr, 4, 0, ""},
      {session, "x", nullptr, 0, 0, ""},
  };
  for (const auto& c : cases) {
    std::string r;
    EXPECT_EQ(flResolvePath(c.ctx, c.name, c.prefix, r, c.mode), c.rc) << c.name;
    // On failure only the return code is promised, so the text is not compared.
    if (c.rc) {
      EXPECT_EQ(r, c.out) << c.name;
    }
  }
  std::string r;
  // "/s/sess/" has 8 characters, and with 255 more the path would have 263.
  EXPECT_EQ(flResolvePath(session, std::string(255, 'n'), nullptr, r, 1), 0);  // would reach 260

  // Modes 1 and 2 take the session or data folder off the front, 4 gives the last name and 5 the
  // folder without its slash. The folder itself succeeds with empty text, so callers must go by
  // the return code and not by an empty result.
  struct Rel {
    const char* path;
    int mode;
    int rc;
    const char* out;
  } rels[] = {
      {"/s/sess/a/b.txt", 1, 1, "a/b.txt"},
      {"/s/sess", 1, 1, ""},
      {"/s/session2/x", 1, 0, ""},  // not inside the folder, only a longer name
      {"/S/SESS/x", 1, 0, ""},      // names differ by case here
      {"/d/data/x", 2, 1, "x"},
      {"/a/b/c.txt", 4, 1, "c.txt"},
      {"/a/b/c.txt", 5, 1, "/a/b"},
      {"plain", 4, 0, ""},
      {"/a", 6, 0, ""},
  };
  for (const auto& c : rels) {
    std::string out;
    EXPECT_EQ(flRelativePath(session, c.path, out, c.mode), c.rc) << c.path << " " << c.mode;
    if (c.rc) {
      EXPECT_EQ(out, c.out) << c.path;
    }
  }
}

TEST(FilePath, NextToken) {
  // Mode 0 takes the whole text, modes 1 and 2 stop at a blank. The length includes the closing
  // NUL, so a length of 4 holds three characters: "abcdef" gives "abc" and leaves "def".
  struct Case {
    const char* text;
    size_t len;
    int mode;
    const char* token;
    const char* rest;  // null: nothing follows
  } cases[] = {
      {"  \"a b\" c", 64, 1, "a b", "c"},
      {"abc def", 64, 1, "abc", "def"},
      {"abc   def", 64, 2, "abc", "def"},
      {"abc def", 64, 0, "abc def", nullptr},
      {"ab\"cd\"", 64, 1, "ab", "\"cd\""},  // the quote ends the token and stays
      {"abcdef", 4, 1, "abc", "def"},       // cut: the rest of the token begins the rest
      {"last", 64, 1, "last", nullptr},
      {"x   ", 64, 1, "x", nullptr},
      {"\"open", 64, 1, "open", nullptr},
  };
  for (const auto& c : cases) {
    char buf[64];
    const char* rest = flNextToken(c.text, buf, c.len, c.mode);
    EXPECT_STREQ(buf, c.token) << c.text;
    if (c.rest) {
      EXPECT_STREQ(rest, c.rest) << c.text;
    } else {
      // Blanks after the last token do not count as a rest, so a caller can loop until it gets
      // null.
      EXPECT_EQ(rest, nullptr) << c.text;
    }
  }
}

TEST(FilePath, ShortenPath) {
  std::string path;
  for (int i = 0; path.size() < 100; ++i) path += "/dir" + std::to_string(i);
  // Exactly 100 characters; the numbered folders differ, so a piece taken from the wrong place
  // would not match.
  path = path.substr(0, 100);
  std::string r;
  // The 41 includes the closing NUL, which leaves 40 characters: 17 from the start, 5 for " ... "
  // and 18 from the end.
  flShortenPath(nullptr, path, r, 41);
  EXPECT_LT(r.size(), 41u);
  EXPECT_NE(r.find(" ... "), std::string::npos);
  EXPECT_EQ(r.substr(r.size() - 18), path.substr(100 - 18));
  EXPECT_EQ(r.substr(0, 17), path.substr(0, 17));
  flShortenPath(nullptr, "/short", r, 41);
  EXPECT_EQ(r, "/short");
  // Too small for head, dots and tail together. The result must still stay below the length, and
  // for 0 and 1 it must be empty.
  for (size_t len : {0u, 1u, 3u, 6u, 7u}) {
    flShortenPath(nullptr, path, r, len);
    EXPECT_LT(r.size(), std::max<size_t>(len, 1)) << len;
  }
}

TEST(FilePath, PackDateTime) {
  // From the top: years since 1980, month, day, hour, minute, halved seconds. The year 2000 gives
  // 20 and 5 seconds give 2. Year -1 clears the whole date half, hour -1 the whole time half, and
  // second -1 counts as 0.
  struct Case {
    FlDateTime dt;
    uint32_t packed;
  } cases[] = {
      {{2000, 1, 2, 3, 4, 5}, (20u << 25) | (1u << 21) | (2u << 16) | (3u << 11) | (4u << 5) | 2u},
      {{-1, 1, 2, 3, 4, 5}, (3u << 11) | (4u << 5) | 2u},
      {{1999, 12, 31, -1, 4, 5}, (19u << 25) | (12u << 21) | (31u << 16)},
      {{1980, 1, 1, 23, 59, -1}, (1u << 21) | (1u << 16) | (23u << 11) | (59u << 5)},
  };
  for (const auto& c : cases) EXPECT_EQ(flPackDateTime(nullptr, c.dt), c.packed);
  // successive date-times give growing numbers
  FlDateTime seq[] = {{1999, 12, 31, 23, 59, 58}, {2000, 1, 1, 0, 0, 0}, {2000, 1, 1, 0, 0, 2}, {2000, 1, 1, 0, 1, 0},
                      {2000, 2, 1, 0, 0, 0}, {2107, 12, 31, 23, 59, 58}};
  // 2107 is 127 years after 1980, the most that seven bits hold. It sets the top bit, so the order
  // holds only for unsigned numbers.
  for (size_t i = 1; i < std::size(seq); ++i)
    EXPECT_LT(flPackDateTime(nullptr, seq[i - 1]), flPackDateTime(nullptr, seq[i])) << i;
}

TEST(FilePath, MergeCombinePlainAndExtension) {
  // Merging fills the parts missing in a from b. Combining also sets a relative folder below b's
  // folder: "sub/" with "/base/old.dat" merges to "sub/old.dat" but combines to
  // "/base/sub/old.dat".
  struct Case {
    const char *a, *b, *merged, *combined;
  } cases[] = {
      {"x.txt", "/base/dir/old.dat", "/base/dir/x.txt", "/base/dir/x.txt"},
      {"/abs/", "/base/old.dat", "/abs/old.dat", "/abs/old.dat"},
      {"sub/", "/base/old.dat", "sub/old.dat", "/base/sub/old.dat"},
      {"n", "/b/c.txt", "/b/n.txt", "/b/n.txt"},
  };
  for (const auto& c : cases) {
    std::string r;
    flMergePath(nullptr, c.a, c.b, r);
    EXPECT_EQ(r, c.merged) << c.a;
    flCombinePath(nullptr, c.a, c.b, r);
    EXPECT_EQ(r, c.combined) << c.a;
  }
  // Empty text, a forbidden character, a leading blank or a dot at the end make a path not plain;
  // dots inside it do no harm.
  for (auto [path, plain] : std::initializer_list<std::pair<const char*, int>>{
           {"/a/b.txt", 1}, {"", 0}, {"a|b", 0}, {" a", 0}, {"a..b", 1}, {"a.", 0}, {"x.y.z", 1}})
    EXPECT_EQ(flIsPlainPath(nullptr, path), plain) << path;

  // The size includes the closing NUL: "abcde.txt" needs exactly 10 and fits, "abcdef.txt" needs
  // 11, so the name is left as it was. A dot in a folder name is no extension, and a lone dot at
  // the end is not doubled.
  struct Ext {
    const char* name;
    size_t size;
    int rc;
    const char* out;
  } exts[] = {{"name", 16, 1, "name.txt"},        {"name.dat", 16, 1, "name.dat"}, {"name.", 16, 1, "name.txt"},
              {"/a.b/name", 32, 1, "/a.b/name.txt"}, {"abcdef", 10, 0, "abcdef"},    {"abcde", 10, 1, "abcde.txt"}};
  for (const auto& e : exts) {
    char buf[64];
    snprintf(buf, sizeof buf, "%s", e.name);
    EXPECT_EQ(flAddExtension(buf, e.size, ".txt"), e.rc) << e.name;
    EXPECT_STREQ(buf, e.out) << e.name;
  }
  std::string r;
  EXPECT_EQ(flNormalizeFolder(nullptr, "/a/b/", r), 1);
  EXPECT_EQ(r, "/a/b");
  // The slash of "/" is the whole path, so it is not taken off.
  flNormalizeFolder(nullptr, "/", r);
  EXPECT_EQ(r, "/");
}

TEST(FilePath, CurrentFolderAndDrives) {
  std::vector<plat::MessageBoxRequest> boxes;
  // The lambda refers to boxes, so the old service must be back in place before boxes is
  // destroyed.
  auto old = plat::setMessageBoxService([&](const plat::MessageBoxRequest& r) {
    boxes.push_back(r);
    return plat::IDOK;
  });
  char cwd[PATH_MAX];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  char buf[PATH_MAX];
  EXPECT_EQ(fl_gcdir(nullptr, 0, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, cwd);
  EXPECT_TRUE(boxes.empty());
  char small[3];
  // Three bytes hold two characters and the NUL. The call still returns 1 with the cut text, and
  // the single message box is the only sign that it was cut.
  EXPECT_EQ(fl_gcdir(nullptr, 0, small, sizeof small), 1);
  EXPECT_EQ(std::string(small), std::string(cwd).substr(0, 2));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Not enough space to hold current directory");
  EXPECT_EQ(boxes[0].caption, "fl_gcdir");
  EXPECT_EQ(boxes[0].style, plat::MB_OK);
  EXPECT_EQ(fl_gcdir(nullptr, 3, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "/");
  plat::setMessageBoxService(old);
  // Not empty at the start, so the call has to clear it.
  char drive[4] = "x";
  EXPECT_EQ(flCurrentDrive(nullptr, drive), 0);
  EXPECT_STREQ(drive, "");
  EXPECT_EQ(flDriveExists('C'), 0);
  std::string p = "/x";
  EXPECT_EQ(flFixDriveRoot(nullptr, p, 1), 1);
  EXPECT_EQ(flFixDriveRoot(nullptr, p, 0), 0);
  EXPECT_EQ(p, "/x");
}
