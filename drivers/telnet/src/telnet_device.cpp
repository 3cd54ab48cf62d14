// The Telnet device: sockets, the I/O thread, the send queue, the text commands.
#include "telnet/telnet_device.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "drvcommon/bytes.h"
#include "drvcommon/command.h"
#include "drvcommon/port_extras.h"
#include "drvcommon/rx_ring.h"
#include "drvcommon/sysfile.h"
#include "telnet_texts.h"
#include "ztutil/circbuf.h"

namespace telnet {

namespace {

constexpr size_t kRoomMark = 512;
constexpr size_t kMaxHostText = 1024;

enum : uint16_t { LINK_IDLE = 0, LINK_CONNECTING = 1, LINK_CONNECTED = 2, LINK_WAITING = 5, LINK_LOOKUP_FAILED = 14 };

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

uint32_t clampChunk(uint32_t c) { return c < 512 ? 512 : c > 65536 ? 65536 : c; }

// Image layout: saved port 0, port 2, receive chunk size 4 (u32), terminal type 8 (u32),
// doubling flag 12; the rest is zero.
constexpr size_t kSavedPort = 0, kPort = 2, kChunk = 4, kTtype = 8, kDoubling = 12;

}  // namespace

TelnetDevice::TelnetDevice(PortObject* port) : port_(port) {}

TelnetDevice::~TelnetDevice() { portDeactivate(); }

// ---- settings ----------------------------------------------------------------------------------

uint16_t TelnetDevice::getPrivate(uint32_t flags, uint32_t* size, void* dest) const {
  if (flags != 0 || !size || *size < kImageSize || !dest) return DEV_FAILED;
  uint8_t image[kImageSize] = {};
  drv::putU16(image + kSavedPort, savedPort_);
  drv::putU16(image + kPort, tcpPort_);
  drv::putU32(image + kChunk, chunk_);
  drv::putU32(image + kTtype, ttype_);
  drv::putU16(image + kDoubling, doubling_ ? 1 : 0);
  std::memcpy(dest, image, kImageSize);
  *size = kImageSize;
  return DEV_OK;
}

uint16_t TelnetDevice::setPrivate(uint32_t flags, uint32_t size, const void* src) {
  if (flags != 0 || size != kImageSize || !src) return DEV_FAILED;
  const auto* image = static_cast<const uint8_t*>(src);
  tcpPort_ = drv::getU16(image + kPort);
  const uint32_t chunk = clampChunk(drv::getU32(image + kChunk));
  std::lock_guard<std::mutex> lock(mu_);
  if (chunk != chunk_) {
    // A new chunk size gets a staging buffer of its size while the port is open.
    chunk_ = chunk;
    if (active_) {
      try {
        staging_.assign(chunk_ + 2, 0);
      } catch (const std::bad_alloc&) {
        return DEV_NO_MEMORY;
      }
    }
  }
  return DEV_OK;
}

uint16_t TelnetDevice::readSysFile(uint32_t sf) {
  uint32_t v;
  if (drv::readItem(sf, 4224, 2, &v)) tcpPort_ = static_cast<uint16_t>(v);
  savedPort_ = tcpPort_;
  return DEV_OK;
}

uint16_t TelnetDevice::updateSysFile(uint32_t sf) const {
  int rc = drv::writeItem(sf, 16, 4, 2);
  if (rc == 0) rc = drv::writeItem(sf, 4224, 2, tcpPort_);
  return static_cast<uint16_t>(rc);
}

uint16_t TelnetDevice::dialog(uint32_t parentWindow) {
  TelnetPage page(*this);
  return drv::runDevicePage(page, parentWindow);
}

uint16_t TelnetDevice::listeningPort() const {
  std::lock_guard<std::mutex> lock(mu_);
  if (listenSock_ < 0) return 0;
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getsockname(listenSock_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
  if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
}

void TelnetDevice::reportSocketError(int err) { portReportError(port_, socketErrorText(err).c_str(), 0); }

void TelnetDevice::note(int kind, int value) { notes_.push_back({kind, value}); }

void TelnetDevice::emit(bool withLinkStates) {
  std::vector<Note> notes;
  std::vector<uint16_t> links;
  {
    std::lock_guard<std::mutex> lock(mu_);
    notes.swap(notes_);
    if (withLinkStates) links.swap(linkNotes_);
  }
  // Link states are told by the I/O thread alone, so they arrive in the order they happened.
  for (uint16_t state : links) drv::tellLinkState(port_, state);
  // Told with no lock of ours held, so the connection layer may call back at once.
  for (const Note& n : notes) {
    if (n.kind == kEvent) portReportEvent(port_, static_cast<uint16_t>(n.value), 0, 0);
    else if (n.kind == kLink) drv::tellLinkState(port_, static_cast<uint16_t>(n.value));
    else reportSocketError(n.value);
  }
}

// ---- open and close ----------------------------------------------------------------------------

uint16_t TelnetDevice::portActivate() {
  std::unique_lock<std::mutex> lock(mu_);
  if (active_) {
    // A second activation answers 6 and leaves the device closed, as every failed one does.
    lock.unlock();
    portDeactivate();
    return DEV_ALREADY_ACTIVE;
  }
  try {
    staging_.assign(chunk_ + 2, 0);
    // The ring keeps room for the read-ahead run, so RcvRefill can always give it back, and
    // holds a few chunks: the I/O thread reads ahead while the terminal works through a run
    // (with one chunk the terminal drains the ring and waits on the socket itself).
    ring_ = new ztutil::CircBuffSync(4 * chunk_ + 2 + drv::ReadAhead::kSize);
  } catch (const std::bad_alloc&) {
    lock.unlock();
    drv::reportDriverText(port_, telnetTexts(), 31001, 1);
    portDeactivate();
    return DEV_NO_MEMORY;
  }
  ring_->setRoomNotification(kRoomMark);
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    lock.unlock();
    portDeactivate();
    return DEV_FAILED;
  }
  drv::attachRxRing(port_, ring_);
  reportedEmpty_ = true;
  ahead_.reset();
  stopping_ = false;
  active_ = true;
  try {
    io_ = std::thread(&TelnetDevice::ioMain, this);
  } catch (const std::system_error&) {
    lock.unlock();
    portDeactivate();
    return DEV_FAILED;
  }
  return DEV_OK;
}

uint16_t TelnetDevice::portDeactivate() {
  stopping_ = true;
  wake();
  if (io_.joinable()) io_.join();
  std::lock_guard<std::mutex> lock(mu_);
  lookup_.reset();  // a lookup still running is given up, never waited for
  if (sock_ >= 0 && sock_ != listenSock_) shutdown(sock_, SHUT_RDWR);
  if (sock_ != listenSock_) closeFd(sock_);
  sock_ = -1;
  closeFd(listenSock_);
  if (addrs_) freeaddrinfo(addrs_);
  addrs_ = nextAddr_ = nullptr;
  connecting_ = false;
  connected_ = false;
  answerMode_ = false;
  dropQueueLocked();
  proto_.reset();
  closeFd(wakeFd_);
  staging_.clear();
  staging_.shrink_to_fit();
  ahead_.reset();
  drv::releaseRxRing(port_, ring_);
  active_ = false;
  return DEV_OK;
}

void TelnetDevice::wake() {
  if (wakeFd_ >= 0) {
    uint64_t one = 1;
    ssize_t w = ::write(wakeFd_, &one, sizeof one);
    (void)w;
  }
}

// ---- connect and answer ------------------------------------------------------------------------

void TelnetDevice::closeCurrentLocked() {
  if (sock_ >= 0 && sock_ != listenSock_) {
    shutdown(sock_, SHUT_RDWR);
    ::close(sock_);
  }
  sock_ = -1;
  connecting_ = false;
  connected_ = false;
  if (addrs_) freeaddrinfo(addrs_);
  addrs_ = nextAddr_ = nullptr;
  lookup_.reset();
  // What was not sent belonged to the closed call: it never goes to the next host.
  dropQueueLocked();
  proto_.reset();
}

void TelnetDevice::dropQueueLocked() {
  pending_.clear();
  pendingOff_ = 0;
  pendingBytes_ = 0;
  sendStarted_ = false;
}

void TelnetDevice::connectedLocked() {
  connecting_ = false;
  connected_ = true;
  if (addrs_) freeaddrinfo(addrs_);
  addrs_ = nextAddr_ = nullptr;
  std::vector<uint8_t> none;
  try {
    proto_ = std::make_unique<TelnetProtocol>(answerMode_ ? TelnetProtocol::Role::Answer
                                                          : TelnetProtocol::Role::Client);
    if (answerMode_) {
      std::vector<uint8_t> offers;
      proto_->offer(offers);
      if (doubling_) queueControlLocked(std::move(offers));
    } else {
      proto_->setTerminalName(terminalTypeName(ttype_), none);
      proto_->setWindowSize(termCols_, termRows_, none);
    }
  } catch (const std::bad_alloc&) {
    proto_.reset();
  }
  linkNotes_.push_back(LINK_CONNECTED);
}

bool TelnetDevice::tryNextAddressLocked() {
  int lastErr = ECONNREFUSED;
  while (nextAddr_) {
    addrinfo* a = nextAddr_;
    nextAddr_ = a->ai_next;
    int s = ::socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
      lastErr = errno;
      continue;
    }
    sockaddr_storage ss{};
    std::memcpy(&ss, a->ai_addr, std::min<size_t>(a->ai_addrlen, sizeof ss));
    if (ss.ss_family == AF_INET) reinterpret_cast<sockaddr_in*>(&ss)->sin_port = htons(connectPort_);
    else reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port = htons(connectPort_);
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(s, reinterpret_cast<sockaddr*>(&ss), a->ai_addrlen) == 0 || errno == EINPROGRESS) {
      sock_ = s;
      connecting_ = true;
      return true;
    }
    lastErr = errno;
    ::close(s);
  }
  errno = lastErr;
  return false;
}

