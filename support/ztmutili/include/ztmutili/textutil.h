// Byte-text helpers over NUL-terminated texts. A null text is taken as empty by every
// helper; none writes past the size it is given.
#pragma once
#include <cstddef>

// 1200: copies at most size-1 bytes of src and ends the copy with a zero; nothing for size 0.
char* duStrCopy(char* dst, const char* src, size_t size);
// 1206: appends src so that the whole text keeps at most size-1 bytes and ends with a zero;
// nothing when dst holds no zero within size.
char* duStrAppend(char* dst, const char* src, size_t size);
// 1201 / 1207: the first / last occurrence of c, or null when none (c 0 finds the end).
const char* duStrChr(const char* text, int c);
const char* duStrRChr(const char* text, int c);
char* duStrChr(char* text, int c);
char* duStrRChr(char* text, int c);
// 1202: the first occurrence of find in text, or null; an empty find answers text.
const char* duStrStr(const char* text, const char* find);
char* duStrStr(char* text, const char* find);
// 1205: compares at most n bytes (as unsigned bytes); <0, 0 or >0.
int duStrNCmp(const char* a, const char* b, size_t n);
// The same ignoring the case of the ASCII letters.
int duStrNICmp(const char* a, const char* b, size_t n);
// Next token: with a text, starts over on it; with null, goes on where the last call of
// the calling thread stopped. Separators are skipped; the token is ended with a zero
// written over the separator behind it. Null when no token is left.
char* duStrTok(char* text, const char* separators);
