// The escape-sequence parser shared by every emulation, the default put-character
// operation, the character map and the way replies reach the host.
#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "terminal.h"

namespace engine {

void Terminal::loadTable(const SeqEntry* table, size_t count) {
  seqRows.clear();
  seqRows.reserve(count);
  c0InSequence = 0;  // the emulation that loads a table says where its controls act
  stateGroups = 0;
  stateStart.fill(0);
  stateCount.fill(0);
  seqIndex.clear();
  for (size_t i = 0; i < count; ++i) {
    if (table[i].next == kMarker) {
      if (stateGroups >= int(stateStart.size())) break;
      stateStart[size_t(stateGroups)] = uint16_t(seqRows.size());
      ++stateGroups;
      continue;
    }
    if (stateGroups == 0) continue;  // rows before the first marker belong to no state
    seqRows.push_back(table[i]);
    ++stateCount[size_t(stateGroups - 1)];
  }
  buildSeqIndex();
}

// For each state, the first row whose range holds each character (earlier rows win).
void Terminal::buildSeqIndex() {
  seqIndex.assign(size_t(stateGroups), {});
  for (int st = 0; st < stateGroups; ++st) {
    auto& idx = seqIndex[size_t(st)];
    idx.fill(0xFFFF);
    for (int i = stateCount[size_t(st)] - 1; i >= 0; --i) {
      const SeqEntry& r = seqRows[size_t(stateStart[size_t(st)] + i)];
      for (int c = r.first; c <= r.last; ++c) idx[size_t(c)] = uint16_t(stateStart[size_t(st)] + i);
    }
  }
  seqClass.assign(seqIndex.size(), {});
  for (size_t st = 0; st < seqIndex.size(); ++st) {
    for (size_t c = 0; c < 256; ++c) {
      const uint16_t at = seqIndex[st][c];
      uint8_t k = kSeqNone;
      if (at != 0xFFFF) {
        const SeqEntry& r = seqRows[at];
        k = kSeqAction;
        if (r.next == st && r.action == act::collectDigit) k = kSeqDigit;
        if (r.next == st && r.action == act::nextParam) k = kSeqNext;
        if (r.next != 0 && r.action == act::nop) k = kSeqEnter;
        if (r.next != 0 && r.action == act::clearParams) k = kSeqBegin;
      }
      seqClass[st][c] = k;
    }
  }
  seqPlainDigits.assign(seqClass.size(), 0);
  for (size_t st = 0; st < seqClass.size(); ++st) {
    bool plain = seqClass[st][';'] == kSeqNext;
    for (int c = '0'; c <= '9'; ++c) plain = plain && seqClass[st][size_t(c)] == kSeqDigit;
    seqPlainDigits[st] = plain;
  }
  // ESC [ where the two rows only go on to the next state, one of them clearing the parameters.
  csiState = -1;
  const auto plain = [](uint8_t k) { return k == kSeqEnter || k == kSeqBegin; };
  if (!seqClass.empty() && plain(seqClass[0][0x1B])) {
    const size_t esc = seqRows[seqIndex[0][0x1B]].next;
    if (esc < seqClass.size() && plain(seqClass[esc]['[']) &&
        (seqClass[0][0x1B] == kSeqBegin || seqClass[esc]['['] == kSeqBegin))
      csiState = seqRows[seqIndex[esc]['[']].next;
  }
}

static const SeqEntry* findRow(const Terminal& t, int st, uint8_t c) {
  if (st < 0 || size_t(st) >= t.seqIndex.size()) return nullptr;
  uint16_t i = t.seqIndex[size_t(st)][c];
  return i == 0xFFFF ? nullptr : &t.seqRows[i];
}

static void clearSequence(Terminal& t) {
  t.decParams[0] = 0;
  t.codedParams[0] = 0;
  t.decIndex = t.codedIndex = 0;
  t.privateMarker = false;
}

void Terminal::clearParams() {
  state = 0;
  clearSequence(*this);
}

static void captureAndEcho(Terminal& t, uint8_t c) {
  TerminalHost* h = t.host;
  if (t.capWants(CAP_CHARS)) h->captureChar(CAP_CHARS, c);
  if (t.echoChars()) h->echoChar(c);
}

// Is a line end the echo of what the user typed (chat mode)? Takes it out of the buffer.
static bool ownLineEnd(Terminal& t, uint8_t c) {
  if (!t.chatMode) return true;
  if (!t.typed.empty() && t.typed.front() == c) {
    t.typed.erase(t.typed.begin());
    return true;
  }
  return false;
}

// A C0 control inside a sequence of a DEC emulation: it acts as it does in the ground state
// and the sequence, its parameters included, goes on. A control that would start a state of
// its own there (the transfer detectors) or that the ground state does not know is ignored.
static void controlInSequence(Terminal& t, uint8_t c) {
  const SeqEntry* row = findRow(t, 0, c);
  if (!row || row->next != 0) return;
  const int keep = t.state;
  const auto dec = t.decParams;
  const auto coded = t.codedParams;
  const int decIndex = t.decIndex, codedIndex = t.codedIndex;
  const bool marker = t.privateMarker;
  t.state = 0;
  trmParseChar(t, c);
  // An action that changed the emulation or entered a state of its own keeps what it made.
  if (t.state != 0) return;
  t.state = keep;
  t.decParams = dec;
  t.codedParams = coded;
  t.decIndex = decIndex;
  t.codedIndex = codedIndex;
  t.privateMarker = marker;
  t.rxChar = c;
}

void trmParseChar(Terminal& t, uint8_t c) {
  t.result = 0;
  t.rxChar = c;
  if (t.state == 0) {
    if (c >= 32 && c <= t.highestPrintable) {
      t.slots.putChar(t);
      captureAndEcho(t, c);
      return;
    }
    if (t.pendingFlag) t.flushPending();
    if (c == 13) {
      if (ownLineEnd(t, c))
        act::carriageReturn(t);
      else
        carriageReturnChat(t);
      captureAndEcho(t, c);
      return;
    }
    if (c == 10) {
      if (ownLineEnd(t, c)) {
        act::lineFeed(t);
        t.addLines(1);
      } else {
        lineFeedChat(t);
      }
      captureAndEcho(t, c);
      return;
    }
  }
  if (t.pendingFlag) t.flushPending();
  if (c < 32 && t.state != 0 && c != 0x18 && c != 0x1A && c != 0x1B && t.state < 64 &&
      ((t.c0InSequence >> t.state) & 1)) {
    controlInSequence(t, c);
    return;
  }
  const SeqEntry* row = findRow(t, t.state, c);
  if (!row) {
    t.state = 0;
    row = findRow(t, 0, c);
    if (row && row->next != 0) {
      captureAndEcho(t, c);
    } else {
      t.clearParams();
      return;
    }
  }
  t.state = row->next;
  row->action(t);
  if (t.state == 0) clearSequence(t);
}

// How many of the first n bytes are parameter digits or separators (0-9 and ';').
static size_t paramSpan(const uint8_t* data, size_t n) {
  size_t i = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9), semi = _mm_set1_epi8(';');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i d = _mm_sub_epi8(v, zero);
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);
    const unsigned ok = unsigned(_mm_movemask_epi8(_mm_or_si128(digit, _mm_cmpeq_epi8(v, semi))));
    if (ok != 0xFFFF) return i + size_t(__builtin_ctz(~ok));
  }