void TelnetDevice::startConnectLocked(addrinfo* list, uint16_t port) {
  if (addrs_) freeaddrinfo(addrs_);
  addrs_ = nextAddr_ = list;
  connectPort_ = port;
}

uint16_t TelnetDevice::connect(const char* hostText, uint32_t size) {
  if (!hostText || size == 0) return DEV_FAILED;
  // The host text is the caller's buffer: never read past its size.
  std::string text(hostText, strnlen(hostText, std::min<size_t>(size, kMaxHostText)));
  size_t blank = text.find(' ');
  std::string host = text.substr(0, blank);
  uint16_t port = tcpPort_;
  if (blank != std::string::npos) {
    uint32_t p = drv::parseLooseUnsigned(std::string_view(text).substr(blank + 1));
    if (p != 0 && p <= 65535) port = static_cast<uint16_t>(p);
  }
  if (host.empty()) return DEV_FAILED;
  std::unique_lock<std::mutex> lock(mu_);
  if (!active_) return DEV_FAILED;
  closeCurrentLocked();
  answerMode_ = false;
  closeFd(listenSock_);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) == 0) {
    startConnectLocked(list, port);
    if (!tryNextAddressLocked()) {
      int e = errno;
      closeCurrentLocked();
      lock.unlock();
      reportSocketError(e);
      return DEV_FAILED;
    }
    // Said at once, not through the I/O thread: whoever waits for the call sees it under way
    // as soon as the command is taken.
    drv::tellLinkState(port_, LINK_CONNECTING);
    lock.unlock();
    wake();
    return DEV_OK;
  }
  // A host name: the resolver works on it while the I/O thread polls for its answer, so no
  // caller ever waits for the resolver's time-out.
  try {
    lookup_ = hostLookupStarter()(host);
  } catch (const std::exception&) {
    return DEV_FAILED;
  }
  connectPort_ = port;
  drv::tellLinkState(port_, LINK_CONNECTING);
  lock.unlock();
  wake();
  return DEV_OK;
}

