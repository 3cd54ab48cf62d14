// zt-xfer send --protocol P [--param K=V ...] FILE...
// zt-xfer receive --protocol P [--param K=V ...] --dir DIR
//
// Runs one file transfer through the real engine path: an engine thread started through
// ServerMain, the request blocks 5, 7 and 6 sent as the session does, the transfer manager and
// the protocol driver, over a port on file descriptors 0 and 1 (raw bytes). Prints the final
// status code and its text to stderr; exits 0 only when the transfer ended with status 0.
//
// Protocols: xmodem, xmodem-1k, ymodem, ymodem-g, zmodem, kermit, zezuv, bplus (receive only: the host names the direction).
// Parameters: param0=N param1=N param2=N (raw words), timeout=S, attempts=N, block-wait=S,
// byte-wait=S, check=auto|checksum|crc, lzw=0|1, escape-all=0|1, crc32=0|1, window=none|K,
// subpacket=32..1024, resume=ask|never|always, management=N, sender-resume=0|1,
// action=append|overwrite|refuse|newer|dated|rename, sender-name=0|1, keep-folders=0|1,
// keep-partial=0|1, sender-time=0|1, name=FILE (receive: the file name to use).
//
// --line telnet:HOST:PORT | --line serial:DEVICE[,SPEED]: the line goes through the real driver
// plug-in, loaded by the connection layer (the Telnet driver, or the serial port driver at SPEED,
// 8 data bits, no parity, one stop bit, kept at 8 bits and without XON/XOFF for the transfer),
// instead of descriptors 0 and 1. When the connection falls back to idle (the host hung up)
// the transfer ends as failed: status 3, lost carrier.
//
// A send path longer than 260 characters, or a receive folder that with its file name is
// longer than 259, does not fit its request block: it is refused (exit 2), never cut.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/line.h"
#include "engine/bytes.h"
#include "engine/client.h"
#include "ztutil/conn.h"

