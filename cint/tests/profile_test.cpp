// GetPrivateProfileString over a "telvane.ini" that QSettings wrote, as the shell writes its
// settings: quoted values, escaped keys, comma lists; Windows' lists for a null section or
// key; the default; file 0 and bare names in the settings folder.
#include <gtest/gtest.h>

#include <QSettings>
#include <QStringList>
#include <cstdlib>

#include "platform/system.h"
#include "rt_harness.h"

namespace {

// Writes two settings files into a scratch configuration folder before a test runs, so the user's
// own settings are neither read nor changed.
class Profile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = cint_test::scratch("profile-config");
    // Must come before the first call of configFolder(), so that the files written here and the
    // script's lookups use the same folder. The variable stays set for the rest of the process.
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    std::filesystem::create_directories(plat::configFolder());
    QSettings s(QString::fromStdString(plat::configFolder() + "/telvane.ini"), QSettings::IniFormat);
    s.setValue("Paths/Upload Folder", "/srv/up load");
    s.setValue("Paths/pair", "left, right");
    s.setValue("Paths/list", QStringList{"one", "two", "three"});
    s.setValue("Paths/quote", "say \"hi\"");
    s.setValue("Other/x", 1);
    // Puts the values on the disk now, since the script reads the file and not this object.
    s.sync();
    QSettings o(QString::fromStdString(plat::configFolder() + "/other.ini"), QSettings::IniFormat);
    o.setValue("S/k", "from other");
    o.sync();
  }
  std::filesystem::path dir;
};

// Section and key match in any case, and the answer is the length of the text without its end: 12
// for "/srv/up load". The default loses its trailing blanks, so 4 is returned. A buffer of 5 takes
// 4 characters and the zero byte. The list of sections is "Other", zero, "Paths", zero, which
// makes 6 + 6 = 12, and a second zero at b[12] closes it; the key list "x" gives 2 and has its
// closing zero at b[2].
TEST_F(Profile, ReadsWhatQSettingsWrote) {
  auto r = cint_rt_test::run(
      "char b[100];\nint main() {\n"
      "putd(GetPrivateProfileString(\"paths\", \"UPLOAD folder\", \"none\", b, 100, 0)); puts(b);\n"
      "GetPrivateProfileString(\"Paths\", \"pair\", \"\", b, 100, \"telvane.ini\"); puts(b);\n"
      "GetPrivateProfileString(\"Paths\", \"list\", \"\", b, 100, 0); puts(b);\n"
      "GetPrivateProfileString(\"Paths\", \"quote\", \"\", b, 100, 0); puts(b);\n"
      "putd(GetPrivateProfileString(\"Paths\", \"missing\", \"dflt  \", b, 100, 0)); puts(b);\n"
      "putd(GetPrivateProfileString(\"Paths\", \"Upload Folder\", \"\", b, 5, 0)); puts(b);\n"
      "GetPrivateProfileString(\"S\", \"k\", \"\", b, 100, \"other.ini\"); puts(b);\n"
      "putd(GetPrivateProfileString(0, 0, \"\", b, 100, 0)); puts(b); puts(b + strlen(b) + 1);"
      " putd(b[strlen(b) + 1 + strlen(b + strlen(b) + 1) + 1]);\n"
      "putd(GetPrivateProfileString(\"Other\", 0, \"\", b, 100, 0)); puts(b); putd(b[2]);\n"
      "}\n");
  EXPECT_TRUE(r.ids.empty());
  EXPECT_EQ(r.out,
            "12\n/srv/up load\n"
            "left, right\n"
            "one, two, three\n"
            "say \"hi\"\n"
            "4\ndflt\n"
            "4\n/srv\n"
            "from other\n"
            "12\nOther\nPaths\n0\n"
            "2\nx\n0\n");
}

}  // namespace
