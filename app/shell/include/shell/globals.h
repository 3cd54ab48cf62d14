// Program-wide state of the main program that several modules read.
#pragma once
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace ztutil {
class TimerHost;
}

namespace shell {

extern std::string g_programFolder;  // the folder of the program file
extern std::string g_startFolder;    // the current folder at start-up
extern std::string g_dataFolder;     // holds "TELVANE.PRF"
extern std::string g_helpFile;       // the help index the help window opens
extern uint32_t g_helpContext;       // the current help context
extern uint32_t g_hResModule;        // the module of message texts
extern ztutil::TimerHost* g_timerHost;  // the main frame's timer host
extern int g_appClosing;             // 1 while the main frame's close sequence runs
extern void* g_activeContext;        // the active session's context, null with none
extern int g_useNewSessionWizard;
extern int g_sessionPropsOpen;       // 1 while a Session Properties sheet runs
extern plat::HWND g_hwndMainFrame;   // the frame's platform window ("Telvane32")
extern plat::HWND g_hwndMDIClient;
extern plat::HWND g_hwndPhonebook;

}  // namespace shell
