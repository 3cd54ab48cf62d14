// Test access to the settings dialogs: the call trace of the sheet and its pages, and the
// connection object hold depth.
#pragma once
#include <functional>
#include <string>

namespace ztutil {
class ConnectionObject;
}

namespace settings {

// Each page operation and launcher step as a short name ("general.init", "sheet.ok" ...).
void setPropsTrace(std::function<void(const std::string&)> sink);
// The connection object's hold depth (taken and given back to read it).
int holdDepth(ztutil::ConnectionObject* k);

}  // namespace settings