#endif
  while (i < n && ((data[i] >= '0' && data[i] <= '9') || data[i] == ';')) ++i;
  return i;
}

// Takes the digits and separators of data[i, end) into the parameters, the value in hand
// (dv, cv) being that of slot (di, ci), without a branch per character (which of the two each
// one is cannot be foretold). The value in hand at the end is left for the caller to store; a
// stored parameter keeps its low 16 bits, as one step at a time does.
[[gnu::always_inline]] static inline void takePlainParams(Terminal& t, const uint8_t* data, size_t& i, size_t end, uint32_t& dv, uint32_t& cv,
                                                       size_t& di, size_t& ci) {
  for (; i < end; ++i) {
    const uint32_t c = data[i];
    const bool sep = c == ';';
    const uint32_t d = c - '0', ndv = dv * 10 + d, ncv = cv * 16 + d;
    t.decParams[di] = uint16_t(sep ? dv : ndv);
    t.codedParams[ci] = sep ? cv : ncv;
    dv = sep ? 0 : ndv;
    cv = sep ? 0 : ncv;
    di = sep ? (di == 9 ? 0 : di + 1) : di;
    ci = sep ? (ci == 9 ? 0 : ci + 1) : ci;
  }
  t.decIndex = int(di);
  t.codedIndex = int(ci);
}