namespace {

const char* kStatusNames[] = {"OK", "remote cancelled", "user cancelled", "lost carrier", "error limit",
                              "no response", "out of sequence", "bad format", "too many", "disk full",
                              "can't open", "disk error", "no memory", "file exists", "complete",
                              "can't start", "older file", "no file time", "won't cancel", "general failure",
                              "no virus scanner", "virus detected", "user skipped", "refused"};

int usage(const std::string& why) {
  std::fprintf(stderr,
               "zt-xfer: %s\nusage: zt-xfer send --protocol P [--param K=V ...] [--line LINE] FILE...\n"
               "       zt-xfer receive --protocol P [--param K=V ...] [--line LINE] --dir DIR\n"
               "       LINE: telnet:HOST:PORT or serial:DEVICE[,SPEED]\n",
               why.c_str());
  return 2;
}

bool number(const std::string& s, uint32_t* out) {
  char* end = nullptr;
  unsigned long v = std::strtoul(s.c_str(), &end, 0);
  if (s.empty() || *end) return false;
  *out = uint32_t(v);
  return true;
}

struct Options {
  uint32_t proto = 0;
  uint32_t protoWord = 0;
  uint32_t params[3] = {0, 0, 0};
  std::string name;
};

uint32_t setBits(uint32_t word, uint32_t value, int shift, uint32_t mask) {
  return (word & ~(mask << shift)) | ((value & mask) << shift);
}

bool applyParam(Options& o, const std::string& key, const std::string& val, std::string* why) {
  uint32_t n = 0;
  bool isNum = number(val, &n);
  uint32_t& p = o.params[0];
  bool zm = o.proto == 8;
  auto flag = [&](uint32_t bit) {
    if (!isNum) return false;
    p = n ? (p | bit) : (p & ~bit);
    return true;
  };
  auto optFlag = [&](uint32_t bit) {
    if (!isNum) return false;
    o.protoWord = n ? (o.protoWord | bit) : (o.protoWord & ~bit);
    return true;
  };
  bool ok = true;
  if (key == "param0" || key == "param1" || key == "param2") {
    ok = isNum;
    o.params[key[5] - '0'] = n;
  } else if (key == "timeout") {
    ok = isNum && n <= 63;
    if (zm) p = setBits(p, n, 20, 0x3F);
    else p = setBits(p, n, 0, 0x3F);
  } else if (key == "block-wait") {
    ok = isNum && n <= 63;
    p = setBits(p, n, 0, 0x3F);
  } else if (key == "byte-wait") {
    ok = isNum && n <= 63;
    p = setBits(p, n, 6, 0x3F);
  } else if (key == "attempts") {
    ok = isNum && n <= 31;
    p = setBits(p, n, 12, 0x1F);
  } else if (key == "check") {
    p &= ~0xE0000u;
    if (val == "checksum") p |= 0x40000;
    else if (val == "crc") p |= 0x80000;
    else if (val == "auto") p |= 0x20000;
    else ok = false;
  } else if (key == "lzw") {
    ok = flag(0x100000);
  } else if (key == "escape-all") {
    ok = flag(0x10000000);
  } else if (key == "crc32") {
    ok = flag(0x4000000);
  } else if (key == "window") {
    if (val == "none") {
      p |= 0x800;
    } else {
      ok = isNum && n >= 1 && n <= 16;
      p = setBits(p & ~0x800u, n - 1, 12, 0xF);
    }
  } else if (key == "subpacket") {
    int v = -1;
    for (int k = 0; k <= 5; ++k)
      if (n == (32u << k)) v = k;
    ok = isNum && v >= 0;
    p = setBits(p, uint32_t(v), 16, 0xF);
  } else if (key == "resume") {
    p &= ~0xCu;
    if (val == "never") p |= 0x8;
    else if (val == "always") p |= 0xC;
    else ok = val == "ask";
  } else if (key == "sender-resume") {
    ok = flag(0x100);
  } else if (key == "management") {
    ok = isNum && n <= 7;
    p = setBits(p, n, 4, 7) | 0x2;
  } else if (key == "action") {
    static const std::map<std::string, uint32_t> kActions = {{"append", 0x100}, {"overwrite", 0x200}, {"refuse", 0x300},
                                                             {"newer", 0x400}, {"dated", 0x500}, {"rename", 0x600}};
    auto it = kActions.find(val);
    ok = it != kActions.end();
    if (ok) o.protoWord = (o.protoWord & ~0xF00u) | it->second;
  } else if (key == "sender-name") {
    ok = optFlag(0x2000);
  } else if (key == "keep-folders") {
    ok = optFlag(0x4000);
  } else if (key == "keep-partial") {
    ok = optFlag(0x8000);
  } else if (key == "sender-time") {
    ok = optFlag(0x10000);
  } else if (key == "name") {
    o.name = val;
  } else {
    *why = "unknown parameter " + key;
    return false;
  }
  if (!ok) *why = "bad value for " + key + ": " + val;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage("no command");
  std::string cmd = argv[1];
  if (cmd != "send" && cmd != "receive") return usage("unknown command " + cmd);
  bool sending = cmd == "send";
  Options o;
  std::vector<std::string> files, params;
  std::string dir, lineText;
  bool onLine = false;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--protocol" && i + 1 < argc) {
      std::string p = argv[++i];
      static const std::map<std::string, uint32_t> kProtos = {
          {"xmodem", 5}, {"xmodem-1k", 1}, {"ymodem", 6}, {"ymodem-g", 7}, {"zmodem", 8},
          {"kermit", 4}, {"zezuv", 3}, {"bplus", 2}};
      auto it = kProtos.find(p);
      if (it == kProtos.end()) return usage("unknown protocol " + p);
      o.proto = it->second;
    } else if (a == "--param" && i + 1 < argc) {
      params.push_back(argv[++i]);
    } else if (a == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (a == "--line") {
      if (i + 1 >= argc) return usage(std::string("--line needs ") + tvtools::kLineForms);
      lineText = argv[++i];
      onLine = true;
    } else if (!a.empty() && a[0] == '-') {
      return usage("unknown option " + a);
    } else {
      files.push_back(a);
    }
  }
  if (!o.proto) return usage("no protocol");
  // The defaults the main program's settings give.
  if (o.proto == 8) o.params[0] = 0x800 | (5u << 16) | (10u << 20);
  else o.params[0] = 20 | (3u << 6) | (5u << 12);
  // Kermit, ZezuvOraveviv and CompuServe B read their own layouts; 0 keeps their defaults.
  if (o.proto == 2 || o.proto == 3 || o.proto == 4) o.params[0] = 0;
  if (!sending) o.protoWord |= 0x2000;  // name the file as the sender does
  for (auto& kv : params) {
    size_t eq = kv.find('=');
    if (eq == std::string::npos) return usage("parameter without =: " + kv);
    std::string why;
    if (!applyParam(o, kv.substr(0, eq), kv.substr(eq + 1), &why)) return usage(why);
  }
  o.protoWord = (o.protoWord & ~0xFu) | o.proto;
  if (sending && files.empty()) return usage("no file to send");
  if (!sending && dir.empty()) return usage("no --dir");
  // The request blocks hold a send path of at most 260 characters and a receive target (the
  // folder, its "/" and the file name) of at most 259: a longer one is refused here, never cut
  // (a cut path names another file or folder).
  std::string target;
  if (sending) {
    for (auto& f : files)
      if (f.size() > 260) {
        std::fprintf(stderr, "zt-xfer: the path %s is %zu characters long; at most 260 fit the request\n", f.c_str(),
                     f.size());
        return 2;
      }
  } else {
    if ((o.proto == 1 || o.proto == 5) && o.name.empty()) o.name = "xmodem.bin";
    target = dir;
    if (target.back() != '/') target += '/';
    target += o.name;
    if (target.size() > 259) {
      std::fprintf(stderr, "zt-xfer: the receive path %s is %zu characters long; at most 259 fit the request\n",
                   target.c_str(), target.size());
      return 2;
    }
  }
  tvtools::Line line;
  if (onLine) {
    std::string why;
    if (!tvtools::parseLine(lineText, &line, &why)) return usage(why);
  }
  if (!sending && (o.proto == 1 || o.proto == 5)) o.protoWord &= ~0x2000u;

