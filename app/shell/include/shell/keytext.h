// Key codes and texts sent to the host as readable text: caret notation of control characters
// (the editors of macro texts show ^M for a carriage return, ^^ for a caret) and the names of
// key sequences ("<Ctrl+F1>"). No Qt: the key-map classes use them too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace shell {

// Control characters (0-31, 127) as a caret and the byte plus 64, a caret as two carets; bytes
// from 128 as they are. Copies while the destination has room for a whole piece and the zero
// after it; the destination is always terminated. Answers DST.
char* keyEscapeControls(const char* src, char* dst, size_t dstSize);
// Back to bytes: a caret and a byte give that byte in upper case less 64 (mod 256), two carets
// one caret; "^@" (a zero byte) ends the text, a caret at the very end is dropped.
char* keyUnescapeControls(const char* src, char* dst, size_t dstSize);
// The same for strings; SIZE is the destination's size counting its terminator.
std::string keyEscapeControls(const std::string& text, size_t size);
std::string keyUnescapeControls(const std::string& text, size_t size);

// The text of a key sequence: printable characters as themselves, every other key between "<"
// and ">" with its modifier names (Ctrl, Alt, Shift in this order) and its name. Writes at most
// SIZE bytes with the terminator; a piece that does not fit ends the text. Answers the bytes
// written (without the terminator); with a null context nothing is written and 0 answered.
uint16_t keyCodesToText(void* context, const uint16_t* keys, size_t count, char* dst, size_t size);
// The name of the key of a virtual-key code (the text for an unnamed key: "Key").
std::string keyNameOf(uint8_t virtualKey);

}  // namespace shell
