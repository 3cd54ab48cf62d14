// zt32host: turns a session of ZT32 into an answering station. Started by ZT32 with the
// session's token on its command line, or by hand (it then opens its own session file).
#include <QApplication>
#include <string>

#include "host/api.h"
#include "host/folders.h"
#include "help_window.h"
#include "host/host.h"
#include "monitor.h"
#include "platform/msgbox.h"
#include "platform/qt_bridge.h"
#include "ztmutilc/msgbox_qt.h"

namespace {

void bindingFailed(const std::string& reason) {
  plat::messageBox(0, "The automation library could not be used.\n" + reason, "API ERROR",
                   plat::MB_OK | plat::MB_ICONSTOP);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  plat::qt::attachUiThread();
  ztmutilc::installQtMessageBoxService();

  // The command line goes to the library whole: the token is all it holds.
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }

  const std::string folder = host::hostFolder();
  std::string error;
  if (!host::prepareHostFolder(folder, &error)) {
    plat::messageBox(0, "The host folder could not be prepared: " + error, "Error", plat::MB_OK | plat::MB_ICONSTOP);
    return 1;
  }
  host::HostEnvironment env;
  env.hostFolder = folder;
  env.privateFolder = host::makePrivateFolder();

  int code;
  {
    auto api = host::makeLibraryApi(&bindingFailed);
    host::Monitor monitor;
    host::installHostHelp(&monitor);
    host::Host h(*api, monitor, env);
    monitor.attach(&h);
    std::string problem;
    if (!host::bindLibrary(&problem)) {
      bindingFailed(problem);
      code = 1;
    } else {
      code = h.hostMain(commandLine);
    }
    monitor.attach(nullptr);
    host::removeHostHelp();  // the shutdown closes the help
  }
  host::removePrivateFolder(env.privateFolder);
  ztmutilc::removeQtMessageBoxService();
  plat::qt::detachUiThread();
  return code;
}
