// The object model's member table as the engine reads it: the BUILTINS image's bytes and
// sections, the member records of each class, the hidden classes and the constants, and the
// view words of the Phonebook members.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "basic/builtins.h"
#include "basic/engine.h"
#include "om/model.h"

using namespace automation;
using namespace basic;

namespace {

// Reads the generated image back through the engine's own reader and compares it with tables
// written out by hand, so the object model and the engine stay on one layout. Four tests start
// from a fresh model made by readBack and compare its ids, kinds and types; the others look at raw
// bytes, compile a script against the registered image, or check the view words alone. A failed
// read is only recorded and the test goes on, since a fatal assertion cannot stand in a function
// that returns a value.
BuiltinsModel readBack() {
  std::vector<uint8_t> image = omBuiltinsImage();
  BuiltinsModel m;
  std::string why;
  EXPECT_TRUE(biReadImage(image.data(), image.size(), &m, &why)) << why;
  return m;
}

// The pointer goes into m's own vector, so it holds only while m lives unchanged. An unknown name
// gives null.
const BiClass* classNamed(const BuiltinsModel& m, const std::string& name) {
  for (const BiClass& c : m.classes)
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace

TEST(MemberTable, ImageBeginsWithTheMembersWithoutAnObjectAndEndsWithTwoClosingWords) {
  std::vector<uint8_t> b = omBuiltinsImage();
  // Section 1, then TelvaneSleep: kind 1, its name, id 45, one Long argument.
  std::vector<uint8_t> head = {0x01, 0x00, 0x01, 0x00};
  for (char ch : std::string("TelvaneSleep")) head.push_back(uint8_t(ch));
  // The first 0x00 ends the name. Words are stored low byte first: 0x2D 0x00 is 45, and the last
  // pair is type 3, the argument's Long.
  for (uint8_t x : {0x00, 0x2D, 0x00, 0x01, 0x00, 0x01, 0x00, 0x03, 0x00}) head.push_back(x);
  // The head is 4 + 12 + 9 = 25 bytes, 29 with the closing words. A shorter image must stop the
  // test here, or the ranges below would run outside it.
  ASSERT_GE(b.size(), head.size() + 4);
  EXPECT_EQ(head, std::vector<uint8_t>(b.begin(), b.begin() + long(head.size())));
  EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}), std::vector<uint8_t>(b.end() - 4, b.end()));
}

TEST(MemberTable, SectionsHoldTheClassesInTheirOrder) {
  BuiltinsModel m = readBack();
  std::vector<std::string> fns;
  for (const BiMember& f : m.functions) fns.push_back(f.name);
  EXPECT_EQ((std::vector<std::string>{"TelvaneSleep", "SizeTelvane", "ReloadPhonebook", "SavePhonebook", "MenuString",
                                      "RunScript"}),
            fns);
  std::vector<std::pair<std::string, uint16_t>> classes;
  for (const BiClass& c : m.classes) classes.emplace_back(c.name, c.globalId);
  // The number is the id of the class's global object, 0xFFFF where it has none. The slot test
  // adds the three real ones by hand.
  EXPECT_EQ((std::vector<std::pair<std::string, uint16_t>>{{"Phonebook", 148}, {"Transfer", 0xFFFF}, {"Session", 4},
                                                           {"Application", 133}, {".telvaneVersion", 0xFFFF},
                                                           {".error", 0xFFFF}, {".exePath", 0xFFFF}}),
            classes);
  // Session's records stand in the order of its ids: 1, 154, 5 to 39, 44, 60 to 73, 84 to 119,
  // 122 to 128, 130, 131, 132, 160, 163 to 169, 172, 173.
  std::vector<uint16_t> want = {1, 154};
  for (uint16_t i = 5; i <= 39; ++i) want.push_back(i);
  want.push_back(44);
  for (uint16_t i = 60; i <= 73; ++i) want.push_back(i);
  for (uint16_t i = 84; i <= 119; ++i) want.push_back(i);
  for (uint16_t i = 122; i <= 128; ++i) want.push_back(i);
  for (uint16_t i : {130, 131, 132, 160}) want.push_back(i);
  for (uint16_t i = 163; i <= 169; ++i) want.push_back(i);
  want.push_back(172);
  want.push_back(173);
  std::vector<uint16_t> got;
  for (const BiMember& r : classNamed(m, "Session")->members) got.push_back(r.id);
  // Length and order both count: 2 + 35 + 1 + 14 + 36 + 7 + 4 + 7 + 2 = 108 ids, so a record
  // added, dropped or moved fails here.
  EXPECT_EQ(want, got);
  std::vector<uint16_t> app;
  for (const BiMember& r : classNamed(m, "Application")->members) app.push_back(r.id);
  EXPECT_EQ((std::vector<uint16_t>{134, 135, 136, 143, 144, 142, 147, 137, 162}), app);
  std::vector<uint16_t> pb;
  for (const BiMember& r : classNamed(m, "Phonebook")->members) pb.push_back(r.id);
  EXPECT_EQ((std::vector<uint16_t>{149, 155, 157, 158, 159, 170, 171}), pb);
  std::vector<uint16_t> xf;
  for (const BiMember& r : classNamed(m, "Transfer")->members) xf.push_back(r.id);
  EXPECT_EQ((std::vector<uint16_t>{156, 3, 46, 47, 48, 49, 50, 51, 52, 53, 2, 54, 55, 56, 57, 58, 59, 82, 83, 120, 121,
                                   150, 151, 152, 153}),
            xf);
}

