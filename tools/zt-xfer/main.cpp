// zt-xfer send --protocol P [--param K=V ...] FILE...
// zt-xfer receive --protocol P [--param K=V ...] --dir DIR
//
// Runs one file transfer through the real engine path: an engine thread started through
// ServerMain, the request blocks 5, 7 and 6 sent as the session does, the transfer manager and
// the protocol driver, over a port on file descriptors 0 and 1 (raw bytes). Prints the final
// status code and its text to stderr; exits 0 only when the transfer ended with status 0.
//
// Protocols: xmodem, xmodem-1k, ymodem, ymodem-g, zmodem, kermit, zezuv, bplus (receive only: the host names the direction).
// Parameters: each protocol's named settings go into that protocol's own parameter words
// (zt-xfer --help lists them); param0=N param1=N param2=N set the raw words, name=FILE gives a
// received file its name.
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

void printUsage(FILE* out) {
  std::fprintf(out,
               "usage: zt-xfer send --protocol P [--param K=V ...] [--line LINE] [--then-type TEXT] FILE...\n"
               "       zt-xfer receive --protocol P [--param K=V ...] [--line LINE] [--then-type TEXT] --dir DIR\n"
               "       zt-xfer --help\n"
               "       P: xmodem, xmodem-1k, ymodem, ymodem-g, zmodem, kermit, zezuv, bplus\n"
               "       LINE: telnet:HOST:PORT or serial:DEVICE[,SPEED]\n"
               "       --then-type TEXT: with --line, TEXT is typed on the line after the transfer, and the\n"
               "         program waits for the host to hang up\n"
               "       --print-request: prints the protocol word and the parameter words, runs nothing\n");
}

