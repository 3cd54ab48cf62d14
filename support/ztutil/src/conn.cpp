// The connection object: which device a session uses and whom it calls, connecting (a serial
// port opens at once; a Telnet call goes through the driver's "Connect" and comes up with the
// driver's link state; a modem line is dialled on a thread of its own and its descriptor handed
// to the modem-line driver), answering, hanging up, the call state, and the hold / release /
// commit bracket around settings changes. Work on the device runs on the engine thread.
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "conn_internal.h"
#include "platform/system.h"
#include "platform/window.h"
#include "ztmutili/country.h"
#include "ztmutili/dialing.h"
#include "ztutil/errorreport.h"
#include "ztutil/modem.h"
#include "ztutil/texts.h"

namespace ztutil {

namespace {

constexpr size_t kMaxDestination = 265;
constexpr size_t kMaxNumbers = 9, kMaxNumber = 79, kMaxAreaCode = 32;
// A telephone destination keeps all nine numbers of 79 characters with their separators.
constexpr size_t kMaxPhoneDestination = kMaxNumbers * (kMaxNumber + 1);
constexpr char kNumberSeparator = '\xFF';
constexpr const char* kModemPortName = "Windows Port";
constexpr const char* kModemDriverFile = "ZTCWTAPI.DLL";  // the modem-line driver, which dials

// Texts of the connection layer's own errors.
enum : uint32_t {
  TXT_BUSY = 3170,
  TXT_NO_CARRIER,
  TXT_NO_DIALTONE,
  TXT_NO_ANSWER,
  TXT_MODEM_TIMEOUT,
  TXT_MODEM_ERROR,
  TXT_MODEM_OPEN,
  TXT_TIMED_OUT,
  TXT_LOOKUP,
  TXT_FAILED,
};

// What a dialler thread shares with the connection object: the modem line while it is being
// dialled (so a hang-up can break into its waits) and the cancel flag of the redial pause.
struct DialControl {
  std::mutex mu;
  std::condition_variable cv;
  bool cancelled = false;
  modem::Dialer* line = nullptr;
  void cancel() {
    std::lock_guard<std::mutex> lock(mu);
    cancelled = true;
    if (line) line->cancel();
    cv.notify_all();
  }
};

std::atomic<uint64_t> g_callGeneration{1};

uint64_t nowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Connection objects alive now: a late result of a dialler never reaches a freed one.
std::mutex g_liveMu;
std::set<const ConnectionObject*> g_live;
bool alive(const ConnectionObject* c) {
  std::lock_guard<std::mutex> lock(g_liveMu);
  return g_live.count(c) != 0;
}

}  // namespace

namespace { class PortModemIo; }

class ConnectionObject {
 public:
  LinkObject* link = nullptr;
  mutable std::mutex mu;
  std::string driverFile;
  std::string portName;
  std::string setupModule;
  plat::HMODULE setupHandle = 0;
  uint32_t sessionFile = 0;
  std::string destination;
  std::string areaCode;
  uint16_t translationFlags = 2;
  CnctModemSettings modem;
  uint32_t connectTimeoutMs = 60000;
  std::atomic<uint16_t> state{CNCT_IDLE};
  std::atomic<int> callState{0};
  std::atomic<bool> answering{false};  // the call under way waits for a caller (set on the engine thread)
  int holdDepth = 0;
  bool changed = false;
  int retries = 1;
  bool runCalls = false;  // the calls are a multiple-call run's (cnctSetRunCalls)
  int lastType = 0;
  CnctError lastError = CNCT_ERR_NONE;
  std::string lastErrorText;
  bool driverText = false;       // the driver shows the reason: its text is the one to give
  std::atomic<uint32_t> connectSpeed{0};
  uint16_t countryCode = 0;
  int callback = 0;
  std::string extraCommands;
  CnctDeviceNames names;
  std::string connectionName;

