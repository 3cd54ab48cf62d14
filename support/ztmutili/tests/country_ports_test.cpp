// The country calling-code table and the serial port scan.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "ztmutili/country.h"
#include "ztmutili/serialports.h"

namespace {

TEST(CountryTable, EndsWithCodeZeroAndIsOrderedByName) {
  const Country* t = countryTable();
  int n = 0;
  while (t[n].code != 0) {
    ASSERT_NE(t[n].name, nullptr);
    ASSERT_GT(std::strlen(t[n].name), 0u);
    ASSERT_LT(std::strlen(t[n].name), 32u);  // the country combo reads 32 characters
    if (n > 0) {
      EXPECT_LT(strcasecmp(t[n - 1].name, t[n].name), 0) << t[n].name;
    }
    ++n;
  }
  EXPECT_EQ(n, countryCount());
  EXPECT_STREQ(t[n].name, "");
}

TEST(CountryTable, FindsCodesAndIndexes) {
  struct Case { uint16_t code; const char* name; };  // the first country with that code
  const Case cases[] = {{44, "United Kingdom"}, {49, "Germany"}, {33, "France"},
                        {1, "Anguilla"},       {61, "Australia"}, {358, "Finland"}};
  for (const auto& c : cases) {
    int i = countryIndexOfCode(c.code);
    ASSERT_GE(i, 0) << c.code;
    ASSERT_NE(countryByIndex(i), nullptr);
    EXPECT_STREQ(countryByIndex(i)->name, c.name);
    EXPECT_EQ(countryByIndex(i)->code, c.code);
  }
  EXPECT_EQ(countryIndexOfCode(0), -1);
  EXPECT_EQ(countryIndexOfCode(9999), -1);
  EXPECT_EQ(countryByIndex(-1), nullptr);
  EXPECT_EQ(countryByIndex(countryCount()), nullptr);  // the end entry is not a country
}

class FakeSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tvttyXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }
  // A tty entry; withDevice adds the device link, uartType the ttyS type file.
  void add(const std::string& name, bool withDevice, int uartType = -1) {
    const std::string d = root_ + "/" + name;
    mkdir(d.c_str(), 0700);
    if (withDevice) mkdir((d + "/device").c_str(), 0700);
    if (uartType >= 0) std::ofstream(d + "/type") << uartType << "\n";
  }
  std::string root_;
};

TEST_F(FakeSysfs, ListsPortsInComOrder) {
  add("ttyS10", true, 4);
  add("ttyS2", true, 4);
  add("ttyS3", true, 0);      // no UART
  add("ttyS4", true);         // no type file
  add("ttyUSB1", true);
  add("ttyUSB0", true);
  add("ttyACM0", true);
  add("tty1", true);          // a virtual console
  add("ttyUSB2", false);      // no device behind it
  add("ttySx", true, 4);      // not a number
  add("console", true);
  const std::vector<std::string> want = {"/dev/ttyS2", "/dev/ttyS10", "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM0"};
  EXPECT_EQ(scanSerialPorts(root_, "/dev"), want);
  EXPECT_EQ(scanSerialPorts(root_, "/d")[0], "/d/ttyS2");
}

TEST_F(FakeSysfs, MissingFolderGivesNoPorts) {
  EXPECT_TRUE(scanSerialPorts(root_ + "/none").empty());
  EXPECT_TRUE(scanSerialPorts(root_).empty());
}

}  // namespace