int usage(const std::string& why) {
  std::fprintf(stderr, "zt-xfer: %s\n", why.c_str());
  printUsage(stderr);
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

// Protocol families: each reads its own layout of the parameter words.
enum Family : unsigned { kXmodem = 1, kZmodem = 2, kKermit = 4, kZezuv = 8, kBplus = 16, kAll = 31 };

Family familyOf(uint32_t proto) {
  switch (proto) {
    case 8: return kZmodem;
    case 4: return kKermit;
    case 3: return kZezuv;
    case 2: return kBplus;
    default: return kXmodem;
  }
}

// One named parameter: the families it applies to, and how its value goes into the words.
struct Param {
  const char* name;
  unsigned families;
  const char* values;  // for the usage text
  bool (*apply)(Options& o, const std::string& val, uint32_t n, bool isNum);
};

bool inRange(bool isNum, uint32_t n, uint32_t lo, uint32_t hi) { return isNum && n >= lo && n <= hi; }
// A 0 or 1 value sets or clears BIT of WORD.
bool flagTo(uint32_t& word, uint32_t bit, uint32_t n, bool isNum) {
  if (!inRange(isNum, n, 0, 1)) return false;
  word = n ? (word | bit) : (word & ~bit);
  return true;
}
// A number from LO to HI into the bits of word 0 at SHIFT.
template <int shift, uint32_t mask, uint32_t lo, uint32_t hi>
bool field0(Options& o, const std::string&, uint32_t n, bool isNum) {
  if (!inRange(isNum, n, lo, hi)) return false;
  o.params[0] = setBits(o.params[0], n, shift, mask);
  return true;
}
template <uint32_t bit>
bool flag0(Options& o, const std::string&, uint32_t n, bool isNum) {
  return flagTo(o.params[0], bit, n, isNum);
}
template <uint32_t bit>
bool option(Options& o, const std::string&, uint32_t n, bool isNum) {
  return flagTo(o.protoWord, bit, n, isNum);
}

const Param kParams[] = {
    {"param0", kAll, "N (raw word)", [](Options& o, const std::string&, uint32_t n, bool isNum) { return o.params[0] = n, isNum; }},
    {"param1", kAll, "N (raw word)", [](Options& o, const std::string&, uint32_t n, bool isNum) { return o.params[1] = n, isNum; }},
    {"param2", kAll, "N (raw word)", [](Options& o, const std::string&, uint32_t n, bool isNum) { return o.params[2] = n, isNum; }},
    // XMODEM and YMODEM: the receiver's waits, the attempts, the error check, compression.
    {"timeout", kXmodem, "1..63 (seconds for each block, as block-wait)", field0<0, 0x3F, 1, 63>},
    {"block-wait", kXmodem, "1..63", field0<0, 0x3F, 1, 63>},
    {"byte-wait", kXmodem, "1..63", field0<6, 0x3F, 1, 63>},
    {"attempts", kXmodem, "1..25", field0<12, 0x1F, 1, 25>},
    {"check", kXmodem, "auto|checksum|crc",
     [](Options& o, const std::string& v, uint32_t, bool) {
       uint32_t bit = v == "auto" ? 0x20000 : v == "checksum" ? 0x40000 : v == "crc" ? 0x80000 : 0;
       o.params[0] = (o.params[0] & ~0xE0000u) | bit;
       return bit != 0;
     }},
    {"lzw", kXmodem, "0|1",
     [](Options& o, const std::string&, uint32_t n, bool isNum) {
       if (!inRange(isNum, n, 0, 1)) return false;
       o.params[0] = (o.params[0] & ~0x300000u) | (n ? 0x100000u : 0x200000u);
       return true;
     }},
    // ZMODEM.
    {"timeout", kZmodem, "1..63 (frame time-out in seconds)", field0<20, 0x3F, 1, 63>},
    {"crc32", kZmodem, "0|1", flag0<0x4000000>},
    {"escape-all", kZmodem, "0|1", flag0<0x10000000>},
    {"window", kZmodem, "none|1..16 (KB)",
     [](Options& o, const std::string& v, uint32_t n, bool isNum) {
       if (v == "none") return o.params[0] |= 0x800, true;
       if (!inRange(isNum, n, 1, 16)) return false;
       o.params[0] = setBits(o.params[0] & ~0x800u, n - 1, 12, 0xF);
       return true;
     }},
    {"subpacket", kZmodem, "32|64|128|256|512|1024",
     [](Options& o, const std::string&, uint32_t n, bool isNum) {
       for (uint32_t k = 0; k <= 5; ++k)
         if (isNum && n == (32u << k)) return o.params[0] = setBits(o.params[0], k, 16, 0xF), true;
       return false;
     }},
    {"resume", kZmodem, "ask|never|always",
     [](Options& o, const std::string& v, uint32_t, bool) {
       uint32_t bits = v == "never" ? 0x8 : v == "always" ? 0xC : 0;
       o.params[0] = (o.params[0] & ~0xCu) | bits;
       return bits != 0 || v == "ask";
     }},
    {"sender-resume", kZmodem, "0|1", flag0<0x100>},
    {"management", kZmodem, "0..7 (also follows the sender's)",
     [](Options& o, const std::string&, uint32_t n, bool isNum) {
       if (!inRange(isNum, n, 0, 7)) return false;
       o.params[0] = setBits(o.params[0], n, 4, 7) | 0x2;
       return true;
     }},
    // Kermit.
    {"timeout", kKermit, "5..60 (seconds the other end waits)", field0<16, 0x3F, 5, 60>},
    {"attempts", kKermit, "1..25", field0<6, 0x1F, 1, 25>},
    {"check", kKermit, "1|2|3 (3 CRC; also checksum=1, crc=3)",
     [](Options& o, const std::string& v, uint32_t n, bool isNum) {
       if (v == "checksum") n = 1, isNum = true;
       if (v == "crc") n = 3, isNum = true;
       if (!inRange(isNum, n, 1, 3)) return false;
       o.params[0] = setBits(o.params[0], n, 11, 0x1F);
       return true;
     }},
    {"packet-length", kKermit, "20..9024",
     [](Options& o, const std::string&, uint32_t n, bool isNum) {
       if (!inRange(isNum, n, 20, 9024)) return false;
       o.params[0] = setBits(setBits(o.params[0], n & 0x3FF, 22, 0x3FF), n >> 10, 0, 0xF);
       return true;
     }},
    {"window", kKermit, "1..31", [](Options& o, const std::string&, uint32_t n, bool isNum) {
       if (!inRange(isNum, n, 1, 31)) return false;
       o.params[2] = setBits(o.params[2], n, 0, 0x1F);
       return true;
     }},
    {"lzw", kKermit, "0|1", flag0<0x20>},
    // ZezuvOraveviv.
    {"block-size", kZezuv, "128..16384", field0<0, 0xFFFF, 128, 16384>},
    {"check", kZezuv, "checksum|crc",
     [](Options& o, const std::string& v, uint32_t, bool) {
       uint32_t bit = v == "checksum" ? 0x10000 : v == "crc" ? 0x20000 : 0;
       o.params[0] = (o.params[0] & ~0x30000u) | bit;
       return bit != 0;
     }},
    {"lzw", kZezuv, "0|1",
     [](Options& o, const std::string&, uint32_t n, bool isNum) {
       if (!inRange(isNum, n, 0, 1)) return false;
       o.params[0] = (o.params[0] & ~0xC0000u) | (n ? 0x40000u : 0x80000u);
       return true;
     }},
    // CompuServe B.
    {"packet-size", kBplus, "128..1920 (a multiple of 128)",
     [](Options& o, const std::string&, uint32_t n, bool isNum) {
       if (!inRange(isNum, n, 128, 15 * 128) || n % 128) return false;
       o.params[0] = setBits(o.params[0], n / 128, 12, 0xF);
       return true;
     }},
    {"old-b", kBplus, "0|1", [](Options& o, const std::string&, uint32_t n, bool isNum) {
       if (!inRange(isNum, n, 0, 1)) return false;
       o.params[0] = setBits(o.params[0], n ? 1 : 0, 8, 0xF);
       return true;
     }},
    // The request's own options, for every protocol.
    {"action", kAll, "append|overwrite|refuse|newer|dated|rename",
     [](Options& o, const std::string& v, uint32_t, bool) {
       static const std::map<std::string, uint32_t> kActions = {{"append", 0x100}, {"overwrite", 0x200},
                                                                {"refuse", 0x300}, {"newer", 0x400},
                                                                {"dated", 0x500}, {"rename", 0x600}};
       auto it = kActions.find(v);
       if (it == kActions.end()) return false;
       o.protoWord = (o.protoWord & ~0xF00u) | it->second;
       return true;
     }},
    {"sender-name", kAll, "0|1", option<0x2000>},
    {"keep-folders", kAll, "0|1", option<0x4000>},
    {"keep-partial", kAll, "0|1", option<0x8000>},
    {"sender-time", kAll, "0|1", option<0x10000>},
    {"name", kAll, "FILE (receive: the file name to use)",
     [](Options& o, const std::string& v, uint32_t, bool) { return o.name = v, true; }},
};

bool applyParam(Options& o, const std::string& key, const std::string& val, std::string* why) {
  uint32_t n = 0;
  bool isNum = number(val, &n);
  Family fam = familyOf(o.proto);
  bool known = false;
  for (const Param& p : kParams) {
    if (key != p.name) continue;
    known = true;
    if (!(p.families & fam)) continue;
    if (p.apply(o, val, n, isNum)) return true;
    *why = "bad value for " + key + ": " + val + " (" + p.values + ")";
    return false;
  }
  *why = known ? "the parameter " + key + " does not apply to this protocol" : "unknown parameter " + key;
  return false;
}

void printParams(FILE* out) {
  static const struct {
    unsigned fam;
    const char* title;
  } kTitles[] = {{kXmodem, "xmodem, xmodem-1k, ymodem, ymodem-g"}, {kZmodem, "zmodem"}, {kKermit, "kermit"},
                 {kZezuv, "zezuv"}, {kBplus, "bplus"}};
  std::fprintf(out, "parameters (--param NAME=VALUE):\n");
  for (auto& t : kTitles) {
    std::fprintf(out, "  %s:\n", t.title);
    for (const Param& p : kParams)
      if (p.families == t.fam) std::fprintf(out, "    %s=%s\n", p.name, p.values);
  }
  std::fprintf(out, "  every protocol:\n");
  for (const Param& p : kParams)
    if (p.families == kAll) std::fprintf(out, "    %s=%s\n", p.name, p.values);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage("no command");
  std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    printUsage(stdout);
    printParams(stdout);
    return 0;
  }
  if (cmd != "send" && cmd != "receive") return usage("unknown command " + cmd);
  bool sending = cmd == "send";
  Options o;
  std::vector<std::string> files, params;
  std::string dir, lineText, thenType;
  bool onLine = false, printRequest = false, typeAfter = false;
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
    } else if (a == "--then-type" && i + 1 < argc) {
      thenType = argv[++i];
      typeAfter = true;
    } else if (a == "--print-request") {
      printRequest = true;
    } else if (a == "--help") {
      printUsage(stdout);
      printParams(stdout);
      return 0;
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
  // The defaults the main program's settings give, with two of the reference programs' own:
  // ZMODEM sends 32-bit frames to a receiver that offers them (as sz does), and Kermit asks
  // for the CRC block check (as C-Kermit does; the one-character check lets damage through).
  if (o.proto == 8) o.params[0] = 0x800 | (5u << 16) | (10u << 20) | 0x4000000;
  else o.params[0] = 20 | (3u << 6) | (5u << 12);
  // Kermit, ZezuvOraveviv and CompuServe B read their own layouts; 0 keeps their defaults.
  if (o.proto == 2 || o.proto == 3 || o.proto == 4) o.params[0] = 0;
  if (o.proto == 4) o.params[0] = 3u << 11;
  if (!sending) o.protoWord |= 0x2000;  // name the file as the sender does
  for (auto& kv : params) {
    size_t eq = kv.find('=');
    if (eq == std::string::npos) return usage("parameter without =: " + kv);
    std::string why;
    if (!applyParam(o, kv.substr(0, eq), kv.substr(eq + 1), &why)) return usage(why);
  }
  o.protoWord = (o.protoWord & ~0xFu) | o.proto;
  if (printRequest) {
    std::printf("protocol-word 0x%x params 0x%x 0x%x 0x%x\n", o.protoWord, o.params[0], o.params[1], o.params[2]);
    return 0;
  }
  if (typeAfter && !onLine) return usage("--then-type needs --line");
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
  PortObject* port = nullptr;
  if (onLine) {
    // Line override 3: the serial driver keeps 8 data bits and no XON/XOFF while the transfer
    // runs, whatever the port's settings say (the Telnet driver has no such settings).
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
    auto notes = client.take(ztutil::ENG_NOTIFY_XFER_DONE);
    if (notes.empty()) return false;
    engine::ByteView nb(notes[0].block.data(), notes[0].block.size());
    *status = nb.i32(4);
    return true;
  };
  // The transfer ends on its own, also when the line is lost (status 3): the engine's
  // transfer stops waiting once the driver reports the hang-up.
  int status = -1;
  while (status < 0 && !client.terminated) {
    if (client.waitFor([&] { return !client.take(ztutil::ENG_NOTIFY_XFER_DONE).empty() || client.terminated; }, 60000)) result(&status);
  }
  if (typeAfter && status >= 0 && port) {
    // What a user types once the transfer is over; the host ends the call when it has read it.
    ztutil::portWrite(port, reinterpret_cast<const uint8_t*>(thenType.data()), thenType.size(), 100);
    ztutil::portWaitDrained(port, 100);
    client.waitFor([&] { return ztutil::cnctState(cnct) != ztutil::CNCT_CONNECTED; }, 60000);
  }
  client.stop();
  if (status < 0) {
    std::fprintf(stderr, "zt-xfer: the engine ended without a result\n");
    return 2;
  }
  std::fprintf(stderr, "status %d %s\n", status, status < 24 ? kStatusNames[status] : "unknown");
  return status == 0 ? 0 : 1;
}