TEST(MemberTable, EverySlotServesOneDeclaredMemberOrGlobalObject) {
  BuiltinsModel m = readBack();
  std::map<uint16_t, int> seen;
  for (const BiMember& f : m.functions) ++seen[f.id];
  for (const BiClass& c : m.classes)
    for (const BiMember& r : c.members) ++seen[r.id];
  // These ids stand in the classes' globalId and not in a member record, so the loops above do not
  // count them.
  for (uint16_t g : {4, 133, 148}) ++seen[g];
  for (auto& [id, n] : seen) {
    EXPECT_EQ(1, n) << "id " << id;
    EXPECT_GE(id, 1);
    EXPECT_LE(id, 173);
    EXPECT_TRUE(omSlotDeclared(id)) << id;
  }
  for (uint16_t id = 40; id <= 43; ++id) {
    EXPECT_EQ(0u, seen.count(id)) << id;
    EXPECT_FALSE(omSlotDeclared(id));
  }
  // 6 functions, 108 Session, 25 Transfer, 9 Application and 7 Phonebook members, 3 hidden ones
  // and 3 global objects make 161. A new member changes this sum.
  EXPECT_EQ(161u, seen.size());
}

TEST(MemberTable, RecordsCarryKindsTypesAndCounts) {
  // One expected record. In these rows kinds 1 and 4 have result 0 while 2 and 3 have a result
  // type, kind 4 takes exactly one argument and kind 3 none, and resultClass is filled only beside
  // type 13.
  struct Row {
    const char* cls;
    uint16_t id;
    uint16_t kind;
    const char* name;
    uint16_t result;
    std::string resultClass;
    std::vector<uint16_t> args;
  };
  const Row rows[] = {
      {"Session", 1, 3, "Transfer", 13, "Transfer", {}},
      {"Session", 15, 1, "ConnectAndDial", 0, "", {2, 8}},
      {"Session", 17, 2, "GetDataString", 8, "", {2}},
      {"Session", 96, 3, "asciiInputTableValue", 2, "", {}},
      {"Session", 101, 4, "asciiInputTabValue", 0, "", {2}},
      {"Session", 125, 2, "WaitForString", 2, "", {0x4008, 3}},
      {"Session", 128, 2, "GetInput", 8, "", {2, 2, 3, 3}},
      {"Session", 168, 1, "SetPhoneNumber", 0, "", {8, 8, 8, 8, 8, 8, 8, 11, 11, 11, 3}},
      {"Session", 173, 3, "ADLOverride", 11, "", {}},
      {"Transfer", 156, 3, "Session", 13, "Session", {}},
      {"Transfer", 58, 1, "Receive", 0, "", {8, 2}},
      {"Phonebook", 155, 3, "Application", 13, "Application", {}},
      {"Phonebook", 171, 4, "view", 0, "", {2}},
      {"Application", 137, 1, "RunScript", 0, "", {8}},
      {"Application", 162, 3, "exePath", 8, "", {}},
  };
  BuiltinsModel m = readBack();
  for (const Row& r : rows) {
    const BiClass* c = classNamed(m, r.cls);
    ASSERT_TRUE(c) << r.cls;
    const BiMember* found = nullptr;
    for (const BiMember& b : c->members)
      if (b.id == r.id) found = &b;
    ASSERT_TRUE(found) << r.id;
    EXPECT_EQ(r.kind, found->kind) << r.name;
    EXPECT_EQ(r.name, found->name);
    EXPECT_EQ(r.result, found->result.type) << r.name;
    EXPECT_EQ(r.resultClass, found->result.cls) << r.name;
    std::vector<uint16_t> args;
    for (const BiType& t : found->args) args.push_back(t.type);
    EXPECT_EQ(r.args, args) << r.name;
    // The least count equals the full count in these rows, so none of their arguments may be left
    // out.
    EXPECT_EQ(r.args.size(), found->minCount) << r.name;
  }
}

