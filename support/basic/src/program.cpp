// Loading a module: the tables are decoded, every instruction is checked (operands, jump
// targets, stack depth, where references may go) and member references are bound by name
// and signature to the registered library.
#include "program.h"

#include <map>

namespace basic {

BasProgram::~BasProgram() {
  // Freed directly because strRelease ignores their negative counts. Values in a context may still
  // point at these strings and would read the count on release, so contexts have to be destroyed
  // first.
  for (auto& v : lits)
    if (v.t == VT_STR) std::free(v.s);
}

uint16_t BasProgram::lineOf(uint32_t offset) const {
  uint16_t line = 0;
  size_t lo = 0, hi = lines.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (lines[mid].offset <= offset) { line = lines[mid].line; lo = mid + 1; }
    else hi = mid;
  }
  return line;
}

// The name must already be in lower case. With duplicates the first match in table order wins, and
// -1 means none.
int BasProgram::findRoutine(const std::string& lname, bool publicOnly) const {
  for (size_t k = 0; k < t.routines.size(); ++k)
    if (t.routines[k].name == lname && (!publicOnly || (t.routines[k].flags & RT_PUBLIC))) return int(k);
  return -1;
}

// Arrays and references are states a slot takes while running, not types a module may declare, so
// VT_ARR and VT_REF are refused.
static bool validType(uint8_t t) {
  switch (t) {
    case VT_EMPTY: case VT_INT: case VT_LONG: case VT_DBL: case VT_STR: case VT_OBJ: case VT_BOOL: return true;
  }
  return false;
}

namespace {
// What an instruction does to the operand stack: how many it pops and pushes, and whether
// it may take references (call arguments) or makes one.
struct Effect {
  int pops, pushes;
  // ends marks an instruction after which control does not go on to the next one.
  bool takesRefs = false, makesRef = false, ends = false;
};
}  // namespace