// A table row other than a plain parameter row, for the character c: answers the state it
// leaves (its parameters cleared when that is the ground state).
[[gnu::always_inline]] static inline int runSequenceRow(Terminal& t, const SeqEntry& row, uint8_t c) {
  t.rxChar = c;
  t.result = 0;
  t.state = row.next;
  if (row.action == act::collectDigit)
    t.collectParamDigit();
  else if (row.action == act::nextParam)
    t.beginNextParam();
  else
    row.action(t);
  if (t.state == 0) clearSequence(t);
  return t.state;
}

// An escape or control sequence from its ESC on, or from where the parser stands inside one,
// taken through the table as trmParseChar takes it byte by byte, without the per-byte
// dispatch, while nothing else watches each byte. It stops when the sequence ends, before any
// control character (those keep their own rules inside a sequence), before a byte its state
// does not know and at the end of the run: what is left goes on byte by byte. Answers how
// many bytes it took.
size_t Terminal::sequenceRun(const uint8_t* data, size_t n) {
  if (n == 0 || (state == 0 && data[0] != 0x1B)) return 0;
  const size_t groups = seqClass.size();
  size_t i = 0;
  int st = state;
  if (st == 0 && csiState >= 0 && n > 2 && data[1] == '[' && data[2] >= 32 && !pendingFlag) {
    // ESC [ as the two rows take it: the parameters cleared, on to the sequence's state.
    clearSequence(*this);
    rxChar = '[';
    result = 0;
    st = csiState;
    i = 2;
    if (seqPlainDigits[size_t(st)]) {
      // The common sequence, digits and separators and then its final character, in one go
      // (the parameters as the loop below takes them).
      const size_t end = i + paramSpan(data + i, n - i);
      if (end > i) {
        uint32_t dv = 0, cv = 0;
        size_t di = 0, ci = 0;
        takePlainParams(*this, data, i, end, dv, cv, di, ci);
        decParams[di] = uint16_t(dv);
        codedParams[ci] = cv;
        rxChar = data[i - 1];
        if (i == n || data[i] < 32) {  // the run ends inside the sequence, or a control comes
          state = st;
          noteScreenWork(i);
          return i;
        }
      }
      const uint8_t* cls = seqClass[size_t(st)].data();
      if (cls[data[i]] == kSeqAction) {
        const uint8_t c = data[i++];
        st = runSequenceRow(*this, seqRows[seqIndex[size_t(st)][c]], c);
        if (st == 0 || i == n || data[i] < 32 || bytesWatched()) {
          state = st;
          noteScreenWork(i);
          return i;
        }
      }
    }
  }
  while (size_t(st) < groups) {
    const uint8_t* cls = seqClass[size_t(st)].data();
    uint8_t k = cls[data[i]];
    if (k == kSeqNone) break;
    if (pendingFlag) flushPending();
    if (k == kSeqEnter || k == kSeqBegin) {
      const uint8_t c = data[i++];
      rxChar = c;
      result = 0;
      st = seqRows[seqIndex[size_t(st)][c]].next;
      if (k == kSeqBegin) clearSequence(*this);
    } else if (k != kSeqAction) {
      // Parameter characters that stay in this state, as many as follow one another: the
      // values are built in registers (a stored parameter keeps its low 16 bits, as one step
      // at a time does).
      size_t di = size_t(std::clamp(decIndex, 0, 9)), ci = size_t(std::clamp(codedIndex, 0, 9));
      uint32_t dv = decParams[di], cv = codedParams[ci];
      bool marker = privateMarker;
      if (seqPlainDigits[size_t(st)] && !marker && size_t(decIndex) == di && size_t(codedIndex) == ci) {
        // Digits and separators only: the span is found first, then taken in one go.
        takePlainParams(*this, data, i, i + paramSpan(data + i, n - i), dv, cv, di, ci);
        k = i < n ? cls[data[i]] : uint8_t(kSeqNone);
      }
      for (; k == kSeqDigit || k == kSeqNext;) {
        const uint8_t c = data[i];
        if (k == kSeqDigit) {
          if (c == '?' && ci == 0) marker = true;
          if (marker && c != '?' && cv == 0) cv = 15;
          dv = dv * 10 + uint32_t(c - '0');
          cv = cv * 16 + uint32_t(c - '0');
        } else {
          decParams[di] = uint16_t(dv);
          codedParams[ci] = cv;
          decIndex = (decIndex + 1) % 10;
          codedIndex = (codedIndex + 1) % 10;
          di = size_t(decIndex);
          ci = size_t(codedIndex);
          dv = cv = 0;
        }
        if (++i == n) break;
        k = cls[data[i]];
      }
      decParams[di] = uint16_t(dv);
      codedParams[ci] = cv;
      privateMarker = marker;
      rxChar = data[i - 1];
      result = 0;
    } else {
      const uint8_t c = data[i++];
      st = runSequenceRow(*this, seqRows[seqIndex[size_t(st)][c]], c);
      // Only an action of the table's own (not the parameter ones) can change who watches;
      // once the sequence is over the caller looks.
      if (st != 0 && bytesWatched()) break;
    }
    if (st == 0 || i == n || data[i] < 32) break;
  }
  state = st;
  noteScreenWork(i);
  return i;
}