TEST(MemberTable, HiddenClassesGiveThreePropertiesAsGlobalVariables) {
  BuiltinsModel m = readBack();
  struct Hidden {
    const char* cls;
    uint16_t id;
    const char* name;
    uint16_t type;
    int32_t value;
  };
  for (const Hidden& h : {Hidden{".telvaneVersion", 79, "AppTelvaneVersion", 8, 3}, Hidden{".error", 145, "AppError", 2, 4},
                          Hidden{".exePath", 161, "AppExePath", 8, 4}}) {
    const BiClass* c = classNamed(m, h.cls);
    ASSERT_TRUE(c);
    ASSERT_EQ(1u, c->members.size());
    EXPECT_EQ(0x4003, c->members[0].kind);
    EXPECT_EQ(h.id, c->members[0].id);
    EXPECT_EQ(h.name, c->members[0].name);
    EXPECT_EQ(h.type, c->members[0].result.type);
    EXPECT_TRUE(c->members[0].args.empty());
  }
  ASSERT_GE(m.variables.size(), 3u);
  const std::string names[] = {"telvaneVersion", "error", "exePath"};
  const int32_t values[] = {3, 4, 4};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(13, m.variables[k].type);
    EXPECT_EQ(names[k], m.variables[k].name);
    // The variable's class is its own name with a dot in front, so error leads to .error and its
    // single member.
    EXPECT_EQ("." + names[k], m.variables[k].cls);
    EXPECT_EQ(values[k], m.variables[k].value);
  }
  // The constants follow in their order; the XF_ family is 32-bit.
  std::map<std::string, std::pair<uint16_t, int32_t>> c;
  // A name that occurs twice keeps its last entry. Looking up a missing name below creates {0, 0},
  // which equals none of the expected pairs, so a lost constant still fails.
  for (const BiVariable& v : m.variables) c[v.name] = {v.type, v.value};
  EXPECT_EQ(std::make_pair(uint16_t(2), -14), c["TV_ERR_OPERATION_FAILED"]);
  EXPECT_EQ(std::make_pair(uint16_t(2), -14), c["TV_ERR_MAX_ERR"]);
  EXPECT_EQ(std::make_pair(uint16_t(2), -7), c["TV_ERR_BUSY"]);
  // 0x10000 is 65536, one more than 16 bits can hold, so this constant needs type 3 where the
  // others checked here have 2.
  EXPECT_EQ(std::make_pair(uint16_t(3), 0x10000), c["XF_USE_DATETIME"]);
  EXPECT_EQ(std::make_pair(uint16_t(2), 23), c["TV_XFS_REFUSE"]);
  EXPECT_EQ("TV_ERR_OK", m.variables[3].name);
  EXPECT_EQ("TV_GI_EOL", m.variables.back().name);
}

TEST(MemberTable, TheEngineTakesTheImageAndCompilesAgainstIt) {
  int err = 0;
  BasInstance* inst = basCreateInstance(7, 0, &err);
  ASSERT_TRUE(inst);
  std::vector<uint8_t> image = omBuiltinsImage();
  EXPECT_EQ(0, basRegisterLibraryImage(inst, "Telvane", omDispatchBuiltin, image.data(), image.size()));
  ScriptCompileBlock rec;
  rec.instance = inst;
  // The statements lean on different parts of the image: hidden variables, a member beside the
  // global of the same name, an object result, a property set from a constant, and a function
  // without an object.
  rec.source =
      "Sub Main\n  v = telvaneVersion\n  x = Application.error + error\n  Set t = Session.Transfer\n"
      "  Phonebook.view = TV_LIST\n  TelvaneSleep 0\nEnd Sub\n";
  EXPECT_EQ(BAS_OK, basCompile(&rec));
  // The caller owns the compiled blocks, so they are freed here, before the instance is destroyed.
  basFreeBlock(rec.module.blockA);
  basFreeBlock(rec.module.blockB);
  basFreeBlock(rec.module.blockC);
  basDestroyInstance(inst);
}

TEST(PhonebookView, ConstantsAndViewWords) {
  struct Case {
    int16_t view;
    uint32_t written;  // 0: refused
  };
  // Views 4, 5, 0 and 8 give 0, a word that no accepted view uses.
  for (Case c : {Case{1, 0x1000}, Case{2, 0x5000}, Case{3, 0x4000}, Case{4, 0}, Case{5, 0}, Case{6, 0x2000},
                 Case{7, 0x3000}, Case{0, 0}, Case{8, 0}})
    EXPECT_EQ(c.written, pbViewWord(c.view)) << c.view;
  struct Back {
    uint32_t word;
    int16_t view;
  };
  // Reading accepts more than writing: 0x6000 gives 5, though 5 cannot be written. The whole word
  // counts, not just its top digit: 0x1234 gives 7 and not the 1 of 0x1000.
  for (Back b : {Back{0x1000, 1}, Back{0x5000, 2}, Back{0x4000, 3}, Back{0x6000, 5}, Back{0x2000, 6}, Back{0x3000, 7},
                 Back{0x1234, 7}})
    EXPECT_EQ(b.view, pbViewFromWord(b.word)) << b.word;
}