void TelnetDevice::pollLookupLocked() {
  addrinfo* list = nullptr;
  const int rc = lookup_->poll(&list);
  if (rc == EAI_INPROGRESS) return;
  lookup_.reset();
  if (rc != 0 || !list) {
    if (list) freeaddrinfo(list);
    linkNotes_.push_back(LINK_LOOKUP_FAILED);
    return;
  }
  startConnectLocked(list, connectPort_);
  if (!tryNextAddressLocked()) {
    int e = errno;
    closeCurrentLocked();
    linkNotes_.push_back(LINK_IDLE);
    note(kError, e);
  }
}

uint16_t TelnetDevice::answer(const char* localAddress, uint32_t size) {
  std::unique_lock<std::mutex> lock(mu_);
  if (!active_) return DEV_FAILED;
  closeCurrentLocked();
  closeFd(listenSock_);
  answerMode_ = false;
  // The answer buffer holds the session's destination, "HOST [PORT]": the host names the
  // address of this machine that listens (an address of another machine fails to bind), the
  // port, when given, replaces the session's. Empty: every address of this machine listens.
  std::string local;
  if (localAddress && size) local.assign(localAddress, strnlen(localAddress, std::min<size_t>(size, 300)));
  std::string host, portText;
  {
    const size_t b = local.find_first_not_of(" \t");
    if (b != std::string::npos) {
      const size_t e = local.find_first_of(" \t", b);
      host = local.substr(b, e == std::string::npos ? std::string::npos : e - b);
      if (e != std::string::npos) {
        const size_t pb = local.find_first_not_of(" \t", e);
        if (pb != std::string::npos) portText = local.substr(pb, local.find_first_of(" \t", pb) - pb);
      }
    }
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  }
  uint16_t listenPort = tcpPort_;
  if (!portText.empty()) {
    char* end = nullptr;
    long v = std::strtol(portText.c_str(), &end, 10);
    if (*end || v < 1 || v > 65535) {
      lock.unlock();
      reportSocketError(EINVAL);
      return DEV_FAILED;
    }
    listenPort = static_cast<uint16_t>(v);
  }
  sockaddr_storage ss{};
  socklen_t len = 0;
  if (!host.empty()) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
      if (found) ::freeaddrinfo(found);
      lock.unlock();
      reportSocketError(EADDRNOTAVAIL);
      return DEV_FAILED;
    }
    std::memcpy(&ss, found->ai_addr, std::min<size_t>(found->ai_addrlen, sizeof ss));
    len = static_cast<socklen_t>(std::min<size_t>(found->ai_addrlen, sizeof ss));
    ::freeaddrinfo(found);
    if (ss.ss_family == AF_INET)
      reinterpret_cast<sockaddr_in*>(&ss)->sin_port = htons(listenPort);
    else if (ss.ss_family == AF_INET6)
      reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port = htons(listenPort);
  }
  int s = -1;
  auto bindAny = [&](int family) {
    s = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    int one = 1, zero = 0;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (len == 0) {
      sockaddr_storage any{};
      socklen_t anyLen;
      if (family == AF_INET6) {
        setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
        auto* a = reinterpret_cast<sockaddr_in6*>(&any);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_any;
        a->sin6_port = htons(listenPort);
        anyLen = sizeof *a;
      } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&any);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_ANY);
        a->sin_port = htons(listenPort);
        anyLen = sizeof *a;
      }
      if (::bind(s, reinterpret_cast<sockaddr*>(&any), anyLen) == 0) return true;
    } else if (::bind(s, reinterpret_cast<sockaddr*>(&ss), len) == 0) {
      return true;
    }
    int e = errno;
    ::close(s);
    s = -1;
    errno = e;
    return false;
  };
  bool bound = len ? bindAny(ss.ss_family) : (bindAny(AF_INET6) || bindAny(AF_INET));
  if (!bound) {
    int e = errno;
    lock.unlock();
    reportSocketError(e);
    return DEV_FAILED;
  }
  if (::listen(s, 1) != 0) {
    int e = errno;
    ::close(s);
    lock.unlock();
    reportSocketError(e);
    return DEV_FAILED;
  }
  listenSock_ = s;
  linkNotes_.push_back(LINK_WAITING);
  lock.unlock();
  wake();
  return DEV_OK;
}

