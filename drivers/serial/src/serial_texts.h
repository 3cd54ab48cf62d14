// The serial driver's string table.
#pragma once
#include "drvcommon/texts.h"

namespace serial {
const drv::TextTable& serialTexts();
}
