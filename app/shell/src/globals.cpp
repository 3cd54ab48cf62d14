/*
 * Defines the folders, flags, handles and pointers that the shell shares as plain globals; they
 * start out empty, zero or null.
 */
#include "shell/globals.h"

namespace shell {

std::string g_programFolder;
std::string g_startFolder;
std::string g_dataFolder;
std::string g_helpFile;
uint32_t g_helpContext = 0;
uint32_t g_hResModule = 0;
ztutil::TimerHost* g_timerHost = nullptr;
int g_appClosing = 0;
void* g_activeContext = nullptr;
int g_sessionPropsOpen = 0;
int g_useNewSessionWizard = 0;
plat::HWND g_hwndMainFrame = 0;
plat::HWND g_hwndMDIClient = 0;
plat::HWND g_hwndPhonebook = 0;

}  // namespace shell