uint16_t TelnetDevice::disconnect() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    closeCurrentLocked();
  }
  portReportEvent(port_, DEV_EVENT_RX_EMPTY, 0, 0);
  wake();
  return DEV_OK;
}

// ---- the I/O thread ----------------------------------------------------------------------------

void TelnetDevice::ioMain() {
  while (!stopping_) {
    emit(true);
    struct pollfd fds[3];
    int n = 0;
    fds[n++] = {wakeFd_, POLLIN, 0};
    int sockIndex = -1, listenIndex = -1;
    // Idle, the thread sleeps in poll() until the socket, the listener or the wake descriptor
    // has something; only a host-name lookup under way (the resolver tells no descriptor) is
    // looked at every few milliseconds.
    int waitMs = -1;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (lookup_) waitMs = 20;
      if (sock_ >= 0) {
        short ev = 0;
        if (connecting_) ev |= POLLOUT;
        if (connected_) {
          if (ring_->room() >= kRoomMark + drv::ReadAhead::kSize)
            ev |= POLLIN;
          else
            readPaused_ = true;  // the terminal's next take wakes it once a chunk fits
          if (pendingBytesLocked()) ev |= POLLOUT;
        }
        sockIndex = n;
        fds[n++] = {sock_, ev, 0};
      }
      if (listenSock_ >= 0 && sock_ < 0) {
        listenIndex = n;
        fds[n++] = {listenSock_, POLLIN, 0};
      }
    }
    int r = ::poll(fds, static_cast<nfds_t>(n), waitMs);
    if (stopping_) break;
    if (r < 0) continue;
    if (fds[0].revents & POLLIN) {
      uint64_t v;
      ssize_t k = ::read(wakeFd_, &v, sizeof v);
      (void)k;
    }
    std::unique_lock<std::mutex> lock(mu_);
    if (lookup_) pollLookupLocked();
    if (listenIndex >= 0 && (fds[listenIndex].revents & POLLIN) && sock_ < 0 && listenSock_ >= 0) {
      int s = ::accept4(listenSock_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (s >= 0) {
        int one = 1;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sock_ = s;
        answerMode_ = true;
        connectedLocked();
        continue;
      }
      if (errno != EAGAIN && errno != EINTR) {
        int e = errno;
        lock.unlock();
        reportSocketError(e);
        continue;
      }
    }
    if (sockIndex < 0 || fds[sockIndex].fd != sock_) continue;  // changed while we waited
    const short re = fds[sockIndex].revents;
    if (connecting_ && (re & (POLLOUT | POLLERR | POLLHUP))) {
      int err = 0;
      socklen_t len = sizeof err;
      getsockopt(sock_, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err == 0) {
        connectedLocked();
        continue;
      }
      // This address refused: the next one of the host, if any.
      ::close(sock_);
      sock_ = -1;
      connecting_ = false;
      if (tryNextAddressLocked()) continue;
      closeCurrentLocked();
      linkNotes_.push_back(LINK_IDLE);
      note(kError, err);
      continue;
    }
    if (!connected_) continue;
    if (re & (POLLIN | POLLHUP | POLLERR)) onReadableLocked();
    if (connected_ && (re & POLLOUT)) flushLocked();
  }
  emit(true);
}

