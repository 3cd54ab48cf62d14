// The Telnet driver's string table.
#pragma once
#include "drvcommon/texts.h"

namespace telnet {
const drv::TextTable& telnetTexts();
}
