// The text-command language of the serial and modem-line drivers ("SET KEY=VALUE",
// "QUERY KEY", "SEND BREAK", "GIVEUP", "TAKEOVER"): splitting a command line into its parts
// and the value and answer helpers the key handlers share. Outside input: every length is
// bounded here.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace drv {

enum class Verb { Set, Query, Send, GiveUp, TakeOver };

struct Command {
  uint16_t status = 0;  // non-zero: the command's final answer, nothing to dispatch
  Verb verb = Verb::Set;
  std::string key;      // SET: up to the first blank or "="; QUERY, SEND: the rest of the line
  std::string value;    // SET: the rest after the separator, leading blanks removed
};

constexpr size_t kMaxCommandLength = 99;

// Splits a command line. status 21 for no or an empty text, 19 for 100 characters or more,
// an unknown command word, or SET without a value.
Command parseCommand(const char* text);

bool iequals(std::string_view a, std::string_view b);
bool istartsWith(std::string_view text, std::string_view prefix);

// A decimal number with nothing after its digits (leading blanks skipped), at most max.
bool parseStrictUnsigned(std::string_view text, uint32_t max, uint32_t* out);
// The leading decimal digits as a number (leading blanks skipped), 0 when there are none;
// saturates instead of overflowing.
uint32_t parseLooseUnsigned(std::string_view text);
// Copies an answer with its terminating zero: 0 when it fits, 21 when not or without a buffer.
uint16_t putAnswer(char* answer, uint32_t size, std::string_view text);

}  // namespace drv
