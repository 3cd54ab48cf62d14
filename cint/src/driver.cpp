// The driver: options and sources, the top level of the script, main, and "@list".
#include <cstdio>

#include "interp_impl.h"

namespace cint::detail {

// Reads the option words, opens one source and works through it token by token. Declarations are
// recorded as they are read, other lines run at once as expressions and have their value printed,
// and the list and run commands act where they stand. runMain calls the script's main on a run
// command, or at the end of input if -run was given. The recording and executing flags swap around
// whatever runs, so a line that runs once is not added to the recorded tokens. listing prints the
// globals through listSymbol, which rebuilds function bodies from those tokens.
Outcome Interp::driver(const std::vector<std::string>& words) {
  for (size_t k = 1; k < words.size(); ++k) {
    const std::string& w = words[k];
    if (!w.empty() && w[0] == '-') {
      if (w == "-run") runFlag = true;
      else error(err::UnknownOption, {w});
    } else {
      if (fileList.size() >= size_t(kFilesMax)) fatal(err::TooManyFiles);
      fileList.push_back(w);
    }
  }
  if (fileList.empty()) {
    if (runFlag) runMain();
    return Outcome{};
  }
  // Names are taken last in, first out; only the first source is ever read.
  std::string name = fileList.back();
  fileList.pop_back();
  scriptPath = name;  // as given: its case is kept
  size_t slash = name.rfind('/');
  // The folder keeps its slash so that a file name can follow directly: "demo/a.c" gives "demo/",
  // and a bare name gives an empty folder.
  scriptFolder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  if (!openSource(name, name)) {
    srcNames.push_back(name);
    srcPaths.push_back(name);
    fatal(err::CantOpen, {name});
  }
  curLine = 1;
  recording = true;
  Value rec;
  for (;;) {
    int tok = next();
    if (tok == L_LIST) {
      listing();
      continue;
    }
    if (tok == L_EDIT) continue;
    if (tok == L_RUN) {
      debug("Calling main...\n");
      runMain();
      return Outcome{};
    }
    if (tok == L_ENDINPUT) {
      if (runFlag) runMain();
      return Outcome{};
    }
    if (declaration(tok, rec)) continue;
    // A top-level expression runs at once and ends at the end of its line.
    recording = false;
    executing = true;
    // With lineTokens on, expressionRest accepts a newline as the end of the expression, so the
    // line needs no semicolon.
    lineTokens = true;
    Value v;
    expression(tok, v, 0);
    recording = true;
    executing = false;
    lineTokens = false;
    char buf[64];
    // A void result prints nothing. Pointers and arrays take the integer branch and print their
    // script address in decimal.
    int32_t k = v.type.kind;
    if (isFloating(k)) {
      std::snprintf(buf, sizeof buf, "%g\n", v.d);
      debug(buf);
    } else if (k == T_STRUCT || k == T_UNION) {
      debug("Sorry, no struct printing yet...\n");
    } else if (k != T_VOID) {
      std::snprintf(buf, sizeof buf, "%d\n", v.i);
      debug(buf);
    }
  }
}

void Interp::runMain() {
  auto it = globalIndex.find("main");
  Symbol* m = it == globalIndex.end() ? nullptr : it->second;
  if (!m || m->type.kind != T_FUNC) {
    error(err::NoMain);
    return;
  }
  recording = false;
  executing = true;
  Value r;
  // Passing the present size of argStack as the base means that main gets no arguments.
  callFunction(m, r, argStack.size());
  executing = false;
  recording = true;
}

std::string Interp::typeText(const Type& t) {
  // The base first, then each pointer step outwards; array steps go after the name.
  std::vector<const Type*> steps;
  const Type* p = &t;
  while (p) {
    steps.push_back(p);
    p = p->chain;
  }
  std::string out;
  // The chain runs from the outermost step to the base, so it is read backwards. For char *a[3]
  // this gives the base name and one star; listSymbol adds the [3] after the name.
  for (size_t k = steps.size(); k-- > 0;) {
    const Type* s = steps[k];
    if (s->kind == T_ARRAY) continue;
    if (s->kind == T_PTR) out += "*";
    else out += typeName(s->kind);
  }
  return out;
}

void Interp::listSymbol(const Symbol* s, int depth, std::string& out) {
  std::string indent(size_t(depth) * 2, ' ');
  out += indent;
  if (s->cls == C_EXTERN) out += "extern ";
  else if (s->cls == C_STATIC) out += "static ";
  else if (s->cls == C_TYPEDEF) out += "typedef ";
  if (s->type.kind == T_FUNC) {
    out += typeText(s->ret) + " " + s->name + "( ";
    for (size_t k = 0; k < s->params.size(); ++k) out += (k ? ", " : "") + s->params[k]->name;
    out += " )\n";
    for (const Symbol* p : s->params) listSymbol(p, depth + 1, out);
    if (s->body < 0) return;
    std::string line;
    auto flush = [&] {
      if (!line.empty()) out += indent + "  " + line + "\n";
      line.clear();
    };
    // The text is rebuilt from tokens with a line break after each semicolon and brace, so the
    // header of a for loop spreads over several lines.
    for (size_t k = size_t(s->body); k < tokens.size() && tokens[k].code != L_ENDFUNC; ++k) {
      const Node& n = tokens[k];
      std::string text;
      char buf[64];
      if (n.code == L_SYM) {
        text = n.val.sym ? n.val.sym->name : "?";
      } else if (n.code == L_BUILTIN) {
        text = builtins ? builtins->row(n.val.i).name : "?";
      } else if (n.code == L_CONST) {
        if (isFloating(n.val.type.kind)) std::snprintf(buf, sizeof buf, "%g", n.val.d);
        else if (n.val.type.kind == T_PTR) {
          // A text constant is held as an address, so its characters are fetched from data memory;
          // if that fails, an empty pair of quotes is printed.
          auto str = mem.readString(uint32_t(n.val.i));
          text = "\"" + str.value_or("") + "\"";
          buf[0] = 0;
        } else std::snprintf(buf, sizeof buf, "%d", n.val.i);
        if (text.empty()) text = buf;
      } else {
        text = tokenName(n.code);
      }
      if (!line.empty()) line += " ";
      line += text;
      if (n.code == ';' || n.code == '{' || n.code == '}') flush();
    }
    flush();
    return;
  }
  const Type* t = &s->type;
  const Type* base = t;
  while (base->chain) base = base->chain;
  out += typeText(s->type);
  if ((base->kind == T_STRUCT || base->kind == T_UNION) && base->tag) {
    out += "\t" + base->tag->name + " {\n";
    for (const Symbol* m : base->tag->members) listSymbol(m, depth + 1, out);
    out += indent + "  }";
  }
  out += "\t" + s->name;
  // The outermost step comes first, so the sizes of a[2][3] print in source order.
  for (const Type* p = &s->type; p; p = p->chain)
    if (p->kind == T_ARRAY) out += "[" + std::to_string(p->len) + "]";
  out += ";\n";
}

void Interp::listing() {
  for (const Symbol* s : globals) {
    std::string out;
    listSymbol(s, 0, out);
    // Line by line, so no line is cut by the debug output's limit.
    size_t at = 0;
    while (at < out.size()) {
      size_t nl = out.find('\n', at);
      size_t end = nl == std::string::npos ? out.size() : nl + 1;
      debug(std::string_view(out).substr(at, end - at));
      at = end;
    }
  }
}

}  // namespace cint::detail
