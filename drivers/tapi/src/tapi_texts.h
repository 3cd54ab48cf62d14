// The modem-line driver's string table.
#pragma once
#include "drvcommon/texts.h"

namespace tapi {
const drv::TextTable& tapiTexts();
}
