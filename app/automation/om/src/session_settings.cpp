// Session members that read and change a session's settings and windows: the port, device
// and dialing of its line, the terminal (emulation, display, local text), echo and the ASCII
// send and receive settings, capture to a file or the printer, the log, the logon values, the
// message timer, the session window, and the connection settings written into a session file.
#include <sodium.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "autocore/protocol.h"
#include "om/lock.h"
#include "om/model.h"
#include "platform/bytes.h"
#include "platform/window.h"
#include "session/connsettings.h"
#include "session/context.h"
#include "session/initserv.h"
#include "session/log.h"
#include "session/msgwindow.h"
#include "session/printecho.h"
#include "session/record.h"
#include "session/terminal_standin.h"
#include "session_internal.h"
#include "sessionui/sessdoc.h"
#include "shell/mainframe.h"
#include "terminal/options.h"
#include "terminal/temu.h"
#include "termsvc/services.h"
#include "ztsf/ztsf.h"
#include "ztutil/conn.h"

namespace automation {
namespace {

using session::SessionContext;

::PortObject* portOf(SessionContext& c) { return c.link ? ztutil::linkPort(c.link) : nullptr; }

// The status bar shows the port settings again: sent (the lock left) or posted.
void refreshStatusBar(SessionContext& c, bool send) {
  // A session whose window is missing or already destroyed is skipped silently: the refresh is
  // only for display and leaves the member's error as it is.
  if (!c.msgWindow || !plat::isWindow(c.msgWindow)) return;
  if (!send) {
    plat::postMessage(c.msgWindow, session::MSG_STATUS_REFRESH, 0, 0);
    return;
  }
  plat::HWND w = c.msgWindow;
  // The send returns only after the window has handled the message. A handler that wanted the
  // object-model lock would wait for this thread while this thread waited for it, so the lock is
  // left first, with the handle already copied out of the session.
  OmUnlocked left;
  plat::sendMessage(w, session::MSG_STATUS_REFRESH, 0, 0);
}

// Sets the port's settings and applies them to the open port (the connection object holds
// its line while they change, then commits them): 0, or the failing status.
int setPortSettings(SessionContext& c, ::PortObject* port, const DeviceCommonSettings& d) {
  // A session without a connection object sets the port alone. With one, the second cnctHold runs
  // even when portSetCommon failed, so the pair is always completed; the commit follows only a
  // successful set, and its status then becomes the result.
  ztutil::ConnectionObject* cn = c.connection;
  if (cn) ztutil::cnctHold(cn, 0);
  int rc = ztutil::portSetCommon(port, &d);
  if (cn) {
    ztutil::cnctHold(cn, 1);
    if (rc == 0) rc = ztutil::cnctCommit(cn);
  }
  return rc;
}

// The linked session that is not the program context, or null with -14.
SessionContext* linkedSession(SessionObject* s) {
  // Two different failures return null: sesBegin leaves -5 for a session that is not open, and a
  // session without a link or with a program context gets -14. After a non-null answer the caller
  // can use c->link without testing it again.
  SessionContext* c = sesBegin(s);
  if (!c) return nullptr;
  if (!c->link || c->programContext) {
    s->error = TV_ERR_OPERATION_FAILED;
    return nullptr;
  }
  return c;
}

// One field of the port's mode bits: its mask, the port's values and their bits.
struct ModeField {
  // Covers all the bits the field takes up in the script's mode word, so that the bits of the
  // other fields can be cut away.
  uint16_t mask;
  uint16_t validBit;  // of DeviceCommonSettings::validMask
  // The number of entries in use; value[i] and bits[i] belong together, and the entries from count
  // on are zero fillers that must not be searched.
  int count;
  uint16_t value[5];
  uint16_t bits[5];
};
// The port's number and the script's bit stand at the same index: 7 pairs with TV_M_7_BIT and 8
// with TV_M_8_BIT.
constexpr ModeField kDataBits{0x3, 2, 2, {7, 8}, {autocore::TV_M_7_BIT, autocore::TV_M_8_BIT}};
constexpr ModeField kParity{0x7C, 8, 5, {2, 1, 0, 3, 4},
                            {autocore::TV_M_E_PRTY, autocore::TV_M_O_PRTY, autocore::TV_M_N_PRTY,
                             autocore::TV_M_M_PRTY, autocore::TV_M_S_PRTY}};
// Port value 1 has no entry here, so sesPortMode finds no match for it and reports an error
// instead of choosing the nearest bit.
constexpr ModeField kStopBits{0x180, 4, 2, {0, 2}, {autocore::TV_M_1_STOP, autocore::TV_M_2_STOP}};

// 0 selects the data bits, 1 the stop bits and any other number the parity. settingOf below must
// keep the same numbering, or a value would be looked up in another field's table.
const ModeField& modeField(int which) { return which == 0 ? kDataBits : which == 1 ? kStopBits : kParity; }
// Returns a reference, so the getter reads and the setter writes the chosen field through the same
// selection.
uint16_t& settingOf(DeviceCommonSettings& d, int which) {
  return which == 0 ? d.dataBits : which == 1 ? d.stopBits : d.parity;
}

// The switch bit of each Boolean ASCII setting, in the order of its members (102 to 110).
constexpr uint16_t kAsciiBits[9] = {
    autocore::TV_AFS_LF,  autocore::TV_AFS_BLS,   autocore::TV_AFS_ECHO,
    autocore::TV_AFS_WAIT, autocore::TV_AFR_LF,   autocore::TV_AFR_7BIT,
    autocore::TV_AFR_ECHO, autocore::TV_AFR_WRAP, autocore::TV_AFR_HEX,
};

// Works on the link's current options: their flags are taken as one word, one bit is changed, and
// the word is applied onto the same options before they go back. Starting from empty options would
// lose the other settings.
void setAsciiSwitch(ztutil::LinkObject* link, uint16_t bit, bool on) {
  ztutil::AsciiOptions o = ztutil::linkGetAsciiOptions(link);
  const uint16_t f = autocore::asciiFlags(o);
  autocore::applyAsciiFlags(on ? (f | bit) : (f & ~bit), &o);
  ztutil::linkSetAsciiOptions(link, o);
}

// A flag word of a session file: read (0 when absent), changed and written back.
void editWord(SFHANDLE h, uint32_t item, uint32_t clear, uint32_t set) {
  // An item of any size other than four bytes counts as absent. Clearing comes before setting, so
  // a bit named in both ends up set, and bits named in neither survive: word 9 with clear 3 and
  // set 4 gives 8, then 12.
  uint32_t w = 0, size = sizeof w;
  if (sfGetSessionItem(h, item, &size, &w) != SF_OK || size != sizeof w) w = 0;
  w = (w & ~clear) | set;
  sfPutSessionItem(h, item, sizeof w, &w);
}
// The size includes the terminating NUL, so an empty text is passed as an item of one byte, not of
// zero.
void putText(SFHANDLE h, uint32_t item, const std::string& t) {
  sfPutSessionItem(h, item, uint32_t(t.size() + 1), t.c_str());
}

}  // namespace

// ======== the line: port, device, dialing ========

int32_t sesBaudRate(SessionObject* s) {
  SessionContext* c = sesBegin(s);
  if (!c) return 0;
  ::PortObject* port = portOf(*c);
  DeviceCommonSettings d{};
  if (!port || ztutil::portGetCommon(port, &d) != 0) {
    // The result 0 alone does not say why there is no speed; the error tells a closed session from
    // a port that is missing or cannot be read.
    s->error = TV_ERR_OPERATION_FAILED;
    return 0;
  }
  return int32_t(d.speed);
}

void sesSetBaudRate(SessionObject* s, int32_t speed) {
  SessionContext* c = sesBegin(s);
  if (!c) return;
  ::PortObject* port = portOf(*c);
  DeviceCommonSettings d{};
  if (!port || speed <= 0 || ztutil::portGetCommon(port, &d) != 0) {
    s->error = TV_ERR_OPERATION_FAILED;
    return;
  }
  d.speed = uint32_t(speed);
  // Marks the speed as the one field of d that is to change. The other members use 2 for the data
  // bits, 4 for the stop bits, 8 for the parity and 32 for the device type.
  d.validMask = 1;
  // The new speed applies to the open port at once, as the other line settings do.
  if (setPortSettings(*c, port, d) != 0) {
    s->error = TV_ERR_OPERATION_FAILED;
    return;
  }
  // Sent, not posted, so the window has handled the refresh before the script goes on. The lock is
  // left during the send, so nothing of the session should be read after this line.
  refreshStatusBar(*c, true);
}

int32_t sesPortMode(SessionObject* s, int which) {
  SessionContext* c = sesBegin(s);
  if (!c) return 0;
  ::PortObject* port = portOf(*c);
  DeviceCommonSettings d{};
  // A port that cannot be read and a value the table does not list both fall through to the same
  // error below; stop bits of 1, for example, match neither 0 nor 2.
  if (port && ztutil::portGetCommon(port, &d) == 0) {
    const ModeField& f = modeField(which);
    const uint16_t v = settingOf(d, which);
    for (int i = 0; i < f.count; ++i)
      if (f.value[i] == v) return f.bits[i];
  }
  s->error = TV_ERR_OPERATION_FAILED;
  return 0;
}

void sesSetPortMode(SessionObject* s, int which, int32_t mode) {
  SessionContext* c = sesBegin(s);
  if (!c) return;
  const ModeField& f = modeField(which);
  // Bits of other fields are dropped, so a caller may pass a complete mode word and change just
  // the field that WHICH selects.
  const uint16_t bits = uint16_t(mode) & f.mask;
  int at = -1;
  for (int i = 0; i < f.count; ++i)
    if (f.bits[i] == bits) at = i;
  if (at < 0) {  // none, or more than one value of the field
    s->error = TV_ERR_BAD_PARAM;
    return;
  }
  ::PortObject* port = portOf(*c);
  DeviceCommonSettings d{};
  if (!port || ztutil::portGetCommon(port, &d) != 0) {
    s->error = TV_ERR_OPERATION_FAILED;
    return;
  }
  // The bit is translated back to the port's own number: TV_M_2_STOP is at index 1, so the stop
  // bits become 2.
  settingOf(d, which) = f.value[at];
  d.validMask = f.validBit;
  if (setPortSettings(*c, port, d) != 0) {
    s->error = TV_ERR_OPERATION_FAILED;
    return;
  }
  refreshStatusBar(*c, false);
}

int32_t sesDialingMethod(SessionObject* s) {
  SessionContext* c = sesBegin(s);
  if (!c) return 0;
  if (!c->connection) {
    s->error = TV_ERR_OPERATION_FAILED;
    return 0;
  }
  // Only the fourth character counts. "ATDP" and "ATDP9," give 1 (pulse); "ATDT", and a command
  // shorter than four characters, give 2 (tone).
  const std::string d = ztutil::cnctGetModemSettings(c->connection).dialCommand;
  return d.size() >= 4 && (d[3] == 'P' || d[3] == 'p') ? 1 : 2;
}

void sesSetDialingMethod(SessionObject* s, int32_t method) {
  SessionContext* c = sesBegin(s);
  if (!c) return;
  if (method != 1 && method != 2) {
    s->error = TV_ERR_BAD_PARAM;
    return;
  }
  if (!c->connection) {
    s->error = TV_ERR_OPERATION_FAILED;
    return;
  }
  // The settings are read, changed in one place and written back whole, so the other modem
  // settings keep their values.
  ztutil::CnctModemSettings m = ztutil::cnctGetModemSettings(c->connection);
  // The dial command's fourth letter says pulse or tone; what follows it stays.
  const char letter = method == 1 ? 'P' : 'T';
  // With method 1, "ATDT9," becomes "ATDP9,". A command that is too short or starts otherwise,
  // such as "ATZ", is replaced completely by "ATDP". The prefix is accepted in all capitals or all
  // small letters, not mixed.
  if (m.dialCommand.size() >= 4 && (m.dialCommand.compare(0, 3, "ATD") == 0 || m.dialCommand.compare(0, 3, "atd") == 0))
    m.dialCommand[3] = letter;
  else
    m.dialCommand = std::string("ATD") + letter;
  ztutil::cnctSetModemSettings(c->connection, m);
}

std::string sesPortText(SessionObject* s, PortText which) {
  SessionContext* c = sesBegin(s);
  if (!c) return {};
  std::string t;
  // The two device texts come from the connection object, the name and the type from the link's
  // port. A missing source leaves t empty, which ends in the same error as a source with an empty
  // text.
  if (which == PortText::DEVICE || which == PortText::DEVICE_NAME) {
    if (c->connection)
      t = which == PortText::DEVICE ? ztutil::cnctDeviceName(c->connection)
                                    : ztutil::cnctQueryDeviceTrueName(c->connection);
  } else if (::PortObject* port = portOf(*c)) {
    if (which == PortText::NAME) {
      t = ztutil::portName(port);
    } else {
      DeviceCommonSettings d{};
      // The length is bounded by the array, so a type that fills it without a NUL is not read past
      // its end.
      if (ztutil::portGetCommon(port, &d) == 0) t.assign(d.deviceType, strnlen(d.deviceType, sizeof d.deviceType));
    }
  }
  if (t.size() > 255) t.resize(255);
  if (t.empty()) s->error = TV_ERR_OPERATION_FAILED;
  return t;
}

void sesSetPortText(SessionObject* s, PortText which, const char* text) {
  SessionContext* c = sesBegin(s);
  if (!c) return;
  const std::string t = text ? text : "";
  ::PortObject* port = portOf(*c);
  if (which == PortText::NAME) {
    if (port) ztutil::portSetName(port, t.substr(0, 126));
    return;
  }
  if (which == PortText::TYPE) {
    DeviceCommonSettings d{};
    if (!port || ztutil::portGetCommon(port, &d) != 0) return;
    // Clearing first removes the tail of a longer old type, and copying at most one byte less than
    // the array keeps a NUL at its end.
    std::memset(d.deviceType, 0, sizeof d.deviceType);
    std::memcpy(d.deviceType, t.data(), std::min(t.size(), sizeof d.deviceType - 1));
    d.validMask = 32;
    ztutil::portSetCommon(port, &d);
    return;
  }
  // The device: it keeps the port's name and type.
  DeviceCommonSettings d{};
  // A device is assigned only to a line whose port already has a name and a type. That is tested
  // before the text, so an incomplete line gives the operation error even when the text is empty
  // as well.
  const std::string name = port ? ztutil::portName(port).substr(0, 63) : std::string();
  std::string type;
  if (port && ztutil::portGetCommon(port, &d) == 0) type.assign(d.deviceType, strnlen(d.deviceType, sizeof d.deviceType));
  if (name.empty() || type.empty() || !c->connection) {
    s->error = TV_ERR_OPERATION_FAILED;
    return;
  }
  if (t.empty()) {
    s->error = TV_ERR_BAD_PARAM;
    return;
  }
  // Starts from the present assignment. The setup module is worked out from the new device name so
  // that the two match, while a port text already there is kept and only an empty one is filled
  // with the port's name.
  ztutil::CnctDeviceNames names = ztutil::cnctDeviceAssignment(c->connection);
  names.displayName = t;
  names.setupModule = ztutil::cnctSetupModuleOf(t);
  if (names.portText.empty()) names.portText = name;
  if (ztutil::cnctSetDeviceAssignment(c->connection, names) != 0) s->error = TV_ERR_OPERATION_FAILED;
}

int32_t sesRingsForAnswer(SessionObject* s) {
  SessionContext* c = sesBegin(s);
  if (!c) return 0;
  if (!c->connection) {
    s->error = TV_ERR_OPERATION_FAILED;
    return 0;
  }
  // The stored count is narrowed to a signed 16-bit number: 65535 would be read as -1. The setter
  // accepts only 0 to 255, which pass unchanged.
  return int16_t(ztutil::cnctGetModemSettings(c->connection).ringsToAnswer);
}

void sesSetRingsForAnswer(SessionObject* s, int32_t rings) {
  SessionContext* c = sesBegin(s);
  if (!c) return;
  if (!c->connection || rings < 0 || rings > 255) {
    s->error = TV_ERR_OPERATION_FAILED;
    return;
  }
  ztutil::CnctModemSettings m = ztutil::cnctGetModemSettings(c->connection);
  m.ringsToAnswer = uint32_t(rings);
  ztutil::cnctSetModemSettings(c->connection, m);
}

bool sesAutoDetect(SessionObject* s) {
  SessionContext* c = sesBegin(s);
  ::PortObject* port = c ? portOf(*c) : nullptr;
  if (!port) return false;
  // Room for one character and its NUL; the answer counts as on only when the call succeeds and
  // that character is '1'.
  char answer[2] = {};
  return ztutil::portSpecial(port, "Query AutoDetect", answer, sizeof answer) == 0 && answer[0] == '1';
}

void sesSetAutoDetect(SessionObject* s, bool on) {
  SessionContext* c = sesBegin(s);
  ::PortObject* port = c ? portOf(*c) : nullptr;
  if (port) ztutil::portSpecial(port, on ? "SET AUTODETECT=1" : "SET AUTODETECT=0", nullptr, 0);
}

void sesComDriverSpecial(SessionObject* s, const char* command) {
  SessionContext* c = sesBegin(s);
  if (!c || !command || !*command) return;
  ::PortObject* port = portOf(*c);
  if (!port) {
    s->error = TV_ERR_OPERATION_FAILED;
    return;
  }
  ztutil::portSpecial(port, command, nullptr, 0);
}

// Polls every 500 ms until the link has no output left. A timeout of 1200 is checked at about 0,
// 500, 1000 and 1500 ms and ends at the last; a negative one ends after the first check. A stop of
// the script is reported as a time-out too.
void sesWaitForOutputDone(SessionObject* s, int32_t timeout, ScriptThreadNode* node) {
  s->error = 0;
  const uint64_t start = plat::nowMs();
  for (;;) {
    // Looked up again in each round, because omSleep leaves the lock and the session can be closed
    // in the meantime.
    SessionContext* c = sesBound(s);
    if (!c) return;
    size_t pending = 0;
    if (ztutil::LinkObject* link = c->link) {
      // The inner block ends this before the state is read below, so the lock is held again when
      // the session is used.
      OmUnlocked left;
      pending = ztutil::linkPendingUpload(link);
    }
    // Tested before the connection state: output that was finished before the line went down is a
    // success, not a lost connection.
    if (pending == 0) return;
    // Only state 0 ends the wait. The -1 of a state that cannot be told lets it go on until the
    // time is over.
    if (sesStateWord(*c) == 0) {
      s->error = TV_ERR_CONNECTION_LOST;
      return;
    }
    if (int64_t(plat::nowMs() - start) > timeout) break;
    if (omSleep(500, node) == 0) break;  // stopped
  }
  s->error = TV_ERR_TIMED_OUT;
}

// ======== the terminal, echo and the ASCII settings ========

std::string sesEmulator(SessionObject* s) {
  SessionContext* c = sesBegin(s);
  if (!c) return {};
  char name[256] = {};
  terminal::TerminalEmulation* t = terminal::temuOf(*c);
  if (!t || terminal::temuGetEmulationName(t, name, sizeof name) != 0 || !name[0]) {
    s->error = TV_ERR_OPERATION_FAILED;
    return {};
  }
  return name;
}

void sesSetEmulator(SessionObject* s, const char* name) {
  SessionContext* c = sesBegin(s);
  if (!c) return;
  if (!name || !*name) {
    s->error = TV_ERR_BAD_PARAM;
    return;
  }
  // A name the terminal does not know is reported, not taken as done.
  terminal::TerminalEmulation* t = terminal::temuOf(*c);
  // The steps run in this order and stop at the first failure, so the session's settings are
  // applied only after the terminal has accepted the name.
  if (!t || terminal::temuSetEmulationByName(t, name) != 0 || !session::temuApplySettings(*c))
    s->error = TV_ERR_OPERATION_FAILED;
  refreshStatusBar(*c, true);
}

void sesEmulatorDisplay(SessionObject* s, bool on) {
  SessionContext* c = sesBegin(s);
  if (!c || !c->link) return;
  ztutil::LinkObject* link = c->link;
  OmUnlocked left;
  // The link's bit means hidden, the argument means shown, hence the negation.
  ztutil::linkSetStatusBit(link, ztutil::LINK_HIDE_INPUT, !on);
}

void sesAsciiSwitch(SessionObject* s, uint16_t member, bool on) {
  SessionContext* c = sesBegin(s);
  if (!c || !c->link) return;
  // MEMBER must be 102 to 110; it is used as a table index without a test, 102 giving entry 0 and
  // 110 entry 8.
  setAsciiSwitch(c->link, kAsciiBits[member - 102], on);
}

int32_t sesAsciiSetting(SessionObject* s, uint16_t member) {
  SessionContext* c = linkedSession(s);
  if (!c) return 0;
  const ztutil::AsciiOptions o = ztutil::linkGetAsciiOptions(c->link);
  // Switches are read from 102 up and come back as 1 or 0. Lower numbers are values counted from
  // 91, so 91 is value 0.
  if (member >= 102) return (autocore::asciiFlags(o) & kAsciiBits[member - 102]) ? 1 : 0;
  return autocore::asciiValues(o)[member - 91];  // 92 is the wait character (value 1)
}

void sesSetAsciiSetting(SessionObject* s, uint16_t member, int32_t value) {
  SessionContext* c = linkedSession(s);
  if (!c) return;
  // The setter's numbers differ from the getter's: switches begin at 111, values at 96. Thus 111
  // here changes the switch that 102 reads, and 97 the value that 92 reads.
  if (member >= 111) {
    setAsciiSwitch(c->link, kAsciiBits[member - 111], value != 0);
    return;
  }
  ztutil::AsciiOptions o = ztutil::linkGetAsciiOptions(c->link);
  autocore::applyAsciiValue(member - 96, int16_t(value), &o);  // 97 is the wait character
  ztutil::linkSetAsciiOptions(c->link, o);
}

void sesClearOutputBuffer(SessionObject* s) {
  SessionContext* c = sesBegin(s);
  if (!c) return;
  if (!c->link) {
    s->error = TV_ERR_OPERATION_FAILED;
    return;
  }
  ztutil::LinkObject* link = c->link;
  // The link is copied out while the lock is held, and the cancel runs without it, so other script
  // threads can go on meanwhile.
  OmUnlocked left;
  ztutil::linkCancelUpload(link);
}

void sesTypeLocalText(SessionObject* s, const char* text) {
  SessionContext* c = sesBegin(s);
  if (!c || !text || !*text) return;
  // Goes to the session's terminal through its engine channel and not through the link, so a
  // session without a link can show local text too.
  if (c->channel) session::engFeedTerminalText(c->channel, text);
  // The screen changed: the session's window fetches it on its own thread.
  if (c->msgWindow) plat::postMessage(c->msgWindow, session::MSG_NOTIFY, 30000, 0);
}

// ======== capture, printer, log ========

std::string sesFileName(SessionObject* s, bool log) {
  SessionContext* c = sesBegin(s);
  if (!c) return {};
  std::string t;
  if (c->record) t = log ? session::srecGetLogFile(*c->record).text() : session::srecGetDefaultCaptureFile(*c->record).text();
  // A session without a record and a record with no file name give the same error.
  if (t.empty()) s->error = TV_ERR_OPERATION_FAILED;
  return t;
}

void sesSetFileName(SessionObject* s, bool log, const char* name) {
  SessionContext* c = sesBegin(s);
  if (!c) return;
  if (!name || !*name) {
    s->error = TV_ERR_BAD_PARAM;
    return;
  }
  if (!c->record) {
    s->error = TV_ERR_OPERATION_FAILED;
    return;
  }
  (log ? session::srecGetLogFile(*c->record) : session::srecGetDefaultCaptureFile(*c->record)).setText(name);
}

void sesCaptureToFileBegin(SessionObject* s, int32_t unit, int32_t append) {
  SessionContext* c = sesBegin(s);
  if (!c) return;
  // Any non-zero APPEND counts as 1. A unit that gives no capture word is refused before the
  // record is touched.
  const auto word = autocore::captureWord(unit, append != 0 ? 1 : 0);
  if (!word) {
    s->error = TV_ERR_BAD_PARAM;
    return;
  }
  if (!c->record) {
    s->error = TV_ERR_OPERATION_FAILED;
    return;
  }
  // Going through uint16_t keeps the lower 16 bits as they are: a word of 0x8001 is stored as
  // -32767.
  session::srecSetCaptureState(*c->record, int16_t(uint16_t(*word)));
  termsvc::captControl(*c, 0, 0);
}

void sesCaptureToFileControl(SessionObject* s, int32_t command) {
  SessionContext* c = sesBegin(s);
  if (!c) return;
  static constexpr uint32_t kCommand[3] = {33146, 33142, 33143};  // Stop, Pause, Resume
  // This also protects the table: commands 5, 6 and 7 become indexes 0, 1 and 2.
  if (command < 5 || command > 7) {
    s->error = TV_ERR_BAD_PARAM;
    return;
  }
  termsvc::captControl(*c, 0x111, kCommand[command - 5]);
}

void sesCaptureToPrinterBegin(SessionObject* s, int32_t unit, int32_t scope) {
  SessionContext* c = sesBegin(s);
  if (!c) return;
  const auto flags = autocore::printerFlags(unit, scope);
  if (!flags) {
    s->error = TV_ERR_BAD_PARAM;
    return;
  }
  // The object's error is settled before the lock is left; both engine calls then run without it,
  // and it is taken again on return.
  OmUnlocked left;
  session::engPrinterStart(*c, *flags);
  session::engPrinterResume(*c);
}

void sesCaptureToPrinterControl(SessionObject* s, int32_t command) {
  SessionContext* c = sesBegin(s);
  if (!c) return;
  if (command < 5 || command > 7) {
    s->error = TV_ERR_BAD_PARAM;
    return;
  }
  OmUnlocked left;
  if (command == 5) session::engPrinterStop(*c);
  else if (command == 6) session::engPrinterPause(*c);
  else session::engPrinterResume(*c);
}

void sesWriteLogEntry(SessionObject* s, const char* text) {
  SessionContext* c = sesBegin(s);
  if (c && text && *text) session::sessWriteLogEntry(*c, false, text);
}

// ======== logon values, message timer, the session window ========

void sesSetRuntimeValue(SessionObject* s, int32_t kind, const char* text) {
  SessionContext* c = sesBegin(s);
  if (!c) return;
  if (!c->record) {
    s->error = TV_ERR_OPERATION_FAILED;
    return;
  }
  // The whole logon data is read and written back so that replacing one value keeps the others.
  // Kind 2 is the user ID, 3 the password, and any other kind the full name.
  session::LogonData d = session::srecGetLogonData(*c->record);
  std::string t = text ? text : "";
  if (kind == 2) d.userId = t;
  else if (kind == 3) d.password.set(t);
  else d.fullName = t;
  session::srecSetLogonData(*c->record, d);
  // The copies of a password go with this call.
  sodium_memzero(t.data(), t.size());
}

void sesSetMessageTimer(SessionObject* s, int32_t value) {
  SessionContext* c = sesBegin(s);
  if (!c) return;
  // Kept in the session even when there is no channel to tell.
  c->messageTimer = value;
  if (c->channel) {
    // Two 32-bit words: the number 21, then the value. A negative value travels as its bit
    // pattern, -1 as 4294967295.
    uint8_t b[8];
    plat::putU32(b, 21);
    plat::putU32(b + 4, uint32_t(value));
    session::engSendRequest(c->channel, b, sizeof b);
  }
}

int32_t sesFrameState(SessionObject* s) {
  s->error = 0;
  // Tests the session itself instead of calling sesBegin: a closed one gives TV_ERR_BAD_HANDLE
  // here, not -5, and a hold of remote input that is still wanted is not set by this query.
  SessionContext* c = s->session;
  if (!c || !session::sessIsOpenSession(c->handle)) {
    s->error = TV_ERR_BAD_HANDLE;
    return 0;
  }
  intptr_t bits = 0;
  if (!sessionui::sessDocument(c) ||
      !omCallUiThread(shell::WM_OM_GET_WINDOW_BITS, 0, reinterpret_cast<intptr_t>(c), &bits)) {
    s->error = TV_ERR_OPERATION_FAILED;
    return 0;
  }
  return int32_t(bits);
}

void sesSetSessionSize(SessionObject* s, int32_t how) {
  SessionContext* c = sesBegin(s);
  if (!c) return;
  if (how < 1 || how > 3) {
    s->error = TV_ERR_BAD_PARAM;
    return;
  }
  // A session without a document is refused before the user-interface thread is asked.
  if (!sessionui::sessDocument(c) ||
      !omCallUiThread(shell::WM_OM_SIZE_SESSION, uintptr_t(how), reinterpret_cast<intptr_t>(c), nullptr))
    s->error = TV_ERR_OPERATION_FAILED;
}

void sesProperties(SessionObject* s, const char* file) {
  s->error = 0;
  std::string path = file ? file : "";
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
    s->error = TV_ERR_CANNOT_ACCESS_FILE;
    return;
  }
  if (path.size() > 260) path.resize(260);
  // The handler's answer is itself the error the script sees, 0 meaning none. No bound session is
  // needed, since the member works on a file.
  intptr_t answer = 0;
  if (!omCallUiThread(shell::WM_OM_SESSION_PROPERTIES, 0, reinterpret_cast<intptr_t>(path.c_str()), &answer))
    s->error = TV_ERR_OPERATION_FAILED;
  else
    s->error = int32_t(answer);
}