// Checks each routine in two passes over its bytes and notes the "$init" routine on the way. The
// tables have to be decoded first, and initRoutine has to be negative on entry. On failure the
// reason is in why and the program is not fit to run.
bool verifyProgram(BasProgram* p, std::string* why) {
  auto bad = [&](const std::string& w) { *why = w; return false; };
  const auto& t = p->t;
  const uint8_t* code = p->code.data();
  for (auto g : t.globalTypes)
    if (!validType(g)) return bad("a global of unknown type");
  for (size_t ri = 0; ri < t.routines.size(); ++ri) {
    const RoutineInfo& r = t.routines[ri];
    if (r.name == "$init") {
      if (p->initRoutine >= 0 || r.nParams) return bad("a second module initialiser");
      p->initRoutine = int(ri);
    }
    // The length is compared with what remains after the offset, since adding the two 32-bit
    // fields could wrap. With 100 bytes of code and offset 90, a length of 10 passes and 11 does
    // not.
    if (r.length == 0 || r.offset > p->code.size() || p->code.size() - r.offset < r.length)
      return bad("a routine lies outside the code");
    // The result slot follows the parameters, so even a routine without parameters needs one
    // local.
    if (r.nLocals < r.nParams + 1) return bad("a routine lacks its result slot");
    // The top bit is the by-reference mark and is masked off before the type is checked: 0x83 is a
    // Long passed by reference.
    for (uint8_t f : r.paramFlags)
      if (!validType(f & 0x7F) || (f & 0x7F & ~0x3F)) return bad("a parameter of unknown type");
    for (uint8_t lt : r.localTypes)
      if (!validType(lt)) return bad("a local of unknown type");
    // Only by-reference parameters hold references. The _L instructions refuse these slots and the
    // _R instructions accept nothing else, so a slot is never read in the wrong way.
    auto isRefSlot = [&](uint16_t s) { return s < r.nParams && (r.paramFlags[s] & PF_BYREF); };
    // First pass: instruction starts.
    std::vector<uint8_t> start(r.length + 1, 0);
    uint32_t pc = 0;
    while (pc < r.length) {
      start[pc] = 1;
      uint8_t o = code[r.offset + pc];
      int ob = opOperandBytes(o);
      if (ob < 0) return bad("an unknown instruction");
      // Once this holds for the whole routine, the second pass can read operands without bounds
      // checks of its own.
      if (r.length - pc - 1 < uint32_t(ob)) return bad("an instruction runs past its routine");
      pc += 1 + uint32_t(ob);
    }
    // Second pass: operands and the stack, in code order (only JMP_BACK and FOR_NEXT_L go back).
    std::map<uint32_t, std::vector<uint8_t>> pending;  // forward targets: the stack's reference marks
    std::map<uint32_t, std::vector<uint8_t>> seen;     // backward targets' states
    std::vector<uint8_t> st;  // 1 = a reference
    bool live = true;
    pc = 0;
    while (pc < r.length) {
      const uint8_t* ip = code + r.offset + pc;
      uint8_t o = ip[0];
      // Operands are stored low byte first, and k counts from the first operand byte: 0x34 0x12
      // reads as 0x1234.
      auto u16at = [&](int k) { return uint16_t(ip[1 + k] | ip[2 + k] << 8); };
      auto i32at = [&](int k) {
        return int32_t(uint32_t(ip[1 + k]) | uint32_t(ip[2 + k]) << 8 | uint32_t(ip[3 + k]) << 16 | uint32_t(ip[4 + k]) << 24);
      };
      uint32_t next = pc + 1 + uint32_t(opOperandBytes(o));
      auto it = pending.find(pc);
      // After an instruction that ends the flow, the stack is known only from an earlier forward
      // jump to this place. Without one, the code is checked as if it began with an empty stack.
      if (!live) {
        st.clear();
        if (it != pending.end()) st = it->second;
        live = true;
      } else if (it != pending.end() && it->second != st) {
        return bad("the stack differs where paths meet");
      }
      if (it != pending.end()) pending.erase(it);
      // Recorded before the instruction takes effect, because a backward jump arrives with the
      // stack as it stands here.
      seen[pc] = st;
      Effect e{0, 0};
      auto local = [&](uint16_t s) { return s < r.nLocals && !isRefSlot(s); };
      // Jumps count from the next instruction and have to land on an instruction start inside the
      // routine. A five-byte jump at 10 with -15 gives 0, a backward target; with 0 it gives 15, a
      // forward one. The direction must suit the instruction, so a plain OP_JMP cannot form a loop
      // that skips the abort check. The 64-bit sum cannot overflow.
      auto target = [&](int32_t rel, bool back) -> int64_t {
        int64_t tg = int64_t(next) + rel;
        if (tg < 0 || tg >= int64_t(r.length) || !start[size_t(tg)]) return -1;
        if (back != (tg <= int64_t(pc))) return -1;
        return tg;
      };
      switch (o) {
        case OP_NOP: break;
        case OP_PUSH_INT: case OP_PUSH_LONG: case OP_PUSH_EMPTY: case OP_PUSH_BOOL: e = {0, 1}; break;
        case OP_PUSH_LIT: if (u16at(0) >= t.literals.size()) return bad("a literal out of range"); e = {0, 1}; break;
        case OP_LOAD_L: case OP_STORE_L: case OP_REF_L:
          if (!local(u16at(0))) return bad("a local out of range");
          e = o == OP_STORE_L ? Effect{1, 0} : Effect{0, 1};
          e.makesRef = o == OP_REF_L;
          break;
        case OP_ELEM_LOAD_L: case OP_ELEM_STORE_L: case OP_DIM_L:
          if (!local(u16at(0))) return bad("a local out of range");
          e = o == OP_ELEM_LOAD_L ? Effect{1, 1} : Effect{2, 0};
          // The type byte follows the two-byte slot number, hence ip[3].
          if (o == OP_DIM_L && !validType(ip[3])) return bad("an array of unknown type");
          break;
        case OP_LOAD_G: case OP_STORE_G: case OP_REF_G: case OP_ELEM_LOAD_G: case OP_ELEM_STORE_G: case OP_DIM_G:
          if (u16at(0) >= t.globalTypes.size()) return bad("a global out of range");
          e = o == OP_STORE_G ? Effect{1, 0} : o == OP_ELEM_LOAD_G ? Effect{1, 1}
            : (o == OP_ELEM_STORE_G || o == OP_DIM_G) ? Effect{2, 0} : Effect{0, 1};
          e.makesRef = o == OP_REF_G;
          if (o == OP_DIM_G && !validType(ip[3])) return bad("an array of unknown type");
          break;
        case OP_LOAD_R: case OP_STORE_R: case OP_REF_R: case OP_ELEM_LOAD_R: case OP_ELEM_STORE_R:
          if (!isRefSlot(u16at(0))) return bad("a reference slot that is none");
          e = o == OP_STORE_R ? Effect{1, 0} : o == OP_ELEM_LOAD_R ? Effect{1, 1} : o == OP_ELEM_STORE_R ? Effect{2, 0} : Effect{0, 1};
          e.makesRef = o == OP_REF_R;
          break;
        // Discarding is harmless for a reference, so OP_POP takes one where arithmetic would not.
        case OP_POP: e = {1, 0}; e.takesRefs = true; break;
        case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: case OP_IDIV: case OP_MOD: case OP_CONCAT:
        case OP_EQ: case OP_NE: case OP_LT: case OP_LE: case OP_GT: case OP_GE: case OP_AND: case OP_OR:
        case OP_XOR:
          e = {2, 1};
          break;
        case OP_NEG: case OP_NOT: e = {1, 1}; break;
        case OP_JMP: case OP_JF: case OP_JT: {
          e = o == OP_JMP ? Effect{0, 0} : Effect{1, 0};
          int64_t tg = target(i32at(0), false);
          if (tg < 0) return bad("a jump to no instruction");
          // The target sees the stack without the condition that OP_JF and OP_JT pop, so that
          // state is what gets stored for it.
          std::vector<uint8_t> after = st;
          if (after.size() < size_t(e.pops)) return bad("the stack runs empty");
          after.resize(after.size() - size_t(e.pops));
          for (uint8_t m : after) (void)m;
          if (e.pops && st.back()) return bad("a reference used as a value");
          // Two forward jumps to one place must bring equal stacks, down to which entries are
          // references.
          auto pit = pending.find(uint32_t(tg));
          if (pit != pending.end() && pit->second != after) return bad("the stack differs where paths meet");
          pending[uint32_t(tg)] = after;
          // Only the unconditional jump ends the flow; the other two may fall through.
          e.ends = o == OP_JMP;
          break;
        }
        case OP_JMP_BACK: {
          int64_t tg = target(i32at(0), true);
          // A loop must return with the stack it started with. That is why a single pass in code
          // order is enough, with no repeated checking of loop bodies.
          if (tg < 0 || seen[uint32_t(tg)] != st) return bad("a backward jump to another stack");
          e.ends = true;
          break;
        }
        // Three slot numbers fill operand bytes 0 to 5, so the jump distance starts at 6. The flow
        // also continues below, for when the loop is over.
        case OP_FOR_NEXT_L: {
          if (!local(u16at(0)) || !local(u16at(2)) || !local(u16at(4))) return bad("a local out of range");
          int64_t tg = target(i32at(6), true);
          if (tg < 0 || seen[uint32_t(tg)] != st) return bad("a backward jump to another stack");
          break;
        }
        case OP_CALL: {
          uint16_t callee = u16at(0);
          if (callee >= t.routines.size() || t.routines[callee].nParams != ip[3]) return bad("a call to no routine");
          e = {ip[3], 1};
          e.takesRefs = true;
          break;
        }
        // The tables hold nothing but a name for an external routine, so its argument count cannot
        // be compared here as it is for OP_CALL.
        case OP_CALL_EXT:
          if (u16at(0) >= t.externs.size()) return bad("a call to no name");
          e = {ip[3], 1};
          e.takesRefs = true;
          break;
        case OP_RET: case OP_HALT: e.ends = true; break;
        case OP_MEMBER: {
          uint16_t m = u16at(0);
          if (m >= t.members.size()) return bad("a member reference out of range");
          const MemberRef& mr = t.members[m];
          if ((mr.flags & (MR_GLOBAL_OBJ | MR_GLOBAL_VAR)) || mr.argc != ip[3]) return bad("a member call that does not match");
          // The object counts in argc but not in args: a method with two arguments has args.size()
          // 2 and argc 3. A late reference carries no argument types, so this comparison leaves it
          // out.
          if (!(mr.flags & MR_LATE) && mr.args.size() + ((mr.flags & MR_OBJECT) ? 1 : 0) != mr.argc)
            return bad("a member call that does not match");
          if ((mr.flags & MR_LATE) && (!(mr.flags & MR_OBJECT) || mr.argc < 1)) return bad("a late member without an object");
          if (!(mr.flags & MR_LATE) && (mr.flags & MR_OBJECT) && mr.argc < 1) return bad("a member call without its object");
          e = {ip[3], 1};
          break;
        }
        case OP_GLOBAL_OBJ: case OP_GLOBAL_VAR: {
          uint16_t m = u16at(0);
          if (m >= t.members.size() || !(t.members[m].flags & (o == OP_GLOBAL_OBJ ? MR_GLOBAL_OBJ : MR_GLOBAL_VAR)) ||
              (t.members[m].flags & MR_LATE))
            return bad("a global reference out of range");
          e = {0, 1};
          break;
        }
        case OP_BUILTIN:
          if (ip[1] >= BF_COUNT || ip[2] < kBuiltins[ip[1]].minArgs || ip[2] > kBuiltins[ip[1]].maxArgs)
            return bad("an unknown function");
          e = {ip[2], 1};
          break;
        case OP_FOR_PREP: e = {3, 3}; break;
        case OP_FOR_TEST: e = {3, 1}; break;
        default: return bad("an unknown instruction");
      }
      // Tested before anything is popped, since back() and pop_back() on an empty vector are
      // undefined.
      if (st.size() < size_t(e.pops)) return bad("the stack runs empty");
      for (int k = 0; k < e.pops; ++k) {
        if (st.back() && !e.takesRefs) return bad("a reference used as a value");
        st.pop_back();
      }
      for (int k = 0; k < e.pushes; ++k) st.push_back(e.makesRef ? 1 : 0);
      if (st.size() > r.maxStack) return bad("the stack grows past its bound");
      if (e.ends) live = false;
      pc = next;
    }
    // The last instruction must end the flow, or execution would run on into bytes that belong to
    // another routine or to none.
    if (live) return bad("a routine runs past its end");
    if (!pending.empty()) return bad("a jump to no instruction");
  }
  return true;
}