void Terminal::flushPending() {
  if (pendingStart <= curCol && hasArrays()) {
    textCursor(curRow, pendingStart);
    int last = insertMode ? std::max<int>(int(rowLength(curRow)) - 1, curCol) : curCol;
    markCells(curRow, pendingStart, std::min(last, lastCol));
    textCursor(curRow, curCol);
  }
  pendingFlag = false;
  pendingStart = curCol;
}

static void flushChatPending(Terminal& t) {
  if (t.chatPendingStart <= t.chatCol) t.markCells(t.chatRow, t.chatPendingStart, std::min(t.chatCol, t.lastCol));
  t.chatPendingFlag = false;
  t.chatPendingStart = t.chatCol;
}

void trmPutChar(Terminal& t) {
  if (!t.hasArrays()) return;
  bool chat = false;
  if (t.chatMode) {
    if (!t.typed.empty() && t.typed.front() == t.rxChar)
      t.typed.erase(t.typed.begin());
    else
      chat = true;
  }
  int row = chat ? t.chatRow : t.curRow;
  int col = chat ? t.chatCol : t.curCol;
  uint8_t* text = t.rowText(row);
  uint32_t* at = t.rowAttrs(row);
  if (t.insertMode) {
    size_t len = t.rowLength(row);
    if (len >= size_t(t.lastCol + 2)) {
      len = size_t(t.lastCol + 1);
      text[len] = 0;
    }
    if (size_t(col) < len) {
      std::memmove(text + col + 1, text + col, len - size_t(col));
      std::memmove(at + col + 1, at + col, (len - size_t(col)) * sizeof(uint32_t));
      text[std::min<size_t>(len + 1, size_t(t.lastCol + 1))] = 0;
    }
  }
  uint8_t code = t.charMap[t.rxChar];
  if (code == 0) return;
  // A cursor beyond the row's text (after a line feed onto a cleared row) pads with blanks.
  t.padText(row, text, col);
  text[col] = code;
  at[col] = t.curAttr;
  if (chat) {
    if (!t.chatPendingFlag || t.chatPendingStart > col) t.chatPendingStart = col;
    t.chatPendingFlag = true;
  } else {
    t.notePending(col);
  }
  ++col;
  if (col > t.lastCol) {
    if (t.autoWrap) {
      if (chat) {
        flushChatPending(t);
      } else {
        t.flushPending();
      }
      handOnLine(t, row, false, false);
      row = rowAfterLineEnd(t, row);
      col = 0;
      if (chat) {
        t.chatRow = row;
      } else {
        t.curRow = row;
      }
    } else {
      col = t.lastCol;
    }
  }
  if (chat) {
    t.chatCol = col;
    t.result = 1;
    flushChatPending(t);
  } else {
    t.curCol = col;
    t.result = 1;
    t.flushPending();
  }
}

