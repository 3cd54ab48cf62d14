// The script recorder's lines: recorder events (notification 30019) made into lines of our
// Basic from the statement templates 1894 to 1917, and the escape that puts received or typed
// bytes into a quoted script text. No windows here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace automation {

// The most script text the recorder window holds (with CR LF line ends): what the script
// engine compiles.
constexpr size_t LEARN_MAX_SCRIPT = size_t(4) << 20;

// The longest escaped text one template line takes.
constexpr size_t kLearnEscapedMax = 255;

// Makes bytes fit a quoted script text: the bytes 0 to 31 and the double quote become a
// piece that closes the quote, joins Chr$( n ) and opens it again; the others stay. Writes at
// most LIMIT characters (never a piece cut in two) and answers how many bytes went in, from
// the front.
size_t learnEscapeText(std::string& out, const uint8_t* bytes, size_t n, size_t limit = kLearnEscapedMax);
// The same from the end: the last bytes that fit (a long prompt keeps its end); answers how
// many bytes went in.
size_t learnEscapeTail(std::string& out, const uint8_t* bytes, size_t n, size_t limit = kLearnEscapedMax);

// Template NUMBER with its arguments, in their order; "%s" and "%d" take the next argument,
// "%N$s" and "%N$d" argument N, "%%" is a percent sign.
std::string learnFormat(uint32_t number, const std::vector<std::string>& args);

// What the lines of one event depend on.
struct LearnLineSettings {
  bool stopOnNoResponse = false;  // option bit 0 of the logon data
  uint32_t responseSeconds = 10;  // the response time-out, 5 to 120
  std::string sessionName;        // for the first header line
  std::string dateTime;           // the date and the time of the start, blank between
};

// The fields of a recorder event block, each read inside the block.
struct LearnEvent {
  uint32_t kind = 0;
  uint32_t value = 0;     // kind 3: the quiet time; kind 5: the value; kind 7: the field kind
  uint32_t waited = 0;    // kind 3: the time waited (ms)
  std::string bytes;      // kinds 3, 4 and 8: the text
  std::string title, instructions;  // kind 6
};
// False when the block is too short for its kind (or for any kind); lengths never reach past it.
bool learnParseEvent(const uint8_t* block, size_t size, LearnEvent& e);

// The lines an event adds to the recording, in order (each without a line end). Kinds 6 and 7
// give the lines that go before the user's answer (the answer itself is the recorder's).
std::vector<std::string> learnEventLines(const LearnEvent& e, const LearnLineSettings& s);

// The time-out a received text's wait gets: with the option, the time waited rounded up to
// whole seconds plus the response time-out; without it 100000 ms.
uint32_t learnWaitTimeout(uint32_t waitedMs, const LearnLineSettings& s);

// The recorded script names of a session (item 392: up to eight names, NUL-separated, the
// newest first). Adding puts a name first (once); answers whether the list changed.
constexpr size_t kLearnNamesMax = 8;
std::vector<std::string> learnNameList(const std::string& item);
bool learnAddName(std::string& item, const std::string& name);

}  // namespace automation