void TelnetDevice::onReadableLocked() {
  // What the ring keeps free for RcvRefill's read-ahead run does not count as room.
  const size_t total = ring_->room();
  if (total < 2 + drv::ReadAhead::kSize) return;
  const size_t room = total - drv::ReadAhead::kSize;
  const size_t want = std::min<size_t>({chunk_, room - 1, staging_.size() - 1});
  ssize_t n = ::recv(sock_, staging_.data(), want, MSG_DONTWAIT);
  if (n == 0) {
    peerClosedLocked();
    return;
  }
  if (n < 0) {
    if (errno == EAGAIN || errno == EINTR) return;
    peerClosedLocked();
    return;
  }
  const uint8_t* data = staging_.data();
  size_t out = static_cast<size_t>(n);
  if (doubling_ && proto_) {
    // Commands come out of the data here; the answers they call for go out at once.
    rxData_.clear();
    std::vector<uint8_t> answers;
    proto_->receive(staging_.data(), out, rxData_, answers);
    if (!answers.empty()) queueControlLocked(std::move(answers));
    if (!connected_) return;
    data = rxData_.data();
    out = rxData_.size();
  }
  if (out == 0) return;
  portLock(port_);
  bool ok = ring_->put(data, out);
  bool wakeEngine = ok && reportedEmpty_.exchange(false);
  portUnlock(port_);
  if (wakeEngine) note(kEvent, DEV_EVENT_DATA);
}