void Terminal::setCharMap(bool full) {
  for (int i = 0; i < 256; ++i) charMap[size_t(i)] = uint8_t(i < 128 ? i : (full ? i : i - 128));
  charMapChanged();
}

void Terminal::applyCharSet(int half, uint8_t designator) {
  charMapChanged();
  uint8_t* m = charMap.data() + (half ? 128 : 0);
  auto set = [&](int pos, int v) { m[pos] = uint8_t(v); };
  switch (designator) {
    case '0': {
      static constexpr uint8_t g[] = {32, 4, 177, 72, 70, 82, 76, 248, 241, 78, 86, 217, 191, 218, 192, 197,
                                  196, 196, 196, 196, 196, 195, 180, 193, 194, 179, 243, 242, 227, 240, 156, 250};
      static_assert(sizeof g == 32);
      for (int i = 0; i < 32; ++i) set(95 + i, g[i]);
      break;
    }
    case '<': {
      static constexpr uint8_t s[] = {
          32,  173, 155, 156, 32,  157, 32,  21,  15,  67,  166, 174, 32,  32,  32,  32,  248, 241, 253, 51,
          32,  230, 20,  250, 32,  49,  167, 175, 172, 171, 32,  168, 65,  65,  65,  65,  142, 143, 146, 128,
          69,  144, 69,  69,  73,  73,  73,  73,  32,  165, 79,  79,  79,  79,  153, 79,  237, 85,  85,  85,
          154, 89,  32,  225, 133, 160, 131, 97,  132, 134, 145, 135, 138, 130, 136, 137, 141, 161, 140, 139,
          32,  164, 149, 162, 147, 111, 148, 111, 111, 151, 163, 150, 129, 152, 32,  32};
      static_assert(sizeof s == 96);
      for (int i = 0; i < 96; ++i) set(32 + i, s[i]);
      break;
    }
    case 'A':
      set(35, 156);
      break;
    case 'K':
      set(64, 21), set(91, 142), set(92, 153), set(93, 154), set(123, 132), set(124, 148), set(125, 129),
          set(126, 225);
      break;
    case 'Q':
      set(64, 133), set(91, 131), set(92, 135), set(93, 136), set(94, 140), set(96, 147), set(123, 130),
          set(124, 151), set(125, 138), set(126, 150);
      break;
    case 'R':
      set(35, 156), set(64, 133), set(91, 248), set(92, 135), set(93, 21), set(123, 130), set(124, 151),
          set(125, 138), set(126, 249);
      break;
    default:
      break;
  }
}

void Terminal::sendToHost(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) host->putByte(bytes[i]);
  host->flushPort();
}

void Terminal::sendToHost(const char* s) { sendToHost(reinterpret_cast<const uint8_t*>(s), std::strlen(s)); }

}  // namespace engine
