// The automation objects on the session bus. The program owns the name "Telvane.ZT32"; its
// factory at "/Telvane" (interface "Telvane.Factory") makes Application, Session and Phonebook
// objects for the client that asks, at "/Telvane/<class>/<id>"; a Session's Transfer and
// Application objects and a Phonebook's Application object live below their owner. Every
// member is the object model's, run on a worker thread of the calling client with the
// object-model lock held. An object answers only the client that made it and goes when that
// client releases it or leaves the bus.
#pragma once
#include <QString>
#include <string>

namespace automation {

constexpr const char* BUS_NAME = "Telvane.ZT32";

// Installs the start and the stop of the bus objects in the shell's table.
void installBus();

// Connects to the session bus, registers the objects and takes the name. STARTED_BY_BUS: the
// bus started this program ("-Automation"): it ends when its last object goes and no session
// is open; otherwise the service file that lets the bus start it is written. False when the
// session bus cannot be reached or the name is taken (the program runs without it).
bool busStart(bool startedByBus);
// Ends every client's objects (their waits are cut short) and leaves the bus.
void busStop();
// How many clients have a worker, and how many objects (those made by the factory) live.
int busWorkerCount();
int busObjectCount();
// How many clients' calls are inside a wait or a sleep (read on the user-interface thread).
int busWaitingCount();

// The introspection of one interface ("Telvane.Application", "Telvane.Session",
// "Telvane.Transfer", "Telvane.Phonebook"), empty for another name.
QString busInterfaceXml(const QString& interfaceName);

// The service file of the name for a program at PROGRAM (absolute), and where the program
// writes it ($XDG_DATA_HOME/dbus-1/services/Telvane.ZT32.service); empty text for a path
// that cannot stand in it.
std::string busServiceFileText(const std::string& program);
std::string busServiceFilePath();
// Writes it for PROGRAM; false when it could not.
bool busWriteServiceFile(const std::string& program);

}  // namespace automation