  engine::EngineClient client;
  if (!client.start()) {
    std::fprintf(stderr, "zt-xfer: the engine did not start\n");
    return 2;
  }
  ztutil::ConnectionObject* cnct = nullptr;
  if (onLine) {
    // Line override 3: the serial driver keeps 8 data bits and no XON/XOFF while the transfer
    // runs, whatever the port's settings say (the Telnet driver has no such settings).
    PortObject* port = nullptr;
    int st = tvtools::openLine(client, line, &cnct, &port, 3);
    if (st != 0) {
      std::fprintf(stderr, "zt-xfer: cannot open the line %s (status %d)\n", lineText.c_str(), st);
      client.stop();
      return 2;
    }
    // The transfer starts once the host is there, never on a call still being placed.
    if (line.telnet && !tvtools::waitForHost(client, port)) {
      std::fprintf(stderr, "zt-xfer: the host %s did not answer: %s\n", lineText.c_str(),
                   tvtools::lineError(cnct).c_str());
      client.stop();
      return 2;
    }
  } else {
    int in = dup(0), out = dup(1);
    if (in < 0 || out < 0 ||
        plat::sendMessage(client.engine, engine::ENG_MSG_ATTACH_FDS, plat::WPARAM(in), plat::LPARAM(out)) != 0) {
      std::fprintf(stderr, "zt-xfer: cannot attach the line\n");
      return 2;
    }
  }
  std::vector<uint8_t> b(576, 0);
  engine::ByteView v(b.data(), b.size());
  int rc;
  if (sending) {
    uint32_t total = 0;
    for (auto& f : files) {
      std::fill(b.begin(), b.end(), 0);
      v.put32(0, 7);
      struct stat st {};
      if (stat(f.c_str(), &st) == 0) {
        v.put32(4, uint32_t(st.st_size));
        total += uint32_t(st.st_size);
      }
      v.copyIn(12, f.data(), f.size());
      if (client.request(b) != 1) {
        std::fprintf(stderr, "zt-xfer: the engine refused %s\n", f.c_str());
        return 2;
      }
    }
    std::fill(b.begin(), b.end(), 0);
    v.put32(0, 6);
    v.put32(12, 1);  // notify the end (30007)
    v.put16(20, uint16_t(files.size()));
    v.put32(24, total);
    v.put32(28, o.protoWord);
    for (int k = 0; k < 3; ++k) v.put32(32 + 4 * size_t(k), o.params[k]);
    rc = client.request(b);
  } else {
    std::fill(b.begin(), b.end(), 0);
    v.put32(0, 5);
    v.put32(12, 1);
    v.put32(20, o.protoWord);
    for (int k = 0; k < 3; ++k) v.put32(24 + 4 * size_t(k), o.params[k]);
    v.copyIn(36, target.data(), target.size());
    rc = client.request(b);
  }
  if (rc != 1) {
    std::fprintf(stderr, "zt-xfer: the transfer was not set up (%d)\n", rc);
    return 2;
  }
  auto result = [&](int* status) {
    auto notes = client.take(30007);
    if (notes.empty()) return false;
    engine::ByteView nb(notes[0].block.data(), notes[0].block.size());
    *status = nb.i32(4);
    return true;
  };
  // The transfer ends on its own, also when the line is lost (status 3): the engine's
  // transfer stops waiting once the driver reports the hang-up.
  int status = -1;
  while (status < 0 && !client.terminated) {
    if (client.waitFor([&] { return !client.take(30007).empty() || client.terminated; }, 60000)) result(&status);
  }
  client.stop();
  if (status < 0) {
    std::fprintf(stderr, "zt-xfer: the engine ended without a result\n");
    return 2;
  }
  std::fprintf(stderr, "status %d %s\n", status, status < 24 ? kStatusNames[status] : "unknown");
  return status == 0 ? 0 : 1;
}
