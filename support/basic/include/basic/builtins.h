// The BUILTINS image: the object model a script sees (members without an object, classes
// with their members and global objects, global variables and constants), as the member
// table writes it and the engine reads it. Little-endian; names are NUL-ended 8-bit texts;
// sections 1 (members without an object), 4 (classes), 2 (variables and constants), then
// the closing 0xFFFF.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace basic {

enum : uint16_t {
  BI_METHOD = 1,         // method without result
  BI_FUNCTION = 2,       // method with result
  BI_PROPERTY_GET = 3,
  BI_PROPERTY_PUT = 4,
  BI_HIDDEN = 0x4000,    // added to the kind
  BI_NO_GLOBAL = 0xFFFF, // a class without a global object
};

struct BiType {
  uint16_t type = 0;    // 2, 3, 8, 11, 13 or 0x4008
  std::string cls;      // type 13: the class's name
};

struct BiMember {
  uint16_t kind = BI_METHOD;  // with BI_HIDDEN when hidden
  std::string name;
  uint16_t id = 0;            // 1 to 173
  BiType result;              // kinds 2 and 3
  uint16_t minCount = 0;
  std::vector<BiType> args;   // the maximum count is their number
};

struct BiClass {
  std::string name;
  uint16_t globalId = BI_NO_GLOBAL;
  std::vector<BiMember> members;
};

struct BiVariable {
  uint16_t type = 2;    // 2 Integer constant, 3 Long constant, 13 object variable
  std::string name;
  std::string cls;      // type 13
  int32_t value = 0;
};

struct BuiltinsModel {
  std::vector<BiMember> functions;  // section 1
  std::vector<BiClass> classes;     // section 4
  std::vector<BiVariable> variables;  // section 2
};

// Bounds the reader holds every image to.
constexpr size_t BI_MAX_IMAGE = 1u << 20;
constexpr size_t BI_MAX_NAME = 255;
constexpr size_t BI_MAX_ARGS = 32;
constexpr size_t BI_MAX_RECORDS = 4096;

std::vector<uint8_t> biWriteImage(const BuiltinsModel& model);
// false with a reason when the image is malformed; nothing of it is kept then.
bool biReadImage(const uint8_t* data, size_t size, BuiltinsModel* model, std::string* why);

}  // namespace basic
