// The error texts and the formatting of a report.
#include "cint/report.h"

#include <cstdio>

namespace cint {

// The placeholders are filled by expand in the order of the report's arguments, so changing their
// number or order here means changing the calls too. An unknown id gives an empty text, and the
// report then consists of its heading alone.
std::string_view errorText(int id) {
  switch (id) {
    case 100: return "Out of memory";
    case 101: return "Symbol table overflow";
    case 102: return "Memory overflow";
    case 200: return "Bad syntax '%s'";
    case 201: return "Invalid indentifier";
    case 300: return "Bad type declaration";
    case 301: return "Bad argument";
    case 302: return "Bad operand %s";
    case 303: return "Bad label syntax";
    case 304: return "Bad subscript expression";
    case 305: return "Bad lvalue";
    case 306: return "Bad array size";
    case 400: return "Unknown option '%s'";
    case 401: return "Unknown type";
    case 402: return "Unknown label '%s'";
    case 403: return "Unknown function '%s'";
    case 500: return "Expected '%c'";
    case 501: return "Unexpected end of file";
    case 502: return "Unexpected character '%c'";
    case 503: return "(Internal) 'Unexpected end of token list'";
    case 600: return "Redefinition of '%s'";
    case 601: return "Type mismatch '%s'";
    case 602: return "Can't have nested functions";
    case 700: return "Non integral expression";
    case 701: return "Non integral operand";
    case 702: return "Division by zero";
    case 800: return "Struct or union pointer type required for '->' operator";
    case 801: return "Struct or union pointer type required for '.' operator";
    case 802: return "Unknown struct member '%s'";
    case 900: return "Can't open include file '%s'";
    case 901: return "Too many files";
    case 902: return "Can't open '%s'";
    case 903: return "No main function";
    case 904: return "'%s' is too long";
    case 905: return "Nesting too deep";
    case 922: return "%s (%d) : error %d : ";
    default: return "";
  }
}

// Fills %s, %c and %d from the arguments in order (each argument is text; %c takes its
// first character).
static void expand(std::string& out, std::string_view fmt, const std::vector<std::string>& args) {
  size_t next = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    // A '%' at the very end has no letter after it and is copied as it stands.
    if (fmt[i] != '%' || i + 1 >= fmt.size()) {
      out += fmt[i];
      continue;
    }
    char k = fmt[++i];
    // "%%" uses up no argument.
    if (k == '%') { out += '%'; continue; }
    // A missing argument becomes empty text instead of an error, and surplus ones are ignored.
    // Arguments are appended without being scanned, so a '%' inside a file name stays as it is.
    std::string a = next < args.size() ? args[next] : std::string();
    ++next;
    if (k == 'c') out += a.empty() ? std::string() : a.substr(0, 1);
    else out += a;
  }
}

std::string formatReport(int id, const std::vector<std::string>& args, std::string_view file,
                         int line) {
  std::string out;
  expand(out, errorText(err::Heading),
         {std::string(file), std::to_string(line), std::to_string(id)});
  std::string msg;
  expand(msg, errorText(id), args);
  out += msg;
  // The heading stands first, so a long report loses the end of its message and keeps its place
  // and number.
  if (out.size() > 255) out.resize(255);
  return out;
}

}  // namespace cint
