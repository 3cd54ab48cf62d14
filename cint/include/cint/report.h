// Every error of the interpreter goes through one reporter: an id (the number of its
// text), the text's arguments, and the file and line of the token being read or run.
// The reporter answers Continue (the interpreter carries on where it was) or Cancel
// (the run ends with exit code 1).
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace cint {

enum class Answer { Continue, Cancel };

namespace err {
constexpr int OutOfMemory = 100, SymbolOverflow = 101, MemoryOverflow = 102;
constexpr int BadSyntax = 200, BadIdentifier = 201;
constexpr int BadType = 300, BadArgument = 301, BadOperand = 302, BadLabel = 303,
              BadSubscript = 304, BadLvalue = 305, BadArraySize = 306;
constexpr int UnknownOption = 400, UnknownType = 401, UnknownLabel = 402, UnknownFunction = 403;
constexpr int Expected = 500, UnexpectedEof = 501, UnexpectedChar = 502, EndOfTokenList = 503;
constexpr int Redefinition = 600, TypeMismatch = 601, NestedFunction = 602;
constexpr int NonIntegral = 700, NonIntegralOperand = 701, DivisionByZero = 702;
constexpr int ArrowNeedsPointer = 800, DotNeedsStruct = 801, UnknownMember = 802;
constexpr int CantOpenInclude = 900, TooManyFiles = 901, CantOpen = 902, NoMain = 903,
              TooLong = 904, NestingTooDeep = 905, Heading = 922;
}  // namespace err

struct Report {
  int id = 0;
  std::vector<std::string> args;  // the text's arguments, in order
  std::string file;               // the source as named (include name as written)
  std::string path;               // the path that source was opened by
  int line = 0;
  std::string text;               // heading + message, at most 255 characters
};

// The text of an error id ("" for an unknown id), with its printf-style placeholders.
std::string_view errorText(int id);
// The heading "%s (%d) : error %d : " and the message with its arguments, cut at 255.
std::string formatReport(int id, const std::vector<std::string>& args, std::string_view file,
                         int line);

}  // namespace cint