// Fills one BoundMember per member reference at the same index, so a member operand serves both
// tables. It stops at the first reference that fails and leaves the rest unbound.
bool bindProgram(BasProgram* p, std::string* why) {
  const Library* lib = p->lib.get();
  p->members.resize(p->t.members.size());
  for (size_t k = 0; k < p->t.members.size(); ++k) {
    const MemberRef& mr = p->t.members[k];
    BoundMember& b = p->members[k];
    unsigned kinds = ((mr.flags & MR_LATE) ? 1 : 0) + ((mr.flags & MR_GLOBAL_OBJ) ? 1 : 0) + ((mr.flags & MR_GLOBAL_VAR) ? 1 : 0);
    if (kinds > 1) { *why = "a member reference of two kinds"; return false; }
    // The class is known only at run time, so nothing is looked up; a program whose references are
    // all late loads even without a library.
    if (mr.flags & MR_LATE) { b.late = true; b.hasObject = true; continue; }
    if (!lib) { *why = "no object model is registered for " + mr.cls + "." + mr.name; return false; }
    // An empty class name gives -1, which makes findMember search the functions outside classes.
    int cls = mr.cls.empty() ? -1 : lib->findClass(lower(mr.cls));
    if (!mr.cls.empty() && cls < 0) { *why = "the object model has no class " + mr.cls; return false; }
    if (mr.flags & MR_GLOBAL_OBJ) {
      if (cls < 0 || lib->classes[size_t(cls)].def.globalId == BI_NO_GLOBAL) { *why = "no global object " + mr.cls; return false; }
      b.cls = cls;
      b.id = lib->classes[size_t(cls)].def.globalId;
      continue;
    }
    // A global variable is bound to the first member of its class, which is why a class without
    // members is refused.
    if (mr.flags & MR_GLOBAL_VAR) {
      const BiVariable* v = lib->findVariable(lower(mr.name));
      if (cls < 0 || !v || v->type != 13 || !sameName(v->cls, mr.cls) || lib->classes[size_t(cls)].def.members.empty()) {
        *why = "no global variable " + mr.name;
        return false;
      }
      const BiMember& m = lib->classes[size_t(cls)].def.members[0];
      b.cls = cls;
      b.id = m.id;
      b.kind = m.kind & 7;
      b.resultType = m.result.type;
      b.resultCls = m.result.type == 13 ? lib->findClass(lower(m.result.cls)) : -1;
      b.varMode = v->value == 3 ? 3 : 4;
      continue;
    }
    // The kind becomes a one-bit mask, so a member of the same name but another kind is not found:
    // kind 2 searches with mask 4.
    const BiMember* m = lib->findMember(cls, lower(mr.name), 1u << (mr.kind & 7));
    // The whole signature is compared, so a library that has changed since compilation is refused
    // at load and not in the middle of a call. A null m ends the test at once, and the loop stops
    // at the first difference.
    bool same = m && m->args.size() == mr.args.size() && m->result.type == mr.result.type &&
                sameName(m->result.cls, mr.result.cls);
    for (size_t a = 0; same && a < mr.args.size(); ++a)
      same = m->args[a].type == mr.args[a].type && sameName(m->args[a].cls, mr.args[a].cls);
    if (!same) {
      *why = "the object model has no member " + (mr.cls.empty() ? std::string() : mr.cls + ".") + mr.name +
             " of this signature";
      return false;
    }
    b.id = m->id;
    b.kind = m->kind & 7;
    b.hasObject = (mr.flags & MR_OBJECT) != 0;
    // The types cover the declared arguments only; hasObject tells that an object precedes them.
    for (auto& a : m->args) b.argTypes.push_back(a.type);
    b.resultType = m->result.type;
    b.resultCls = m->result.type == 13 ? lib->findClass(lower(m->result.cls)) : -1;
    b.cls = cls;
  }
  return true;
}

}  // namespace basic
