// The texts of socket errors.
#include "telnet/telnet_codec.h"

#include <cerrno>
#include <cstdio>

#include "drvcommon/texts.h"
#include "telnet_texts.h"

namespace telnet {

// Turns errno values into Winsock-style codes and those codes into the driver's error texts. The
// text is looked up under the code less 10000, so ECONNREFUSED gives 10061 and then entry 61,
// "Connection was refused."
int winsockCode(int e) {
  static const struct {
    int err, code;
  } table[] = {
      {EINTR, 10004},           {EBADF, 10009},           {EACCES, 10013},          {EFAULT, 10014},
      {EINVAL, 10022},          {EMFILE, 10024},          {EWOULDBLOCK, 10035},     {EINPROGRESS, 10036},
      {EALREADY, 10037},        {ENOTSOCK, 10038},        {EDESTADDRREQ, 10039},    {EMSGSIZE, 10040},
      {EPROTOTYPE, 10041},      {ENOPROTOOPT, 10042},     {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044},
      {EOPNOTSUPP, 10045},      {EPFNOSUPPORT, 10046},    {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},
      {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},        {ENETUNREACH, 10051},     {ENETRESET, 10052},
      {ECONNABORTED, 10053},    {ECONNRESET, 10054},      {ENOBUFS, 10055},         {EISCONN, 10056},
      {ENOTCONN, 10057},        {ESHUTDOWN, 10058},       {ETOOMANYREFS, 10059},    {ETIMEDOUT, 10060},
      {ECONNREFUSED, 10061},    {ELOOP, 10062},           {ENAMETOOLONG, 10063},    {EHOSTDOWN, 10064},
      {EHOSTUNREACH, 10065},    {ENOTEMPTY, 10066},       {EUSERS, 10068},          {EDQUOT, 10069},
      {ESTALE, 10070},          {EREMOTE, 10071},         {EPIPE, 10058},
  };
  for (const auto& t : table)
    if (t.err == e) return t.code;
  return 0;
}

std::string socketErrorText(int err) {
  const int code = winsockCode(err);
  // Codes outside these ranges are shown as numbers even though they are known: EINTR gives 10004
  // and prints as "Unknown socket error 10004 (0x2714)".
  if (code == 10022 || (code >= 10035 && code <= 10071) || (code >= 10091 && code <= 10093)) {
    if (const char* t = telnetTexts().find(static_cast<uint32_t>(code - 10000))) return t;
  }
  // An errno without a code is shown as it is, so 2 prints as "Unknown socket error 2 (0x2)".
  const int shown = code ? code : err;
  char buf[96];
  std::snprintf(buf, sizeof buf, "Unknown socket error %d (0x%x)", shown, static_cast<unsigned>(shown));
  return buf;
}

}  // namespace telnet
