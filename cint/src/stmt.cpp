// The token list and its reader, statements in both passes, and script function calls.
#include "interp_impl.h"

namespace cint::detail {

namespace {
// 1048576 tokens. nextSlow() checks the limit before it appends, and reaching it ends the run with
// an out-of-memory error.
constexpr size_t kTokensMax = size_t(1) << 20;  // a script's recorded tokens
}

int Interp::nextSlow() {
  // There is one flag, so one token at most can be given back. cur, curv and curPos still describe
  // it and need no change.
  if (givenBack) {
    givenBack = false;
    return cur;
  }
  if (replaying) {
    // next() replays every position inside the list: this one lies outside.
    cur = L_NULL;
    curPos = -1;
    return cur;
  }
  countStatement();  // tokens read count against the budget as statements do
  Value v;
  cur = lex(v);
  // curv has to outlast this call, so it points at the member lexValue and not at the local v. It
  // holds good until the next token is read.
  lexValue = v;
  curv = &lexValue;
  curPos = -1;
  // The three codes excluded here never enter the list, so curPos stays -1 for them and no
  // position can be kept on them.
  if (recording && cur != L_LIST && cur != L_RUN && cur != L_ENDINPUT) {
    if (tokens.size() >= kTokensMax) fatal(err::OutOfMemory);
    Node& n = tokens.emplace_back();
    n.code = int16_t(cur);
    n.src = curSrc;
    n.line = curLine;
    n.val = v;
    curPos = int32_t(tokens.size() - 1);
  }
  return cur;
}


// Passes over one statement without parsing it: to its ";" or over a balanced block; an
// unmatched closer or the end stays current for the caller.
void Interp::skipStatement(int tok) {
  // The three kinds of bracket share one depth. From the "for" of "for (a; b; c) { d; }" the first
  // two semicolons are passed at depth 1 and the last at depth 1 again, and the final "}" brings
  // it to 0 and ends the skip.
  int depth = 0;
  for (int t = tok ? tok : next();; t = next()) {
    switch (t) {
      case '(': case '[': case '{': ++depth; break;
      case ')': case ']':
        if (--depth < 0) { back(); return; }
        break;
      case '}':
        if (--depth < 0) { back(); return; }
        if (depth == 0) return;
        break;
      case ';':
        if (depth == 0) return;
        break;
      case L_NULL: case L_ENDFUNC: case L_ENDINPUT:
        back();
        return;
      default: break;
    }
  }
}

// "(" expression ")" of if, while and switch, while the script is read.
void Interp::parenthesised(Value& rec) {
  int tok = next();
  if (tok != '(') error(err::Expected, {"("});
  // When "(" is missing, the token already read is taken as the start of the expression, so it
  // isn't lost. expression() leaves the token that ended it in cur, which is what the next line
  // tests.
  expression(tok == '(' ? 0 : tok, rec, 0);
  if (cur != ')') error(err::Expected, {")"});
}

void Interp::blockStatement(Value& rec) {
  if (level >= kScopesMax) {
    error(err::NestingTooDeep);
    // The "{" has been read already, so it is passed in to start the depth at 1; the skip then
    // ends just after the matching "}".
    skipStatement('{');
    return;
  }
  enterScope();
  int tok = next();
  // Declarations are accepted only at the head of the block; from the first other token on,
  // everything goes to statement().
  while (beginsDeclaration(tok)) {
    declaration(tok, rec);
    tok = next();
  }
  for (;;) {
    if (tok == '}') break;
    if (tok == L_NULL || tok == L_ENDFUNC || tok == L_ENDINPUT) {
      // Running off the list during execution can't be recovered from, while in the reading pass
      // it is an ordinary script error. The end token is given back so that the enclosing blocks
      // meet it too.
      if (tok == L_NULL && executing) fatal(err::EndOfTokenList);
      if (!executing) error(err::UnexpectedEof);
      back();
      break;
    }
    statement(tok, rec);
    // After a break, return or goto the rest of the block is not read. Whoever handles the flag
    // sets the replay position, and the scope is still left below.
    if (stopped()) break;
    tok = next();
  }
  leaveScope();
}

void Interp::statement(int tok, Value& rec) {
  // One routine serves both passes. Reading parses the statement and notes token positions in its
  // first node; executing uses those positions to move the replay about. A tok of 0 means the
  // first token is still to be read.
  countStatement();
  if (!tok) tok = next();
  if (stmtDepth >= kNestMax || nativeStackLow()) {
    error(err::NestingTooDeep);
    skipStatement(tok);
    return;
  }
  // Lowers the depth again on whichever of the many returns below is taken.
  struct Depth {
    int& d;
    explicit Depth(int& x) : d(x) { ++d; }
    ~Depth() { --d; }
  } depth(stmtDepth);
  // The statement's first token; control statements keep their positions in its node.
  int32_t at = curPos;
  const Node* node = executing && at >= 0 ? &tokens[size_t(at)] : nullptr;
  // Looks the node up by index at each use, since the list grows while nested statements are read.
  // Without a recorded first token it does nothing.
  auto setPos = [&](int k, int32_t v) {
    if (at >= 0) tokens[size_t(at)].pos[k] = v;
  };
  switch (tok) {
    case '{':
      blockStatement(rec);
      return;
    case ';':
      return;
    case L_IF: {
      if (executing) {
        // pos[0] is the token after the whole statement and pos[1] the first token of the else
        // branch. For "if (a) b; else c;" recorded from 0, these are 9 and 7.
        int32_t end = node ? node->pos[0] : -1, els = node ? node->pos[1] : -1;
        stepOver();
        expression(0, rec, 0);
        if (truth(rec)) {
          statement(0, rec);
        } else if (els >= 0) {
          setReplay(els);
          statement(0, rec);
        }
        // Skips the else branch after a true condition. A goto has already put the replay at its
        // label, which this must not overwrite.
        if (!jumping) setReplay(end);
        return;
      }
      parenthesised(rec);
      statement(0, rec);
      // One token is read ahead to look for an else; if there is none it is the end position and
      // is given back.
      tok = next();
      if (tok == L_ELSE) {
        setPos(1, position() + 1);
        statement(0, rec);
        tok = next();
      }
      setPos(0, position());
      back();
      return;
    }
    case L_WHILE: {
      if (executing) {
        int32_t end = node ? node->pos[0] : -1;
        for (;;) {
          stepOver();
          expression(0, rec, 0);
          if (!truth(rec)) break;
          statement(0, rec);
          if (stopped()) break;
          // Goes back to the "while" token and steps over it; the loop's first line then steps
          // over "(" to reach the condition again.
          setReplay(at);
          stepOver();
        }
        // A break ends at this loop, so the flag is cleared here. After a goto or return the
        // replay position belongs to the label or the caller and is left alone.
        breaking = false;
        if (!jumping && !returning) setReplay(end);
        return;
      }
      parenthesised(rec);
      statement(0, rec);
      next();
      setPos(0, position());
      back();
      return;
    }
    case L_FOR: {
      if (executing) {
        // The positions are the first ";", the second ";", the ")" and the token after the body.
        // "for (i = 0; i < 3; i++) s;" recorded from 0 gives 5, 9, 12 and 15, and a round visits
        // them as condition (5), body (12), step (9).
        int32_t p[4] = {-1, -1, -1, -1};
        if (node) for (int k = 0; k < 4; ++k) p[k] = node->pos[k];
        stepOver();
        expression(0, rec, 0);
        for (;;) {
          setReplay(p[0]);
          stepOver();
          // An empty condition is true.
          bool empty = replayPos >= 0 && size_t(replayPos) < tokens.size() &&
                       tokens[size_t(replayPos)].code == ';';
          if (!empty) {
            expression(0, rec, 0);
            if (!truth(rec)) break;
          }
          setReplay(p[2]);
          stepOver();
          statement(0, rec);
          if (stopped()) break;
          setReplay(p[1]);
          stepOver();
          expression(0, rec, 0);
        }
        breaking = false;
        if (!jumping && !returning) setReplay(p[3]);
        return;
      }
      tok = next();
      if (tok != '(') error(err::Expected, {"("});
      expression(tok == '(' ? 0 : tok, rec, 0);
      if (cur != ';') error(err::Expected, {";"});
      setPos(0, position());
      expression(0, rec, 0);
      if (cur != ';') error(err::Expected, {";"});
      setPos(1, position());
      expression(0, rec, 0);
      if (cur != ')') error(err::Expected, {")"});
      setPos(2, position());
      statement(0, rec);
      next();
      setPos(3, position());
      back();
      return;
    }
    case L_SWITCH: {
      if (switchDepth >= kSwitchesMax) {
        error(err::NestingTooDeep);
        skipStatement(tok);
        return;
      }
      ++switchDepth;
      if (executing) {
        // pos[0] is the ":" of the last case read, pos[1] the ":" of default and pos[2] the
        // closing "}" of the body.
        int32_t end = node ? node->pos[2] : -1, entry = node ? node->pos[0] : -1,
                dflt = node ? node->pos[1] : -1;
        stepOver();
        expression(0, rec, 0);
        int32_t x = isFloating(rec.type.kind) ? toInt32(rec.d) : rec.i;
        int32_t target = -1;
        // Follows the case chain from the last case back to the first. The guard limits the walk
        // to the size of the list, so a chain that looped could not hang the run.
        for (size_t guard = 0; entry >= 0 && size_t(entry) < tokens.size() && guard < tokens.size();
             ++guard) {
          if (tokens[size_t(entry)].pos[0] == x) {
            target = entry + 1;
            break;
          }
          entry = tokens[size_t(entry)].pos[1];
        }
        // Default is considered only after the whole chain has failed, so its place among the
        // cases doesn't matter.
        if (target < 0 && dflt >= 0) target = dflt + 1;
        if (target < 0) {
          setReplay(end + 1);
        } else {
          setReplay(target);
          // Runs on from the chosen label through later ones until the closing "}", which gives
          // the usual fall-through.
          for (;;) {
            int t = next();
            if (t == '}') break;
            if (t == L_NULL) fatal(err::EndOfTokenList);
            if (t == L_ENDFUNC) {
              back();
              break;
            }
            statement(t, rec);
            if (stopped()) break;
          }
          bool wasBreak = breaking;
          breaking = false;
          // Only a break needs moving past the "}". At a normal end the replay is there already,
          // and a goto or return has its own target.
          if (wasBreak) setReplay(end + 1);
        }
        --switchDepth;
        return;
      }
      switchStack.push_back(at);
      parenthesised(rec);
      statement(0, rec);
      setPos(2, position());
      switchStack.pop_back();
      --switchDepth;
      return;
    }
    case L_CASE: {
      expression(0, rec, 0);
      if (cur != ':') {
        error(err::BadSyntax, {"case"});
      } else if (!executing) {
        if (switchStack.empty() || curPos < 0) {
          error(err::BadSyntax, {"case"});
        } else {
          // Puts this case at the head of the switch's chain. With "case 1" having its colon at 8
          // and "case 2" at 14, node 14 holds value 2 and link 8, and the switch points to 14.
          Node& sw = tokens[size_t(switchStack.back())];
          Node& colon = tokens[size_t(curPos)];
          colon.pos[0] = isFloating(rec.type.kind) ? toInt32(rec.d) : rec.i;
          colon.pos[1] = sw.pos[0];
          sw.pos[0] = curPos;
        }
      }
      statement(0, rec);
      return;
    }
    case L_DEFAULT: {
      tok = next();
      if (tok != ':') {
        error(err::BadSyntax, {"default"});
        back();
      } else if (!executing) {
        if (switchStack.empty() || curPos < 0) error(err::BadSyntax, {"default"});
        else tokens[size_t(switchStack.back())].pos[1] = curPos;
      }
      statement(0, rec);
      return;
    }
    case L_BREAK:
      if (next() != ';') {
        error(err::Expected, {";"});
        back();
      }
      if (executing) breaking = true;
      return;
    case L_RETURN:
      tok = next();
      if (tok != ';') expression(tok, rec, 0);
      if (cur != ';') {
        error(err::Expected, {";"});
        if (cur == '}') back();
      }
      if (executing) returning = true;
      return;
    case L_GOTO: {
      // Set only while the name is read, so that the one token is taken as a label.
      gotoLabel = true;
      tok = next();
      gotoLabel = false;
      if (tok != L_SYM) {
        error(err::BadLabel);
        back();
        return;
      }
      Symbol* l = curv->sym;
      if (!executing) {
        // A label may be used before it is defined: the name becomes a label now and gets its
        // position when the definition is read. At execution a value still below 0 is an unknown
        // label.
        if (l->type.kind == T_NONE) l->type.kind = T_LABEL;
        else if (l->type.kind != T_LABEL) error(err::UnknownLabel, {l->name});
      }
      if (next() != ';') {
        error(err::Expected, {";"});
        back();
      }
      if (executing) {
        if (l->type.kind != T_LABEL || l->value < 0) {
          error(err::UnknownLabel, {l->name});
        } else {
          // Must follow the reading of ";", since any token read after this would come from the
          // label. The flag then unwinds the nested statements up to functionBody().
          setReplay(l->value);
          jumping = true;
        }
      }
      return;
    }
    case '}':
      // After a goto into a block, functionBody() runs the statements there one by one and meets
      // the block's "}" by itself; it is passed over.
      if (executing) return;
      break;
    case L_NULL:
      if (executing) fatal(err::EndOfTokenList);
      break;
    case L_ENDFUNC:
      back();
      return;
    case L_ENDINPUT:
      error(err::UnexpectedEof);
      back();
      return;
    case L_SYM:
      if (curv->sym && curv->sym->cls == C_LABEL) {
        Symbol* l = curv->sym;
        if (next() != ':') {
          error(err::BadSyntax, {tokenName(cur)});
          back();
        } else if (!executing) {
          if (l->type.kind == T_LABEL && l->value >= 0) error(err::Redefinition, {l->name});
          l->type.kind = T_LABEL;
          // The token after the colon, so a goto resumes at the labelled statement and not at the
          // label.
          l->value = position() + 1;
        }
        statement(0, rec);
        return;
      }
      break;
    default:
      break;
  }
  // An expression statement.
  expression(tok, rec, 0);
  if (cur != ';') {
    error(err::Expected, {";"});
    // Closers and end tokens are given back for the enclosing construct. Otherwise the offending
    // token is dropped and a ";" right after it is taken too, so reading goes on at the next
    // statement.
    if (cur == '}' || cur == L_ENDFUNC || cur == L_ENDINPUT || cur == L_NULL) {
      back();
    } else if (next() != ';') {
      back();
    }
  }
}

void Interp::functionBody(Value& rec) {
  for (;;) {
    int tok = next();
    if (tok == L_ENDFUNC) break;
    if (tok == L_NULL) fatal(err::EndOfTokenList);
    statement(tok, rec);
    if (jumping) {
      // A goto: go on from the label, in this call's statement loop.
      jumping = false;
      continue;
    }
    // A break outside any loop or switch ends up here and is dropped, so that it can't stop a
    // later one.
    breaking = false;
    if (returning) break;
  }
}

void Interp::callFunction(Symbol* f, Value& rec, size_t argBase) {
  if (f && f->alias) f = f->alias;
  if (!f || f->type.kind != T_FUNC) {
    // While reading, an unknown name is no error yet, as the definition may follow. Nothing is
    // called in that pass.
    if (!executing && (!f || f->type.kind == T_NONE)) return;  // defined further on
    error(err::UnknownFunction, {f ? f->name : std::string()});
    rec = Value{};
    rec.type.kind = T_INT;
    return;
  }
  if (!executing) return;
  Value zero;
  zero.type.kind = T_INT;
  if (f->body < 0) {
    // Declared but never defined: reported at the call, the result is 0.
    error(err::UnknownFunction, {f->name});
    rec = zero;
    return;
  }
  if (callDepth >= kCallsMax || nativeStackLow()) {
    error(err::NestingTooDeep);
    rec = zero;
    return;
  }
  // Arguments go on the value stack last first, each converted to its parameter's type
  // (narrow parameters take whole 4-byte slots).
  size_t nargs = argStack.size() - argBase;
  // Argument 0 is stored last and so lies lowest, where the frame pointer will stand. For two int
  // arguments of 4 bytes the second goes to sp - 4 and the first to sp - 8.
  for (size_t k = nargs; k-- > 0;) {
    Value a = argStack[argBase + k];
    Type pt;
    if (k < f->params.size()) pt = f->params[k]->type;
    else pt.kind = isFloating(a.type.kind) ? T_DOUBLE : a.type.kind == T_PTR ? T_PTR : T_INT;
    if (pt.kind != T_DOUBLE && pt.kind != T_FLOAT && pt.kind != T_STRUCT && pt.kind != T_UNION) {
      convert(a, pt);
      pt = Type{T_INT, 0, nullptr, nullptr};
      if (!isFloating(a.type.kind)) a.type = pt;
    }
    int64_t size = sizeOf(pt);
    if (!mem.setStackPointer(int64_t(mem.stackPointer()) - size)) {
      error(err::MemoryOverflow);
      rec = zero;
      return;
    }
    store(a, DataMemory::address(mem.stackPointer()), pt);
  }
  int32_t newFp = int32_t(mem.stackPointer());
  if (!mem.setStackPointer(int64_t(newFp) + f->value)) {
    // The frame would cross static storage: the call is not made.
    error(err::MemoryOverflow);
    rec = zero;
    return;
  }
  // The callee uses the same reader and flags as its caller, so they are kept here and put back
  // afterwards. rec is left out because it carries the result.
  struct Saved {
    int32_t fp, replayPos, curPos;
    bool returning, replaying, givenBack, breaking;
    int cur, curLine, exprDepth, stmtDepth, switchDepth, level;
    uint16_t curSrc;
    const Value* curv;
  } saved{fp, replayPos, curPos, returning, replaying, givenBack, breaking, cur, curLine,
          exprDepth, stmtDepth, switchDepth, level, curSrc, curv};
  level = 1;  // the callee's blocks nest from its parameter level, as they were read
  fp = newFp;
  replaying = true;
  returning = false;
  breaking = false;
  // Otherwise a token the caller had given back would be read as the first of the body.
  givenBack = false;
  exprDepth = stmtDepth = switchDepth = 0;
  ++callDepth;
  setReplay(f->body);
  functionBody(rec);
  --callDepth;
  fp = saved.fp;
  replayPos = saved.replayPos;
  replaying = saved.replaying;
  returning = saved.returning;
  breaking = saved.breaking;
  givenBack = saved.givenBack;
  cur = saved.cur;
  curv = saved.curv;
  curPos = saved.curPos;
  curLine = saved.curLine;
  curSrc = saved.curSrc;
  exprDepth = saved.exprDepth;
  stmtDepth = saved.stmtDepth;
  switchDepth = saved.switchDepth;
  level = saved.level;
  jumping = false;
  // The result takes the function's declared scalar type, as C converts a return value.
  int32_t rk = f->ret.kind;
  if (rk == T_VOID) {
    rec = Value{};
    rec.type.kind = T_VOID;
  } else if ((isIntegral(rk) || isFloating(rk) || rk == T_PTR) &&
             (isIntegral(rec.type.kind) || isFloating(rec.type.kind) || rec.type.kind == T_PTR)) {
    // A floating value is not converted to a pointer result; it stays as it is.
    if (!(rk == T_PTR && isFloating(rec.type.kind))) convert(rec, f->ret);
  }
}

}  // namespace cint::detail
