// The BUILTINS image: written and read back, its layout, and what the reader refuses.
#include <gtest/gtest.h>

#include "fixture.h"
#include "ztutil/texts.h"

using namespace basic;

namespace {

// Pins the byte layout of the BUILTINS image with a hand-written vector, feeds the reader a table
// of broken images, and registers a library from a resource to compile a script with it. The
// layout check goes from model to bytes, back to a model and to bytes again, so writer and reader
// are held to one format. Images are spelled as integer lists, which bytes narrows to uint8_t so
// that character literals and values such as 0xFF can be mixed.
std::vector<uint8_t> bytes(std::initializer_list<int> b) {
  std::vector<uint8_t> v;
  for (int x : b) v.push_back(uint8_t(x));
  return v;
}

// Sections come in the order 1, 4, 2, each closed by the word 0xFFFF, and one more such word
// closes the image, hence the four 0xFF bytes at the end. Words are little-endian.
TEST(BuiltinsImage, LayoutOfASmallImage) {
  BuiltinsModel m;
  BiMember f;
  f.kind = BI_METHOD;
  f.name = "Go";
  f.id = 45;
  f.args = {{3, {}}};
  f.minCount = 1;
  m.functions.push_back(f);
  BiClass c{"S", 4, {}};
  BiMember p;
  // The flag shares one word with the base kind: the image holds 3, 0x40, that is 0x4003.
  p.kind = BI_PROPERTY_GET | BI_HIDDEN;
  p.name = "T";
  p.id = 14;
  p.result = {13, "S"};
  c.members.push_back(p);
  m.classes.push_back(c);
  // The type sets the width of the value: type 2 stores -5 in two bytes as 0xFB, 0xFF, type 3
  // stores 0x10000 in four. Type 13 puts its class name before a four-byte value.
  m.variables = {{2, "K", "", -5}, {3, "L", "", 0x10000}, {13, "v", "S", 3}};
  std::vector<uint8_t> want = bytes({
      1, 0,                                     // section 1
      1, 0, 'G', 'o', 0, 45, 0, 1, 0, 1, 0, 3, 0,  // Go(Long)
      0xFF, 0xFF,
      4, 0,                                     // section 4
      'S', 0, 4, 0, 0,                          // class S, global object 4, zero byte
      3, 0x40, 'T', 0, 14, 0, 13, 0, 'S', 0, 0, 0, 0, 0,  // hidden property T As S
      6, 0,                                     // end of the class
      0xFF, 0xFF,
      2, 0,                                     // section 2
      2, 0, 'K', 0, 0xFB, 0xFF,
      3, 0, 'L', 0, 0, 0, 1, 0,
      13, 0, 'v', 0, 'S', 0, 3, 0, 0, 0,
      0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(want, biWriteImage(m));
  BuiltinsModel back;
  std::string why;
  ASSERT_TRUE(biReadImage(want.data(), want.size(), &back, &why)) << why;
  // Comparing the rewritten bytes covers what the image carries without comparing the model
  // structs field by field.
  EXPECT_EQ(want, biWriteImage(back));
  EXPECT_EQ(-5, back.variables[0].value);
  EXPECT_EQ("S", back.classes[0].members[0].result.cls);
}

TEST(BuiltinsImage, TheReaderRefusesMalformedImages) {
  auto good = biWriteImage(fixture::model());
  BuiltinsModel m;
  std::string why;
  ASSERT_TRUE(biReadImage(good.data(), good.size(), &m, &why)) << why;
  struct { const char* name; std::vector<uint8_t> image; } bad[] = {
      {"empty", {}},
      {"cut in the middle", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2))},
      {"no closing word", std::vector<uint8_t>(good.begin(), good.end() - 2)},
      {"bytes behind the end", [&] { auto v = good; v.push_back(0); return v; }()},
      {"sections out of order", bytes({4, 0, 0xFF, 0xFF, 1, 0, 0xFF, 0xFF, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"a name without its end", bytes({1, 0, 1, 0, 'a', 'b'})},
      {"an empty name", bytes({1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0xFF, 0xFF})},
      {"too many arguments", bytes({1, 0, 1, 0, 'a', 0, 1, 0, 0, 0, 0xFF, 0x7F})},
      {"minimum above maximum", bytes({1, 0, 1, 0, 'a', 0, 1, 0, 2, 0, 1, 0, 3, 0})},
      {"unknown kind", bytes({1, 0, 9, 0, 'a', 0, 1, 0, 0, 0, 0, 0, 0xFF, 0xFF})},
      {"unknown type", bytes({1, 0, 1, 0, 'a', 0, 1, 0, 1, 0, 1, 0, 99, 0})},
      {"class without its zero byte", bytes({1, 0, 0xFF, 0xFF, 4, 0, 'C', 0, 0xFF, 0xFF, 7, 6, 0})},
      {"unknown variable type", bytes({1, 0, 0xFF, 0xFF, 4, 0, 0xFF, 0xFF, 2, 0, 5, 0, 'x', 0, 0, 0})},
  };
  for (auto& b : bad) {
    BuiltinsModel out;
    // Cleared for each image, so a message left by the one before cannot pass for this one's
    // reason.
    why.clear();
    EXPECT_FALSE(biReadImage(b.image.data(), b.image.size(), &out, &why)) << b.name;
    EXPECT_FALSE(why.empty()) << b.name;
  }
  // A name longer than the bound.
  std::vector<uint8_t> longName = bytes({1, 0, 1, 0});
  longName.insert(longName.end(), 300, 'n');
  longName.push_back(0);
  EXPECT_FALSE(biReadImage(longName.data(), longName.size(), &m, &why));
}

TEST(BuiltinsImage, RegisteredFromTheProgramsResource) {
  auto image = biWriteImage(fixture::model());
  ztutil::utilRegisterResource("BUILTINS", image);
  ztutil::ResModule module = 0;
  ASSERT_EQ(0, ztutil::utilOpenResources(&module));
  BasInstance* inst = basCreateInstance(7, 0, nullptr);
  EXPECT_EQ(0, basRegisterLibrary(inst, "Telvane", fixture::callback, module));
  // Checked while the module is still open: registration itself must leave no resource taken.
  EXPECT_EQ(0u, ztutil::utilResourcesTaken());
  ScriptCompileBlock rec;
  rec.source = "Sub Main\n  Session.Send \"x\"\nEnd Sub\n";
  rec.instance = inst;
  EXPECT_EQ(0, basCompile(&rec));
  basFreeBlock(rec.module.blockA);
  basFreeBlock(rec.module.blockB);
  basFreeBlock(rec.module.blockC);
  basUnregisterLibrary(inst, "Telvane");
  basDestroyInstance(inst);
  ztutil::utilReleaseResources(module);
  // A wrong interface version makes no instance.
  int err = 0;
  EXPECT_EQ(nullptr, basCreateInstance(6, 0, &err));
  EXPECT_NE(0, err);
}

}  // namespace
