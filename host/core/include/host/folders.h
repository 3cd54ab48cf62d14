// The host's folders: its program folder under the data folder (0700) with the session file,
// the welcome file and the file area made at the first start, and a private folder of its own
// under the runtime folder for files it hands the main program.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// plat::dataFolder() + "/host".
std::string hostFolder();
// The session the host answers on when started by hand: "Host", Telnet, listening on 127.0.0.1
// port 2323.
std::vector<uint8_t> hostSessionTemplate();
// Makes the folder (0700) and what it lacks of zthost.zts, welcome.txt and files/. false with a
// reason when the folder cannot be made; a file that exists is left as it is.
bool prepareHostFolder(const std::string& folder, std::string* error);
// A new folder (0700) under the runtime folder; empty on failure. removePrivateFolder takes it
// away with what is in it.
std::string makePrivateFolder();
void removePrivateFolder(const std::string& folder);

}  // namespace host
