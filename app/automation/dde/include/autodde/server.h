// The automation server: other programs of the same user talk to ZT32 over DDE. A script
// conversation ("Telvane-MAX-DDE" / "Telvane-MAX-SCRIPT") carries one command per request and
// gets one answer each; "Telvane" serves the SYSTEM topic, one topic per phonebook entry (the
// session items, with advise) and CONTROL. Every conversation has a hidden top-level window of
// its own, and one window always listens for the next initiate. User-interface thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace session {
struct SessionContext;
}

namespace autodde {

constexpr const char* kServerClass = "Telvane_DDE_Script_Class32";
constexpr const char* kScriptApp = "Telvane-MAX-DDE";
constexpr const char* kScriptTopic = "Telvane-MAX-SCRIPT";
constexpr const char* kServiceApp = "Telvane";
constexpr const char* kVersionText = "7.0";

enum : uint32_t { DDE_CONV_LISTEN = 0, DDE_CONV_SCRIPT = 1, DDE_CONV_SYSTEM = 2, DDE_CONV_SESSION = 3, DDE_CONV_CONTROL = 4 };

// The session items of a session topic, by number.
constexpr int kItemCount = 18;
const char* itemName(int n);
int itemNumber(const std::string& name);  // exact; -1 when none

// Installs the server in the program: the listening window and the close of every
// conversation (the shell's neighbours), the session's automation notifications and the end
// of a session's conversations (the session services), the window bits and the reload.
void install();

// A new listening window (the first one starts the cross-process transport); false when the
// window could not be made.
bool ddeCreateListenWindow();
// Every live client gets one WM_DDE_TERMINATE; every window and record goes; the transport
// stops.
void ddeCloseAllConversations();
// Ends the script conversations bound to the session (its clients get WM_DDE_TERMINATE).
void ddeEndSessionConversations(session::SessionContext& c);

// The automation notifications of a session (30006, 30008, 30012, 30016, 30019, 30020).
void ddeSessionNotification(session::SessionContext& c, uint16_t code, uint32_t value, const std::vector<uint8_t>& block);

// For tests and diagnostics.
size_t ddeConversationCount();  // records, the listening one included
size_t ddeWindowCount();        // live server windows
size_t ddeRunningTimers();      // polls and advise timers
std::vector<uint32_t> ddePollPeriods();  // the periods of the running polls, in milliseconds
// Runs the advise tick of every advising conversation now (as their timers would): how many ran.
size_t ddeRunAdviseTicks();
// The window bits of a session (frame active 1, frame minimised 2, session active 4,
// session minimised 8).
int omGetWindowBits(session::SessionContext* c);
// Reloads the program profile and the phonebook: 0.
intptr_t omReloadPhonebook(void* context);

}  // namespace autodde