void TelnetDevice::peerClosedLocked() {
  closeCurrentLocked();
  // In answer mode the kept listening socket waits for the next caller.
  note(kEvent, DEV_EVENT_CARRIER_LOST);
  linkNotes_.push_back(LINK_IDLE);
}

void TelnetDevice::failConnectionLocked(int err) {
  // A failed write is never silent: the error is shown and the line reported lost, so the
  // connection layer knows that the unsent bytes went nowhere.
  note(kError, err);
  peerClosedLocked();
}

void TelnetDevice::finishSendLocked() {
  if (pendingBytesLocked() == 0 && sendStarted_.exchange(false)) note(kEvent, DEV_EVENT_TX_EMPTY);
}

void TelnetDevice::flushLocked() {
  while (!pending_.empty()) {
    Unit& u = pending_.front();
    ssize_t n = ::send(sock_, u.bytes.data() + pendingOff_, u.bytes.size() - pendingOff_, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      pendingOff_ += static_cast<size_t>(n);
      pendingBytes_ -= static_cast<size_t>(n);
      if (pendingOff_ == u.bytes.size()) {
        pending_.pop_front();
        pendingOff_ = 0;
      }
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
    failConnectionLocked(n < 0 ? errno : EPIPE);
    return;
  }
  finishSendLocked();
}

// ---- sending -----------------------------------------------------------------------------------

bool TelnetDevice::queueOrSendLocked(std::vector<uint8_t>&& unit, bool control, int* err) {
  size_t off = 0;
  // Bytes go behind anything still waiting, so the stream keeps its order.
  if (pending_.empty()) {
    while (off < unit.size()) {
      ssize_t k = ::send(sock_, unit.data() + off, unit.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (k > 0) {
        off += static_cast<size_t>(k);
        continue;
      }
      if (k < 0 && (errno == EAGAIN || errno == EINTR)) break;
      *err = k < 0 ? errno : EPIPE;
      return false;
    }
  }
  if (off < unit.size()) {
    pendingBytes_ += unit.size() - off;
    if (pending_.empty()) pendingOff_ = off;  // only a unit sent in part here begins part-sent
    pending_.push_back({std::move(unit), control});
  }
  return true;
}

void TelnetDevice::queueControlLocked(std::vector<uint8_t>&& unit) {
  if (unit.empty() || sock_ < 0 || !connected_) return;
  int err = 0;
  if (!queueOrSendLocked(std::move(unit), true, &err)) failConnectionLocked(err);
}

uint16_t TelnetDevice::sndBufrSend(const uint8_t* data, uint16_t length) {
  std::unique_lock<std::mutex> lock(mu_);
  if (!connected_) return DEV_FAILED;
  if (length == 0) {
    finishSendLocked();
    lock.unlock();
    emit();
    return DEV_OK;
  }
  if (!data) return DEV_FAILED;
  std::vector<uint8_t> wire;
  try {
    if (doubling_ && proto_) proto_->encode(data, length, wire);
    else wire.assign(data, data + length);
  } catch (const std::bad_alloc&) {
    return DEV_NO_MEMORY;
  }
  if (!sendStarted_.exchange(true)) note(kEvent, DEV_EVENT_TX_BUSY);
  int err = 0;
  if (!queueOrSendLocked(std::move(wire), false, &err)) {
    lock.unlock();
    emit();
    reportSocketError(err);
    return DEV_FAILED;
  }
  const bool waiting = pendingBytesLocked() != 0;
  finishSendLocked();
  lock.unlock();
  emit();
  if (waiting) wake();
  return DEV_OK;
}

uint16_t TelnetDevice::sendBreak() {
  std::unique_lock<std::mutex> lock(mu_);
  if (!connected_) return DEV_OK;
  std::vector<uint8_t> brk;
  if (doubling_ && proto_) proto_->encodeBreak(brk);
  else brk = {IAC, BRK};
  if (!pending_.empty()) {
    // With data waiting the break goes ahead of it, behind only the unit already going out.
    const auto at = pendingOff_ ? pending_.begin() + 1 : pending_.begin();
    pendingBytes_ += brk.size();
    pending_.insert(at, {std::move(brk), true});
    lock.unlock();
    wake();
    return DEV_OK;
  }
  int err = 0;
  if (!queueOrSendLocked(std::move(brk), true, &err)) {
    lock.unlock();
    reportSocketError(err);
    return DEV_OK;
  }
  const bool waiting = !pending_.empty();
  lock.unlock();
  if (waiting) wake();
  return DEV_OK;
}

uint16_t TelnetDevice::sndBufrIsBusy() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!sendStarted_) return DEV_OK;
    if (pendingBytesLocked()) return DEV_BUSY;
    finishSendLocked();
  }
  emit();
  return DEV_OK;
}

