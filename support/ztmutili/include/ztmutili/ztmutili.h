// ztmutili: the byte-text class DString, numbered settings, text helpers, program start,
// the modem store, and the entry points of the default help handlers and the folder picker.
#pragma once
#include "ztmutili/dstring.h"
#include "ztmutili/dialing.h"
#include "ztmutili/help.h"
#include "ztmutili/modem.h"
#include "ztmutili/program.h"
#include "ztmutili/settings.h"
#include "ztmutili/textutil.h"
