// Writes its arguments (after the first), its working folder, $TVP_EXTRA and, with
// $TVP_SESSION set, whether it leads a session of its own, into the file named by its first
// argument, each followed by a NUL byte; exits with code 3. The file appears complete (it
// is written beside and then renamed).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  std::string tmp = std::string(argv[1]) + ".part";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return 2;
  for (int i = 2; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, f);
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) std::fwrite(cwd, 1, std::strlen(cwd) + 1, f);
  const char* extra = std::getenv("TVP_EXTRA");
  if (extra) std::fwrite(extra, 1, std::strlen(extra) + 1, f);
  if (std::getenv("TVP_SESSION")) std::fwrite(getsid(0) == getpid() ? "leader" : "member", 1, 7, f);
  std::fclose(f);
  std::rename(tmp.c_str(), argv[1]);
  return 3;
}