void sesSetPhoneNumber(SessionObject* s, const char* const text[7], bool b8, bool tapi, bool windowsDialing,
                       int32_t l11) {
  s->error = 0;
  // Null is refused for each of the seven texts before the file is opened, so a bad call changes
  // nothing. Empty texts pass, though an empty path then fails the file test.
  for (int i = 0; i < 7; ++i)
    if (!text[i]) {
      s->error = TV_ERR_BAD_PARAM;
      return;
    }
  // Only a file that is there and reads as a session file is written.
  std::error_code ec;
  SFHANDLE h = std::filesystem::is_regular_file(text[0], ec) ? sfOpenSessionFileEx(text[0], SF_OPEN_EXISTING) : 0;
  if (!h) {
    s->error = TV_ERR_OPERATION_FAILED;
    return;
  }
  using namespace session;
  const std::string country = text[1], area = text[2], number = text[3], portText = text[4], device = text[5],
                    port = text[6];
  // Device, port, area code and number are each stored under two items, which have to be changed
  // together to stay equal.
  putText(h, ITEM_PORT_TEXT, portText);
  putText(h, ITEM_DEVICE_NAME, device);
  putText(h, ITEM_DEVICE, device);
  putText(h, ITEM_PORT_LABEL, port);
  putText(h, ITEM_PORT, port);
  putText(h, ITEM_AREA_CODE2, area);
  putText(h, ITEM_AREA_CODE, area);
  putText(h, ITEM_PHONE_NUMBER, number);
  putText(h, ITEM_DESTINATION, number);
  // Set once the dialing items have been written for the system's dialing, so that the block for
  // the program's own dialing does not overwrite them.
  bool done = false;
  if (tapi) {
    // The lowest three bits end as 4 here and as 1 in the other branch, whatever they were, and
    // the higher bits stay. A word of 9 becomes 12 here and would become 9 there.
    editWord(h, ITEM_LINK_TYPE, 3, 4);
    putText(h, ITEM_SETUP_MODULE, "ZTXWTAPI.DLL");
    if (windowsDialing) {
      // The line dials with the system's dialing properties: no country code of its own.
      editWord(h, ITEM_DIAL_METHOD, 2, 4);
      putText(h, ITEM_COUNTRY2, "");
      putText(h, ITEM_COUNTRY, "");
      const uint32_t w = uint32_t(l11);
      sfPutSessionItem(h, 4244, sizeof w, &w);
      done = true;
    }
  } else {
    editWord(h, ITEM_LINK_TYPE, 6, 1);
    putText(h, ITEM_SETUP_MODULE, "ZTXWSTD.DLL");
  }
  // Reached without TAPI, where WINDOWSDIALING has no effect, and with TAPI when the program dials
  // by itself. In both cases bit 4 of the dial method gives way to bit 2.
  if (!done) {
    editWord(h, ITEM_DIAL_METHOD, 4, 2);  // the program's own dialing
    putText(h, ITEM_COUNTRY2, country);
    putText(h, ITEM_COUNTRY, country);
    // Sets or clears bit 8 alone: with B8 false a word of 11 becomes 3, with B8 true a word of 3
    // becomes 11.
    editWord(h, ITEM_DIAL_FLAGS, b8 ? 0 : 8, b8 ? 8 : 0);
  }
  if (sfCloseSessionFile(h) != SF_OK) s->error = TV_ERR_OPERATION_FAILED;
}

}  // namespace automation
