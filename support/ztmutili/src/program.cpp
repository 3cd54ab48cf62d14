// Starting programs from a command line, without a shell.
#include "ztmutili/program.h"

#include <sys/stat.h>

#include "platform/system.h"

std::vector<std::string> duSplitCommandLine(const char* commandLine) {
  std::vector<std::string> args;
  if (!commandLine) return args;
  const char* p = commandLine;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    std::string arg;
    bool quoted = false;
    while (*p) {
      if (!quoted && (*p == ' ' || *p == '\t')) break;
      if (*p == '\\') {
        size_t n = 0;
        while (p[n] == '\\') ++n;
        if (p[n] == '"') {
          arg.append(n / 2, '\\');
          p += n;
          if (n % 2) {
            arg += '"';
            ++p;
          }
          // An even run leaves the quote to the code below.
        } else {
          arg.append(n, '\\');
          p += n;
        }
        continue;
      }
      if (*p == '"') {
        if (quoted && p[1] == '"') {
          arg += '"';
          p += 2;
          continue;
        }
        quoted = !quoted;
        ++p;
        continue;
      }
      arg += *p++;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::vector<std::string> duProgramArguments(const char* commandLine) {
  if (!commandLine) return {};
  std::string line(commandLine);
  auto b = line.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  auto e = line.find_last_not_of(" \t");
  line = line.substr(b, e - b + 1);
  if (line.front() != '"') {
    // An unquoted program path may hold blanks: the shortest run of words that names an
    // existing file is the program, the rest are its arguments.
    for (size_t end = line.find_first_of(" \t");; end = line.find_first_of(" \t", end + 1)) {
      std::string prefix = line.substr(0, end);
      struct stat st;
      if (::stat(prefix.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (end == std::string::npos) return {prefix};
        auto args = duSplitCommandLine(line.c_str() + end);
        args.insert(args.begin(), prefix);
        return args;
      }
      if (end == std::string::npos) break;
    }
  }
  return duSplitCommandLine(line.c_str());
}

int duStartProgram(plat::HWND /*owner*/, const char* commandLine, int /*showCommand*/) {
  auto argv = duProgramArguments(commandLine);
  if (argv.empty() || argv[0].empty()) return 0;
  plat::SpawnOptions opts;
  opts.detach = true;  // runs on its own; nobody waits for it
  int pid = plat::spawnProcess(argv, opts);
  return pid > 0 ? pid : 0;
}