  // Engine thread only.
  uint64_t callGen = 0;          // the call under way; results of older calls are dropped
  uint32_t firstStateSeq = 0;    // link states numbered below this belong to earlier calls
  uint64_t callStartMs = 0;
  bool cabled = false;  // the device is a terminal on a cable
  uint16_t notifyValue = 0;      // 30010's value: 0 runs the session's logon steps
  std::string callTarget;        // for the error texts: the host or the number
  std::thread dialer;
  std::shared_ptr<DialControl> dial;
  std::shared_ptr<PortModemIo> portIo;          // the serial port's modem while it dials
  std::shared_ptr<modem::Dialer> heldLine;  // keeps the modem's port locked during the call
};

namespace {

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string baseName(const std::string& file) {
  size_t slash = file.find_last_of('/');
  return upper(slash == std::string::npos ? file : file.substr(slash + 1));
}

const struct {
  const char* display;
  const char* driver;
  uint32_t linkType;
  const char* shown;        // the name shown to the user
  const char* setupModule;  // the set-up module a session records with it
  uint16_t kind;            // the port kind: 1 serial, 2 modem line, 3 Telnet
  bool driverEntry;         // listed among the installed drivers (a device of its own driver)
} kDevices[] = {
    {"STANDARD COM PORT", "ZTCWSTD.DLL", LINK_TYPE_SERIAL, "Standard Com Port", "ZTXWSTD.DLL", 1, true},
    {"WINDOWS MODEM", "ZTCWTAPI.DLL", LINK_TYPE_MODEM, "Windows Modem", "ZTXWTAPI.DLL", 2, true},
    {"TELNET", "ZTCWWS.DLL", LINK_TYPE_TELNET, "Telnet", "ZTXWWS.DLL", 3, true},
    // A terminal on a cable: the serial driver's port, up as soon as it is open, for a call
    // placed and for one answered alike (nothing is dialled, no modem answers).
    {"DIRECT CONNECT (CABLED)", "ZTCWSTD.DLL", LINK_TYPE_SERIAL, "Direct Connect (Cabled)", "ZTXWSTD.DLL", 1, false},
};
const char* const kCabledDevice = "DIRECT CONNECT (CABLED)";

}  // namespace

uint32_t linkTypeOfDriver(const std::string& driverFile) {
  const std::string b = baseName(driverFile);
  for (const auto& d : kDevices)
    if (b == d.driver) return d.linkType;
  return 0;
}

namespace {

std::vector<std::string> splitNumbers(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == kNumberSeparator || c == '\r') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

PortObject* portOf(const ConnectionObject* c) { return c->link ? linkPort(c->link) : nullptr; }

// Engine thread: stops a dialler still running (its late result is dropped by the generation).
void stopDialer(ConnectionObject* c) {
  if (c->dial) c->dial->cancel();
  if (c->dialer.joinable()) c->dialer.join();
  c->dial.reset();
}

// Engine thread: closes the line; tells the client when a call ended.
void hangUpHere(ConnectionObject* c) {
  PortObject* port = portOf(c);
  const bool wasConnected = c->state == CNCT_CONNECTED;
  ++c->callGen;
  stopDialer(c);
  const bool modemCall = c->heldLine || c->portIo;
  c->portIo.reset();
  if (port) {
    plat::killTimer(port->helperWnd, PORT_TIMER_CONNECT);
    // The modem hangs up when DTR drops, before the port closes.
    if (modemCall && portIsOpen(port)) portSpecial(port, "SET DTR_STATE=0", nullptr, 0);
    portDeactivate(port);
  }
  c->heldLine.reset();
  c->answering = false;
  c->state = CNCT_IDLE;
  if (wasConnected && c->link) {
    linkEndStartPhase(c->link);
    linkNotifyClient(c->link, CNCT_NOTIFY_DISCONNECTED, 0);
  }
}

// Engine thread: the call did not come up. The reason's text is shown (unless the driver has
// shown its own) and the object is idle again.
void failCall(ConnectionObject* c, CnctError error, uint32_t text, bool driverShowedText = false) {
  PortObject* port = portOf(c);
  const std::string shown = utilErrorText(text, c->callTarget.c_str());
  {
    std::lock_guard<std::mutex> lock(c->mu);
    c->lastError = error;
    c->lastErrorText = shown;
    c->driverText = driverShowedText;
  }
  hangUpHere(c);
  if (c->link) linkEndStartPhase(c->link);  // no call: nothing waits for a logon task
  if (port && !driverShowedText) portReportError(port, shown.c_str(), 0);
  bool run = false;
  {
    std::lock_guard<std::mutex> lock(c->mu);
    run = c->runCalls;
  }
  // A call the user stopped is not given up by the line: the session stays.
  if (run && error != CNCT_ERR_CANCELLED && c->link) linkNotifyClient(c->link, CNCT_NOTIFY_GAVE_UP, 0);
}

// Engine thread: the call is up.
void callUp(ConnectionObject* c) {
  PortObject* port = portOf(c);
  if (port) plat::killTimer(port->helperWnd, PORT_TIMER_CONNECT);
  c->state = CNCT_CONNECTED;
  c->callState = 1;
  linkNoteCall(c->link);
  linkNotifyClient(c->link, CNCT_NOTIFY_CONNECTED, c->notifyValue);
}

void startCall(ConnectionObject* c, const std::string& target) {
  c->callGen = g_callGeneration++;
  // The session takes part in a call, whether or not it comes up: its close tells the
  // multiple-call queue (a run goes on with its next session after a failed call).
  c->callState = 1;
  c->callStartMs = nowMs();
  c->callTarget = target;
  c->connectSpeed = 0;
  if (PortObject* port = portOf(c)) portClearLastErrorText(port);
  std::lock_guard<std::mutex> lock(c->mu);
  c->lastError = CNCT_ERR_NONE;
  c->lastErrorText.clear();
  c->driverText = false;
}

// The modem behind an open serial port: commands go out through the port's driver, answers are
// taken from its receive ring while the terminal is kept off it. Runs on the dialler thread:
// the engine thread leaves the device alone meanwhile (the link does not read while dialling,
// and a hang-up stops the dialler before it closes the port).
class PortModemIo final : public modem::ModemIo {
 public:
  explicit PortModemIo(PortObject* port) : port_(port), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    portSetDialWake(port_, wake_);
    signal();  // bytes already waiting are read first
  }
  ~PortModemIo() override {
    portSetDialWake(port_, -1);
    if (wake_ >= 0) ::close(wake_);
  }
  bool ok() const { return wake_ >= 0; }
  int readable() const override { return wake_; }
  ssize_t read(char* buffer, size_t n) override {
    uint64_t v;
    ssize_t k = ::read(wake_, &v, sizeof v);
    (void)k;
    size_t got = portReadRaw(port_, reinterpret_cast<uint8_t*>(buffer), n);
    if (got == n) signal();  // there may be more: no new arrival will say so
    if (got == 0) {
      errno = EAGAIN;
      return -1;
    }
    return static_cast<ssize_t>(got);
  }
  bool write(const std::string& bytes) override {
    return portWrite(port_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 50) == 0;
  }