uint16_t TelnetDevice::sndBufrClear() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Data not yet begun is dropped; the protocol's own commands and a unit already half on
    // the wire go out whole, so the host never sees a command cut short.
    std::deque<Unit> keep;
    size_t bytes = 0;
    for (size_t i = 0; i < pending_.size(); ++i) {
      if (!pending_[i].control && !(i == 0 && pendingOff_)) continue;
      bytes += pending_[i].bytes.size() - (i == 0 ? pendingOff_ : 0);
      keep.push_back(std::move(pending_[i]));
    }
    pending_.swap(keep);  // a half-sent first unit stays first, so pendingOff_ still holds
    pendingBytes_ = bytes;
    sendStarted_ = false;
    note(kEvent, DEV_EVENT_TX_EMPTY);
  }
  emit();
  return DEV_OK;
}

// ---- receiving ---------------------------------------------------------------------------------

int16_t TelnetDevice::rcvRefill(uint32_t flag) {
  // Bytes of the read-ahead run go out without any lock; the port lock is taken once a run.
  const bool single = (flag & (drv::REFILL_NO_READ_AHEAD | drv::REFILL_RETURN_ONLY)) != 0;
  if (!single) {
    int b = ahead_.next();
    if (b >= 0) return static_cast<int16_t>(b);
  }
  if (flag & drv::REFILL_RETURN_ONLY) {
    portLock(port_);
    if (ztutil::CircBuffSync** slot = portRxBufferSlot(port_); slot && *slot) ahead_.returnLocked(**slot);
    portUnlock(port_);
    return -1;
  }
  bool wakeReader = false;
  auto take = [&](bool* nowEmpty) {
    int b = -1;
    portLock(port_);
    ztutil::CircBuffSync** slot = portRxBufferSlot(port_);
    ztutil::CircBuffSync* ring = slot ? *slot : nullptr;
    bool have = ring != nullptr;
    if (ring) {
      if (single) {
        ahead_.returnLocked(*ring);
        b = ring->getByte();
      } else {
        b = ahead_.takeLocked(*ring);
      }
      // Empty only when both the run and the ring are.
      if (b < 0 && ring->count() == 0) {
        reportedEmpty_ = true;
        *nowEmpty = true;
      }
      if (readPaused_ && ring->room() >= chunk_ + kRoomMark + drv::ReadAhead::kSize) wakeReader = true;
    }
    portUnlock(port_);
    if (wakeReader && readPaused_.exchange(false)) wake();
    return have ? b : -2;
  };
  bool empty = false;
  int b = take(&empty);
  if (b == -2) return -1;
  if (b >= 0) return static_cast<int16_t>(b);
  if (empty) portReportEvent(port_, DEV_EVENT_RX_EMPTY, 0, 0);
  // One refill from the socket, unless the I/O thread is at it right now.
  std::unique_lock<std::mutex> lock(mu_, std::try_to_lock);
  if (lock.owns_lock() && connected_ && sock_ >= 0) onReadableLocked();
  if (lock.owns_lock()) {
    const bool waiting = !pending_.empty();
    lock.unlock();
    emit();
    if (waiting) wake();
  }
  empty = false;
  b = take(&empty);
  return static_cast<int16_t>(b < 0 ? -1 : b);
}

uint16_t TelnetDevice::rcvClear() {
  portLock(port_);
  ahead_.discard();
  if (ztutil::CircBuffSync** slot = portRxBufferSlot(port_); slot && *slot) (*slot)->clear();
  portUnlock(port_);
  std::lock_guard<std::mutex> lock(mu_);
  if (connected_ && sock_ >= 0) {
    uint8_t buf[128];
    // What the socket holds now is read and thrown away, never more than a bounded amount.
    // Commands among them still count: they go through the protocol, their data is dropped.
    std::vector<uint8_t> data, answers;
    for (int i = 0; i < 4096; ++i) {
      ssize_t n = ::recv(sock_, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      if (doubling_ && proto_) {
        data.clear();
        proto_->receive(buf, static_cast<size_t>(n), data, answers);
      }
    }
    if (!answers.empty()) queueControlLocked(std::move(answers));
  }
  return DEV_OK;
}

// ---- text commands -----------------------------------------------------------------------------

uint16_t TelnetDevice::deviceSpecial(const char* text, char* answer, uint32_t answerSize) {
  if (!text) return DEV_BAD_COMMAND;
  std::string_view t(text, strnlen(text, kMaxHostText));
  using drv::istartsWith;
  if (istartsWith(t, "Send Break")) return sendBreak();
  if (istartsWith(t, "Connect")) return connect(answer, answerSize);
  if (istartsWith(t, "Answer")) return this->answer(answer, answerSize);
  if (istartsWith(t, "Disconnect")) return disconnect();
  if (istartsWith(t, "Termsize")) return termsize(t.substr(8));
  if (istartsWith(t, "Ttype")) {
    std::lock_guard<std::mutex> lock(mu_);
    ttype_ = drv::parseLooseUnsigned(t.substr(5));
    if (proto_) {
      std::vector<uint8_t> wire;
      proto_->setTerminalName(terminalTypeName(ttype_), wire);
      queueControlLocked(std::move(wire));
    }
    return DEV_OK;
  }
  if (istartsWith(t, "Get Ttype")) {
    if (!answer || answerSize < 4) return DEV_BAD_COMMAND;
    drv::putU32(reinterpret_cast<uint8_t*>(answer), ttype_);
    return DEV_OK;
  }
  // Both switches take effect and answer 19, as callers of this driver have always seen.
  if (istartsWith(t, "Enable DbFF")) {
    doubling_ = true;
    return DEV_BAD_COMMAND;
  }
  if (istartsWith(t, "Disable DbFF")) {
    std::lock_guard<std::mutex> lock(mu_);
    doubling_ = false;
    return DEV_BAD_COMMAND;
  }
  if (istartsWith(t, "Cancel")) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!lookup_) return DEV_BAD_ARG;
    lookup_.reset();  // given up at once; the resolver finishes on its own
    return DEV_OK;
  }
  return DEV_BAD_COMMAND;
}

uint16_t TelnetDevice::termsize(std::string_view args) {
  // COLS ROWS, blanks or a comma between; each 0 (unknown) to 65535.
  auto number = [&](uint32_t* v) {
    size_t i = args.find_first_not_of(" \t,");
    if (i == std::string_view::npos || args[i] < '0' || args[i] > '9') return false;
    args.remove_prefix(i);
    *v = drv::parseLooseUnsigned(args);
    args.remove_prefix(std::min(args.find_first_not_of("0123456789"), args.size()));
    return *v <= 65535;
  };
  uint32_t cols = 0, rows = 0;
  if (!number(&cols) || !number(&rows) || args.find_first_not_of(" \t") != std::string_view::npos) return DEV_BAD_ARG;
  std::unique_lock<std::mutex> lock(mu_);
  termCols_ = static_cast<uint16_t>(cols);
  termRows_ = static_cast<uint16_t>(rows);
  if (proto_) {
    std::vector<uint8_t> wire;
    proto_->setWindowSize(termCols_, termRows_, wire);
    queueControlLocked(std::move(wire));
  }
  const bool waiting = !pending_.empty();
  lock.unlock();
  emit();
  if (waiting) wake();
  return DEV_OK;
}

}  // namespace telnet