 private:
  void signal() {
    uint64_t one = 1;
    ssize_t k = ::write(wake_, &one, sizeof one);
    (void)k;
  }
  PortObject* port_;
  int wake_;
};

struct DialOutcome {
  modem::Result result = modem::Result::Failed;
  int openError = 0;
  uint32_t speed = 0;
};

// The dialler thread: opens the modem's port, initialises the modem, then dials every number
// in turn, the whole round up to `rounds` times; a busy line, no carrier, no answer or no dial
// tone goes on with the next number. Touches nothing of the connection object.
DialOutcome dialNumbers(modem::Dialer& line, DialControl& ctl, const std::vector<std::string>& numbers,
                        int rounds, uint32_t redialDelayMs, bool answer) {
  DialOutcome out;
  if (!line.isOpen()) out.openError = line.open();  // a port already open is talked through
  if (out.openError != 0) return out;
  out.result = line.initialise();
  if (out.result != modem::Result::Ok) return out;
  if (answer) {
    out.result = line.answer(UINT32_MAX, &out.speed);
    return out;
  }
  if (numbers.empty()) return out;  // terminal mode: the line is open and initialised
  for (int round = 0; round < rounds; ++round) {
    if (round > 0) {
      std::unique_lock<std::mutex> lock(ctl.mu);
      ctl.cv.wait_for(lock, std::chrono::milliseconds(redialDelayMs), [&] { return ctl.cancelled; });
      if (ctl.cancelled) {
        out.result = modem::Result::Cancelled;
        return out;
      }
    }
    for (const std::string& number : numbers) {
      out.result = line.dial(number, &out.speed);
      switch (out.result) {
        case modem::Result::Connect:
        case modem::Result::Cancelled:
        case modem::Result::Error:
        case modem::Result::Failed:
          return out;
        default:
          break;  // busy, no carrier, no answer, no dial tone, time-out: the next number
      }
    }
  }
  return out;
}

// Engine thread: the dialler is done.
void onDialled(ConnectionObject* c, uint64_t gen, DialOutcome out, std::shared_ptr<modem::Dialer>& line) {
  if (gen != c->callGen || c->state != CNCT_BUSY) return;  // hung up meanwhile
  if (c->dialer.joinable()) c->dialer.join();
  c->dial.reset();
  const bool up = out.result == modem::Result::Connect || out.result == modem::Result::Ok;
  // A call that failed frees the modem's port before anyone hears that it is idle.
  if (!up || out.openError != 0) line.reset();
  if (out.openError != 0) return failCall(c, CNCT_ERR_MODEM_OPEN, TXT_MODEM_OPEN);
  const bool terminal = out.result == modem::Result::Ok;
  if (out.result != modem::Result::Connect && !terminal) {
    switch (out.result) {
      case modem::Result::Busy: return failCall(c, CNCT_ERR_BUSY, TXT_BUSY);
      case modem::Result::NoCarrier: return failCall(c, CNCT_ERR_NO_CARRIER, TXT_NO_CARRIER);
      case modem::Result::NoDialtone: return failCall(c, CNCT_ERR_NO_DIALTONE, TXT_NO_DIALTONE);
      case modem::Result::NoAnswer: return failCall(c, CNCT_ERR_NO_ANSWER, TXT_NO_ANSWER);
      case modem::Result::Timeout: return failCall(c, CNCT_ERR_MODEM_TIMEOUT, TXT_MODEM_TIMEOUT);
      case modem::Result::Cancelled: return failCall(c, CNCT_ERR_CANCELLED, TXT_FAILED);
      default: return failCall(c, CNCT_ERR_MODEM_ERROR, TXT_MODEM_ERROR);
    }
  }
  PortObject* port = portOf(c);
  if (!port) return failCall(c, CNCT_ERR_MODEM_ERROR, TXT_MODEM_ERROR);
  c->connectSpeed = out.speed;
  // What came right after CONNECT is the call's first data: it goes to the terminal.
  const std::string rest = line->takeRest();
  if (c->portIo) {
    // A serial port's modem: the port is open already; the terminal reads it again.
    c->portIo.reset();
    c->heldLine = std::move(line);
    callUp(c);
    if (!rest.empty()) linkFeedBytes(c->link, reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
    portWakeReader(port);
    return;
  }
  // The descriptor goes to the modem-line driver, which takes only what this table holds.
  const int fd = line->release();
  portRegisterHandedDescriptor(port, fd);
  int status = portSpecial(port, ("SET COM_HANDLE=" + std::to_string(fd)).c_str(), nullptr, 0);
  if (status == DEV_OK) status = portActivate(port, kModemPortName);
  // A descriptor the driver did not take is still ours.
  if (portTakeBackHandedDescriptor(port, fd)) ::close(fd);
  if (status != DEV_OK) return failCall(c, CNCT_ERR_MODEM_OPEN, TXT_MODEM_OPEN, !portLastErrorText(port).empty());
  // The line object keeps the port's lock file until the call ends; it holds no descriptor.
  c->heldLine = std::move(line);
  callUp(c);
  if (!rest.empty()) linkFeedBytes(c->link, reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
}

// The modem-line driver's dialler for one call; null when the plug-in is not there. The plug-in
// stays loaded for the life of the process (its dialler code runs on the dialler threads).
std::shared_ptr<modem::Dialer> makeDialer(const modem::ModemOptions& o) {
  static const CreateModemDialerFn create = [] {
    plat::HMODULE h = plat::loadModule(kModemDriverFile);
    return h ? reinterpret_cast<CreateModemDialerFn>(plat::getProcAddress(h, "CreateModemDialer")) : nullptr;
  }();
  modem::Dialer* d = create ? create(&o) : nullptr;
  return std::shared_ptr<modem::Dialer>(d);
}

// Engine thread: starts the dialler thread for a modem call: on the modem line's own device, or
// (overSerialPort) on the serial port the session's driver has open.
int startDialer(ConnectionObject* c, const std::vector<std::string>& numbers, bool answer, bool overSerialPort,
                const std::string& detectCommand = std::string()) {
  PortObject* port = portOf(c);
  CnctModemSettings ms;
  int rounds;
  std::string extra;
  {
    std::lock_guard<std::mutex> lock(c->mu);
    ms = c->modem;
    rounds = std::clamp(c->retries, 1, 1000);
    extra = c->extraCommands;
  }
  if (overSerialPort) ms.device.clear();
  else if (ms.device.empty()) return CNCT_NOT_SET_UP;
  modem::ModemOptions o;
  o.device = ms.device;
  o.speed = ms.speed;
  o.initCommand = ms.initCommand;
  o.setupCommand = ms.setupCommand;
  o.detectCommand = detectCommand;
  // The session's extra commands follow the modem's own set-up on the same command line.
  if (!extra.empty()) {
    if (extra.size() >= 2 && std::toupper(static_cast<unsigned char>(extra[0])) == 'A' &&
        std::toupper(static_cast<unsigned char>(extra[1])) == 'T')
      extra = extra.substr(2);
    o.setupCommand = (o.setupCommand.empty() ? std::string("AT") : o.setupCommand) + extra;
  }
  o.dialCommand = ms.dialCommand;
  o.commandTimeoutMs = ms.commandTimeoutMs;
  o.connectTimeoutMs = ms.connectTimeoutMs;
  o.ringsToAnswer = ms.ringsToAnswer;
  std::shared_ptr<modem::Dialer> line = makeDialer(o);
  if (!line) return DEV_FAILED;
  if (overSerialPort) {
    c->portIo = std::make_shared<PortModemIo>(port);
    if (!c->portIo->ok()) {
      c->portIo.reset();
      return DEV_FAILED;
    }
    line->useIo(c->portIo.get());
  }
  auto ctl = std::make_shared<DialControl>();
  ctl->line = line.get();
  const uint64_t gen = c->callGen;
  const plat::HWND helper = port->helperWnd;
  c->dial = ctl;
  c->state = CNCT_BUSY;
  c->answering = answer;
  try {
    c->dialer = std::thread([c, helper, line, ctl, numbers, rounds, ms, answer, gen] {
      DialOutcome out = dialNumbers(*line, *ctl, numbers, rounds, ms.redialDelayMs, answer);
      {
        std::lock_guard<std::mutex> lock(ctl->mu);
        ctl->line = nullptr;
      }
      // Handed to the engine thread; when the port is gone the line just closes.
      portPostToWindow(helper, [c, gen, out, line]() mutable {
        if (alive(c)) onDialled(c, gen, out, line);
      });
    });
  } catch (const std::system_error&) {
    c->dial.reset();
    c->portIo.reset();
    c->state = CNCT_IDLE;
    c->answering = false;
    return DEV_FAILED;
  }
  return DEV_OK;
}

// Engine thread: a Telnet call or a listen through the driver's text commands.
int startTelnet(ConnectionObject* c, const std::string& destination, bool answer) {
  PortObject* port = portOf(c);
  int status = portActivate(port, "Telnet");
  if (status != DEV_OK) return status;
  c->state = CNCT_BUSY;
  c->answering = answer;
  c->firstStateSeq = port->linkStateSeq + 1;
  // "Connect" reads the host (and an optional port after a blank) from the answer buffer.
  char buf[kMaxDestination + 1] = {};
  std::memcpy(buf, destination.data(), std::min(destination.size(), kMaxDestination));
  status = portSpecial(port, answer ? "Answer" : "Connect", buf, sizeof buf);
  if (status != DEV_OK) {
    // The driver has shown why (a socket error); the object is idle again.
    failCall(c, CNCT_ERR_REFUSED, TXT_FAILED, true);
    return status;
  }
  uint32_t timeout;
  {
    std::lock_guard<std::mutex> lock(c->mu);
    timeout = c->connectTimeoutMs;
  }
  if (!answer && timeout) plat::setTimer(port->helperWnd, PORT_TIMER_CONNECT, timeout);
  return DEV_OK;
}

// The numbers a modem line dials: with the translation flags of own rules (2) or of the
// system's (4, of which there is none here), each number goes through this machine's dialing
// rules with the session's country and area code. A session without an area code names no
// location of its own; its numbers, those the rules cannot translate, and all with flags 0 are
// dialed as they stand.
// A session that dials through the rules (as dialStrings says) also takes the rules'
// call-progress detection: the modem command that sets it ("ATX4"), else empty.
std::string detectCommandFor(uint16_t flags, const std::string& areaCode) {
  if (!(flags & 0x6) || areaCode.empty()) return {};
  return "AT" + dialDetectCommand(dialLoadRules());
}

std::vector<std::string> dialStrings(const std::vector<std::string>& numbers, uint16_t flags,
                                     const std::string& areaCode, int countryIndex) {
  if (!(flags & 0x6) || areaCode.empty()) return numbers;
  const DialingRules rules = dialLoadRules();
  const Country* country = countryByIndex(countryIndex);
  std::vector<std::string> out;
  for (const std::string& n : numbers) {
    std::string d = dialTranslate(rules, country ? country->code : 0, areaCode, n, flags);
    out.push_back(d.empty() ? n : d);
  }
  return out;
}

// The device of the connection, attached when the port has none, with its settings read from
// the session file. Settings changed since they were read or saved (the device's settings page)
// are not read over: they stand until the session is saved or the change is forgotten.
int prepareDevice(PortObject* port, const std::string& driver, uint32_t sessionFile) {
  if (!portHasDevice(port)) {
    if (driver.empty()) return CNCT_NOT_SET_UP;
    int status = portAttachDriver(port, driver);
    if (status != DEV_OK) return status;
  } else if (portCheckSysFile(port)) {
    return DEV_OK;
  }
  if (sessionFile) portReadSysFile(port, sessionFile);  // a missing item keeps the driver's default
  return DEV_OK;
}

int connectOnThread(ConnectionObject* c, int type, bool answer) {
  PortObject* port = portOf(c);
  std::string driver, name, destination, areaCode;
  uint32_t sf;
  uint16_t translation;
  int countryIndex;
  {
    std::lock_guard<std::mutex> lock(c->mu);
    driver = c->driverFile;
    name = c->portName;
    sf = c->sessionFile;
    destination = c->destination;
    areaCode = c->areaCode;
    countryIndex = std::max(0, countryIndexOfCode(c->countryCode));
    translation = c->translationFlags;
    c->lastType = type;
  }
  if (int status = prepareDevice(port, driver, sf); status != DEV_OK) return status;
  const uint32_t linkType = linkTypeOfDriver(portDriverName(port));
  c->notifyValue = type == CNCT_TYPE_TERMINAL ? 1 : 0;
  if (linkType == LINK_TYPE_TELNET) {
    const std::string d = cnctTelnetConnectText(destination);
    if (!answer && d.empty()) return CNCT_NOT_SET_UP;
    startCall(c, d.substr(0, d.find(' ')));
    return startTelnet(c, d, answer);
  }
  if (linkType == LINK_TYPE_MODEM) {
    std::vector<std::string> numbers = dialStrings(splitNumbers(destination), translation, areaCode, countryIndex);
    if (!answer && type != CNCT_TYPE_TERMINAL && numbers.empty()) return CNCT_NOT_SET_UP;
    if (type == CNCT_TYPE_TERMINAL) numbers.clear();
    startCall(c, numbers.empty() ? std::string() : numbers.front());
    return startDialer(c, numbers, answer, false, detectCommandFor(translation, areaCode));
  }
  // A port that needs no call (a serial line, a descriptor pair) is up once it is open; a serial
  // port with numbers to call is a modem's, which dials once the port is open.
  const std::vector<std::string> numbers = splitNumbers(destination);
  bool cabled;
  {
    std::lock_guard<std::mutex> lock(c->mu);
    cabled = c->cabled;
  }
  const bool dialHere =
      linkType == LINK_TYPE_SERIAL && !cabled && type != CNCT_TYPE_TERMINAL && (answer || !numbers.empty());
  startCall(c, dialHere && !numbers.empty() ? numbers.front() : name);
  c->state = CNCT_BUSY;
  int status = portActivate(port, name);
  if (status != DEV_OK) {
    c->state = CNCT_IDLE;
    return status;
  }
  if (dialHere) {
    status = startDialer(c, numbers, answer, true);
    if (status != DEV_OK) hangUpHere(c);
    return status;
  }
  callUp(c);
  return DEV_OK;
}

}  // namespace

std::string cnctTelnetConnectText(const std::string& destination) {
  const size_t b = destination.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const size_t e = destination.find_last_not_of(" \t");
  const std::string d = destination.substr(b, e - b + 1);
  std::string host, port;
  if (d.front() == '[') {
    // "[v6-address]", "[v6-address]:PORT" or "[v6-address] PORT".
    const size_t close = d.find(']');
    if (close == std::string::npos) return d;  // left for the driver to refuse
    host = d.substr(1, close - 1);
    std::string rest = d.substr(close + 1);
    if (!rest.empty() && (rest.front() == ':' || rest.front() == ' ')) port = rest.substr(1);
  } else if (const size_t blank = d.find_first_of(" \t"); blank != std::string::npos) {
    host = d.substr(0, blank);
    port = d.substr(blank + 1);
  } else if (const size_t colon = d.find(':'); colon != std::string::npos && d.find(':', colon + 1) == std::string::npos) {
    host = d.substr(0, colon);  // "HOST:PORT" (a bare IPv6 address has more than one colon)
    port = d.substr(colon + 1);
  } else {
    host = d;
  }
  const size_t pb = port.find_first_not_of(" \t");
  port = pb == std::string::npos ? std::string() : port.substr(pb);
  return port.empty() ? host : host + " " + port;
}

int cnctPrepareDevice(ConnectionObject* cnct) {
  if (!cnct) return DEV_BAD_ARG;
  PortObject* port = portOf(cnct);
  if (!port) return DEV_FAILED;
  std::string driver;
  uint32_t sf;
  {
    std::lock_guard<std::mutex> lock(cnct->mu);
    driver = cnct->driverFile;
    sf = cnct->sessionFile;
  }
  int status = DEV_FAILED;
  if (!portRunOnThread(port, [&] { status = prepareDevice(port, driver, sf); })) return DEV_FAILED;
  return status;
}

int cnctCreate(LinkObject* link, ConnectionObject** out) {
  if (!out) return 1;
  *out = nullptr;
  auto* c = new ConnectionObject;
  c->link = link;
  linkAttachCnct(link, c);
  {
    std::lock_guard<std::mutex> lock(g_liveMu);
    g_live.insert(c);
  }
  *out = c;
  return 0;
}

void cnctFree(ConnectionObject* cnct) {
  if (!cnct) return;
  {
    std::lock_guard<std::mutex> lock(g_liveMu);
    g_live.erase(cnct);
  }
  PortObject* port = portOf(cnct);
  if (port && (cnct->state != CNCT_IDLE || cnct->dial)) portRunOnThread(port, [&] { hangUpHere(cnct); });
  stopDialer(cnct);
  if (cnct->link) linkAttachCnct(cnct->link, nullptr);
  if (cnct->setupHandle) plat::freeModule(cnct->setupHandle);
  delete cnct;
}

void cnctLinkGone(ConnectionObject* cnct) { cnct->link = nullptr; }

void cnctOnCarrierLost(ConnectionObject* cnct) {
  if (cnct->state == CNCT_CONNECTED) hangUpHere(cnct);
}

void cnctOnLinkState(ConnectionObject* c, uint16_t state, uint32_t seq) {
  if (c->state != CNCT_BUSY || c->heldLine || c->dial || c->portIo) return;  // only a Telnet call follows these
  if (static_cast<int32_t>(seq - c->firstStateSeq) < 0) return;  // told about an earlier call
  switch (state) {
    case 2:
      callUp(c);
      break;
    case 14:
      failCall(c, CNCT_ERR_LOOKUP, TXT_LOOKUP);
      break;
    case 0:
      // The driver has shown its reason (refused, unreachable ...).
      failCall(c, CNCT_ERR_REFUSED, TXT_FAILED, true);
      break;
    default:
      break;  // 1 connecting, 5 waiting for a caller
  }
}

void cnctOnConnectTimer(ConnectionObject* c) {
  if (c->state != CNCT_BUSY || c->answering || c->dial) return;
  uint32_t timeout;
  {
    std::lock_guard<std::mutex> lock(c->mu);
    timeout = c->connectTimeoutMs;
  }
  // A tick left over from an earlier call does not end this one.
  if (nowMs() - c->callStartMs + 50 < timeout) return;
  failCall(c, CNCT_ERR_TIMED_OUT, TXT_TIMED_OUT);
}

int cnctSetDevice(ConnectionObject* cnct, const std::string& driverFile, const std::string& portName) {
  if (!cnct) return DEV_BAD_ARG;
  if (cnct->state != CNCT_IDLE) return DEV_BUSY;  // the device of a live call stays
  std::lock_guard<std::mutex> lock(cnct->mu);
  if (upper(driverFile) != upper(cnct->driverFile)) {
    cnct->driverFile = driverFile;
    PortObject* port = portOf(cnct);
    if (port && portHasDevice(port) && portDriverName(port) != driverFile) portDetachDevice(port);
  }
  cnct->portName = portName;
  return DEV_OK;
}

int cnctSetPortName(ConnectionObject* cnct, const std::string& portName) {
  if (!cnct) return DEV_BAD_ARG;
  if (cnct->state != CNCT_IDLE) return DEV_BUSY;
  std::lock_guard<std::mutex> lock(cnct->mu);
  cnct->portName = portName;
  return DEV_OK;
}


int cnctSetDeviceModule(ConnectionObject* cnct, const std::string& portText, const std::string& setupModule) {
  if (!cnct) return DEV_BAD_ARG;
  const std::string key = upper(portText);
  for (const auto& d : kDevices) {
    if (key != d.display) continue;
    // Only a plain module name is loaded, from beside the program: never a path.
    const bool plain = !setupModule.empty() && setupModule.find('/') == std::string::npos && setupModule != "." &&
                       setupModule != "..";
    plat::HMODULE h = plain ? plat::loadModule(setupModule) : 0;
    std::string portName;
    plat::HMODULE old;
    {
      std::lock_guard<std::mutex> lock(cnct->mu);
      portName = cnct->portName;
      cnct->setupModule = setupModule;
      cnct->cabled = key == kCabledDevice;
      old = cnct->setupHandle;
      cnct->setupHandle = h;
    }
    if (old) plat::freeModule(old);
    return cnctSetDevice(cnct, d.driver, portName);
  }
  return DEV_BAD_ARG;
}

std::string cnctSetupModule(const ConnectionObject* cnct) {
  if (!cnct) return {};
  std::lock_guard<std::mutex> lock(cnct->mu);
  return cnct->setupModule;
}

plat::HMODULE cnctSetupModuleHandle(const ConnectionObject* cnct) {
  if (!cnct) return 0;
  std::lock_guard<std::mutex> lock(cnct->mu);
  return cnct->setupHandle;
}

int ComEnumDrivers(uint32_t index, std::string* displayName) {
  uint32_t n = 0;
  for (const auto& d : kDevices) {
    if (!d.driverEntry) continue;
    if (::access(plat::moduleFileName(d.driver).c_str(), R_OK) != 0) continue;  // not installed
    if (n++ == index) {
      if (displayName) *displayName = d.display;
      return 0;
    }
  }
  return 1;
}

uint32_t cnctQueryLinkId(const std::string& displayName) {
  const std::string key = upper(displayName);
  for (const auto& d : kDevices)
    if (key == d.display) return d.linkType;
  return 0;
}

uint32_t cnctLinkType(const ConnectionObject* cnct) {
  if (!cnct) return 0;
  std::lock_guard<std::mutex> lock(cnct->mu);
  return linkTypeOfDriver(cnct->driverFile);
}

uint32_t ComGetDataMask(uint32_t linkType) {
  switch (linkType & 0x7FFFFFFFu) {
    case LINK_TYPE_MODEM: return 1u << 8;   // the port is the modem line's
    case LINK_TYPE_TELNET: return 2u << 8;  // the port is the network's
    default: return 0;                      // a serial port: phone and port data are the session's
  }
}

void cnctSetSessionFile(ConnectionObject* cnct, uint32_t sessionFile) {
  if (!cnct) return;
  std::lock_guard<std::mutex> lock(cnct->mu);
  cnct->sessionFile = sessionFile;
}

bool dialsNumbers(const ConnectionObject* cnct);

int cnctSetDestination(ConnectionObject* cnct, const std::string& text) {
  if (!cnct) return DEV_BAD_ARG;
  const size_t most = dialsNumbers(cnct) ? kMaxPhoneDestination : kMaxDestination;
  std::lock_guard<std::mutex> lock(cnct->mu);
  cnct->destination = text.substr(0, most);
  return 0;
}

std::string cnctGetDestination(const ConnectionObject* cnct) {
  if (!cnct) return {};
  std::lock_guard<std::mutex> lock(cnct->mu);
  return cnct->destination;
}

// A modem line and a serial port (a modem on it) call telephone numbers; Telnet calls a host.
bool dialsNumbers(const ConnectionObject* cnct) {
  const uint32_t t = cnctLinkType(cnct);
  return t == LINK_TYPE_MODEM || t == LINK_TYPE_SERIAL;
}

int cnctQueryDestinationLabels(const ConnectionObject* cnct, std::string* label, uint16_t* kind) {
  if (!cnct) return DEV_BAD_ARG;
  const bool phone = dialsNumbers(cnct);
  if (label) *label = phone ? "Num&ber:" : "Host &name:";
  if (kind) *kind = phone ? 1 : 0;
  return 0;
}

int cnctQueryDestinationEx(const ConnectionObject* cnct, std::vector<std::string>* numbers, std::string* areaCode,
                           int* countryIndex) {
  if (!cnct) return DEV_BAD_ARG;
  if (!dialsNumbers(cnct)) return CNCT_NOT_TELEPHONE;
  std::lock_guard<std::mutex> lock(cnct->mu);
  if (numbers) *numbers = splitNumbers(cnct->destination);
  if (areaCode) *areaCode = cnct->areaCode;
  if (countryIndex) *countryIndex = std::max(0, countryIndexOfCode(cnct->countryCode));
  return 0;
}

int cnctSetDestinationEx(ConnectionObject* cnct, const std::vector<std::string>& numbers, const std::string& areaCode,
                         int countryIndex) {
  if (!cnct) return DEV_BAD_ARG;
  if (!dialsNumbers(cnct)) return CNCT_NOT_TELEPHONE_SET;
  std::string text;
  size_t taken = 0;
  for (const std::string& n : numbers) {
    std::string one = n.substr(0, kMaxNumber);
    one.erase(std::remove(one.begin(), one.end(), kNumberSeparator), one.end());
    if (one.empty() || taken == kMaxNumbers) continue;
    if (text.size() + one.size() + 1 > kMaxPhoneDestination) break;
    if (!text.empty()) text += kNumberSeparator;
    text += one;
    ++taken;
  }
  std::lock_guard<std::mutex> lock(cnct->mu);
  cnct->destination = text;
  cnct->areaCode = areaCode.substr(0, kMaxAreaCode);
  const Country* c = countryByIndex(countryIndex < 0 ? 0 : countryIndex);
  cnct->countryCode = c ? c->code : 0;
  return 0;
}

uint16_t cnctQueryTranslation(const ConnectionObject* cnct) {
  if (!cnct) return 2;
  std::lock_guard<std::mutex> lock(cnct->mu);
  return cnct->translationFlags;
}

void cnctSetTranslation(ConnectionObject* cnct, uint16_t flags) {
  if (!cnct) return;
  std::lock_guard<std::mutex> lock(cnct->mu);
  cnct->translationFlags = flags;
}

void cnctSetModemSettings(ConnectionObject* cnct, const CnctModemSettings& settings) {
  if (!cnct) return;
  std::lock_guard<std::mutex> lock(cnct->mu);
  cnct->modem = settings;
}

CnctModemSettings cnctGetModemSettings(const ConnectionObject* cnct) {
  if (!cnct) return {};
  std::lock_guard<std::mutex> lock(cnct->mu);
  return cnct->modem;
}

void cnctSetConnectTimeout(ConnectionObject* cnct, uint32_t ms) {
  if (!cnct) return;
  std::lock_guard<std::mutex> lock(cnct->mu);
  cnct->connectTimeoutMs = ms;
}

int cnctConnect(ConnectionObject* cnct) { return cnctConnectWith(cnct, 0, nullptr, 0); }

namespace {
int beginCall(ConnectionObject* cnct, int type, bool answer) {
  if (!cnct || !cnct->link) return CNCT_NOT_SET_UP;
  PortObject* port = linkPort(cnct->link);
  if (!port) return CNCT_NOT_SET_UP;
  int status = DEV_FAILED;
  bool ran = portRunOnThread(port, [&] {
    if (cnct->state == CNCT_CONNECTED) {
      status = DEV_OK;
      return;
    }
    if (cnct->state == CNCT_BUSY) {
      status = DEV_BUSY;  // one call at a time
      return;
    }
    status = connectOnThread(cnct, type, answer);
  });
  return ran ? status : DEV_FAILED;
}
}  // namespace

int cnctConnectWith(ConnectionObject* cnct, int type, const void*, size_t) { return beginCall(cnct, type, false); }

int cnctAnswer(ConnectionObject* cnct) { return beginCall(cnct, 0, true); }

int cnctGetState(const ConnectionObject* cnct, uint16_t* state) {
  if (!cnct || !state) return 1;
  const uint16_t s = cnct->state;
  // A line set to answer and not yet called is waiting for a call, not connecting.
  *state = s == CNCT_BUSY && cnct->answering ? uint16_t(CNCT_WORD_WAITING) : s;
  return 0;
}

uint16_t cnctState(const ConnectionObject* cnct) { return cnct ? cnct->state.load() : static_cast<uint16_t>(CNCT_IDLE); }

int cnctHangUp(ConnectionObject* cnct, int) {
  if (!cnct) return 1;
  PortObject* port = portOf(cnct);
  if (!port) {
    cnct->state = CNCT_IDLE;
    return 0;
  }
  return portRunOnThread(port, [&] {
           if (cnct->state == CNCT_BUSY) {
             std::lock_guard<std::mutex> lock(cnct->mu);
             cnct->lastError = CNCT_ERR_CANCELLED;
           }
           hangUpHere(cnct);
         })
             ? 0
             : 1;
}

int cnctCallState(const ConnectionObject* cnct) { return cnct ? cnct->callState.load() : 0; }

CnctError cnctLastError(const ConnectionObject* cnct) {
  if (!cnct) return CNCT_ERR_NONE;
  std::lock_guard<std::mutex> lock(cnct->mu);
  return cnct->lastError;
}

std::string cnctLastErrorText(const ConnectionObject* cnct) {
  if (!cnct) return {};
  std::string own;
  bool fromDriver;
  {
    std::lock_guard<std::mutex> lock(cnct->mu);
    own = cnct->lastErrorText;
    fromDriver = cnct->driverText;
  }
  // The driver's text may come a moment after the state that ended the call.
  if (fromDriver) {
    std::string d = portLastErrorText(portOf(cnct));
    if (!d.empty()) return d;
  }
  return own;
}

uint32_t cnctConnectSpeed(const ConnectionObject* cnct) { return cnct ? cnct->connectSpeed.load() : 0; }

int cnctHold(ConnectionObject* cnct, int flag) {
  if (!cnct) return 0;
  std::lock_guard<std::mutex> lock(cnct->mu);
  if (flag == 0) {
    ++cnct->holdDepth;
    cnct->changed = true;
  } else if (cnct->holdDepth > 0) {
    --cnct->holdDepth;
  }
  return cnct->holdDepth;
}

int cnctCommit(ConnectionObject* cnct) {
  if (!cnct) return 1;
  {
    std::lock_guard<std::mutex> lock(cnct->mu);
    if (cnct->holdDepth > 0) return 1;  // still held: the changes wait for the release
    if (!cnct->changed) return 0;
    cnct->changed = false;
  }
  PortObject* port = portOf(cnct);
  if (!port || !portIsOpen(port)) return 0;
  int status = DEV_OK;
  portRunOnThread(port, [&] {
    std::lock_guard<std::recursive_mutex> lock(port->callMu);
    if (port->dev && port->api.PortConfigure) status = port->api.PortConfigure(port->dev);
  });
  return status;
}

void cnctSetCallRetries(ConnectionObject* cnct, int retries) {
  if (!cnct) return;
  std::lock_guard<std::mutex> lock(cnct->mu);
  cnct->retries = std::clamp(retries, 1, 1000);
}

void cnctSetRunCalls(ConnectionObject* cnct, bool on) {
  if (!cnct) return;
  std::lock_guard<std::mutex> lock(cnct->mu);
  cnct->runCalls = on;
}

int cnctCallRetries(const ConnectionObject* cnct) {
  if (!cnct) return 0;
  std::lock_guard<std::mutex> lock(cnct->mu);
  return cnct->retries;
}

// ---- Session settings of the connection object ------------------------------------------

int cnctQueryDestinationEx(const ConnectionObject* cnct, std::string* numbers, std::string* areaCode,
                           std::vector<CnctCountry>* countries, int* countryIndex, int withList) {
  if (!cnct) return DEV_BAD_ARG;
  if (!dialsNumbers(cnct)) return CNCT_NOT_TELEPHONE;
  std::lock_guard<std::mutex> lock(cnct->mu);
  if (numbers) *numbers = cnct->destination;
  if (areaCode) *areaCode = cnct->areaCode;
  // A session without a country of its own starts from the system's (the locale's).
  int index = cnct->countryCode ? countryIndexOfCode(cnct->countryCode) : countrySystemIndex();
  if (countries) {
    countries->clear();
    if (withList) {
      for (const Country* c = countryTable(); c->code; ++c) countries->push_back({c->name, c->code});
      if (index < 0 && cnct->countryCode) {
        // A code the table does not know stays selectable under its number.
        index = int(countries->size());
        countries->push_back({std::to_string(cnct->countryCode), cnct->countryCode});
      }
    }
    countries->push_back({"", 0});
  }
  if (countryIndex) *countryIndex = index < 0 ? 0 : index;
  return 0;
}

int cnctSetDestinationEx(ConnectionObject* cnct, const std::string& numbers, const std::string& areaCode,
                         const std::vector<CnctCountry>& countries, int countryIndex) {
  if (!cnct) return DEV_BAD_ARG;
  if (!dialsNumbers(cnct)) return CNCT_NOT_TELEPHONE_SET;
  int rc = cnctSetDestinationEx(cnct, splitNumbers(numbers), areaCode, 0);
  if (rc) return rc;
  uint16_t code = 0;
  if (countryIndex >= 0 && size_t(countryIndex) < countries.size()) code = countries[size_t(countryIndex)].code;
  std::lock_guard<std::mutex> lock(cnct->mu);
  cnct->countryCode = code;
  return 0;
}

uint16_t cnctCountryCode(const ConnectionObject* cnct) {
  if (!cnct) return 0;
  std::lock_guard<std::mutex> lock(cnct->mu);
  return cnct->countryCode;
}

void cnctSetCountryCode(ConnectionObject* cnct, uint16_t code) {
  if (!cnct) return;
  std::lock_guard<std::mutex> lock(cnct->mu);
  cnct->countryCode = code;
}

int cnctQueryTapiTranslateCaps(const ConnectionObject*) { return 0; }

uint16_t cnctCarrierWait(const ConnectionObject* cnct) {
  if (!cnct) return 0;
  std::lock_guard<std::mutex> lock(cnct->mu);
  return uint16_t(std::min<uint32_t>(cnct->modem.connectTimeoutMs / 1000, 0xFFFF));
}

void cnctSetCarrierWait(ConnectionObject* cnct, uint16_t seconds) {
  if (!cnct) return;
  std::lock_guard<std::mutex> lock(cnct->mu);
  cnct->modem.connectTimeoutMs = uint32_t(seconds) * 1000;
}

uint16_t cnctRetryInterval(const ConnectionObject* cnct) {
  if (!cnct) return 0;
  std::lock_guard<std::mutex> lock(cnct->mu);
  return uint16_t(std::min<uint32_t>(cnct->modem.redialDelayMs / 1000, 0xFFFF));
}

void cnctSetRetryInterval(ConnectionObject* cnct, uint16_t seconds) {
  if (!cnct) return;
  std::lock_guard<std::mutex> lock(cnct->mu);
  cnct->modem.redialDelayMs = uint32_t(seconds) * 1000;
}

int cnctCallback(const ConnectionObject* cnct) {
  if (!cnct) return 0;
  std::lock_guard<std::mutex> lock(cnct->mu);
  return cnct->callback;
}

void cnctSetCallback(ConnectionObject* cnct, int accept) {
  if (!cnct) return;
  std::lock_guard<std::mutex> lock(cnct->mu);
  cnct->callback = accept ? 1 : 0;
}

std::string cnctExtraModemCommands(const ConnectionObject* cnct) {
  if (!cnct) return {};
  std::lock_guard<std::mutex> lock(cnct->mu);
  return cnct->extraCommands;
}

void cnctSetExtraModemCommands(ConnectionObject* cnct, const std::string& commands) {
  if (!cnct) return;
  // The commands go to the modem as one command line: only printable characters are kept, so
  // a stored line end or control character cannot start a second command.
  std::string line;
  for (char ch : commands)
    if (ch >= 0x20 && ch < 0x7F && line.size() < 39) line += ch;
  std::lock_guard<std::mutex> lock(cnct->mu);
  cnct->extraCommands = line;
}

int cnctSetDeviceAssignment(ConnectionObject* cnct, const CnctDeviceNames& names) {
  if (!cnct) return DEV_BAD_ARG;
  {
    std::lock_guard<std::mutex> lock(cnct->mu);
    cnct->names = names;
  }
  // The port text is what the driver opens ("Telnet", "T<line>", a device path or "COMn").
  cnctSetPortName(cnct, names.portText);
  return cnctSetDeviceModule(cnct, names.displayName, names.setupModule);
}

CnctDeviceNames cnctDeviceAssignment(const ConnectionObject* cnct) {
  if (!cnct) return {};
  std::lock_guard<std::mutex> lock(cnct->mu);
  return cnct->names;
}

std::string cnctDeviceName(const ConnectionObject* cnct) {
  if (!cnct) return {};
  std::lock_guard<std::mutex> lock(cnct->mu);
  if (!cnct->names.displayName.empty()) return cnct->names.displayName;
  const std::string b = baseName(cnct->driverFile);
  for (const auto& d : kDevices)
    if (b == d.driver) return d.shown;
  return {};
}

std::string cnctQueryDeviceTrueName(const ConnectionObject* cnct) {
  const std::string name = cnctDeviceName(cnct);
  const std::string key = upper(name);
  for (const auto& d : kDevices)
    if (key == d.display) return d.shown;
  return name;
}

std::string cnctSetupModuleOf(const std::string& displayName) {
  const std::string key = upper(displayName);
  for (const auto& d : kDevices)
    if (key == d.display) return d.setupModule;
  return {};
}

std::string cnctDriverFileOf(const std::string& displayName) {
  const std::string key = upper(displayName);
  for (const auto& d : kDevices)
    if (key == d.display) return d.driver;
  return {};
}

void cnctSetConnectionName(ConnectionObject* cnct, const std::string& name) {
  if (!cnct) return;
  std::lock_guard<std::mutex> lock(cnct->mu);
  cnct->connectionName = name;
}

std::string cnctConnectionName(const ConnectionObject* cnct) {
  if (!cnct) return {};
  std::lock_guard<std::mutex> lock(cnct->mu);
  return cnct->connectionName;
}

namespace {

// Calls one export of an installed driver plug-in; false when it is not there.
template <typename Fn, typename Call>
bool withExport(const char* driverFile, const char* name, Call call) {
  plat::HMODULE h = plat::loadModule(driverFile);
  if (!h) return false;
  auto fn = reinterpret_cast<Fn>(plat::getProcAddress(h, name));
  bool ok = fn && call(fn);
  plat::freeModule(h);
  return ok;
}

int labelsOf(uint16_t kind, const char* exportName, std::string* label, std::string* button) {
  for (const auto& d : kDevices) {
    if (d.kind != kind || !d.driverEntry) continue;
    char a[64] = {}, b[64] = {};
    bool ok = withExport<DeviceGetPortLabelsFn>(d.driver, exportName, [&](DeviceGetPortLabelsFn fn) {
      return fn(a, b) == DEV_OK;
    });
    if (!ok) return 1;
    if (label) *label = std::string(a, strnlen(a, sizeof a - 1));
    if (button) *button = std::string(b, strnlen(b, sizeof b - 1));
    return 0;
  }
  return 1;
}

}  // namespace

int cnctEnumInstalledDrivers(uint32_t index, CnctDriverInfo* info) {
  uint32_t n = 0;
  for (const auto& d : kDevices) {
    if (!d.driverEntry) continue;
    if (::access(plat::moduleFileName(d.driver).c_str(), R_OK) != 0) continue;  // not installed
    if (n++ != index) continue;
    CnctDriverInfo out;
    out.driverFile = d.driver;
    out.displayName = d.shown;
    out.kind = d.kind;
    char name[128] = {};
    withExport<DeviceGetInfoFn>(d.driver, "DeviceGetInfo", [&](DeviceGetInfoFn fn) {
      return fn(&out.version, name, sizeof name) == DEV_OK;
    });
    char type[32] = {};
    uint16_t kind = 0;
    if (withExport<DeviceGetTypeFn>(d.driver, "DeviceGetType", [&](DeviceGetTypeFn fn) {
          return fn(&kind, type) == DEV_OK;
        })) {
      out.typeText = std::string(type, strnlen(type, sizeof type - 1));
      if (kind) out.kind = kind;
    }
    withExport<DeviceGetModemDriverFn>(d.driver, "DeviceGetModemDriver", [&](DeviceGetModemDriverFn fn) {
      const char* m = nullptr;
      if (fn(&m) != DEV_OK || !m) return false;
      out.modemDriver = std::string(m, strnlen(m, 64));
      return true;
    });
    if (out.modemDriver.empty()) out.modemDriver = d.setupModule;
    if (info) *info = out;
    return 0;
  }
  return 1;
}

uint16_t cnctTypeToKind(const std::string& portType) {
  const std::string key = upper(portType);
  for (const auto& d : kDevices)
    if (key == d.display) return d.kind;
  return 0;
}

int cnctPortLabels(uint16_t kind, std::string* label, std::string* button) {
  return labelsOf(kind, "DeviceGetPortLabels", label, button);
}

int cnctConnectionLabels(uint16_t kind, std::string* label, std::string* button) {
  return labelsOf(kind, "DeviceGetConnectionLabels", label, button);
}

uint32_t cnctTextToSpeed(const std::string& text) {
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos) return 0;
  uint64_t v = 0;
  bool any = false;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    v = v * 10 + uint64_t(text[i] - '0');
    if (v > 0xFFFFFFFFull) return 0;
    any = true;
  }
  return any ? uint32_t(v) : 0;
}

}  // namespace ztutil
