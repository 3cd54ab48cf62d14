// The bus interfaces: each class's members in their dispatch order, each tied to the rows of
// the object model's member table that serve it.
#pragma once
#include <QString>
#include <cstdint>
#include <vector>

#include "om/model.h"

namespace automation::bus {

enum class BusClass { Application, Session, Transfer, Phonebook };

struct BusMember {
  QString name;
  int dispatchId = 0;
  bool method = false;
  const OmMember* get = nullptr;  // a method's row, or a property's read
  const OmMember* put = nullptr;  // a property's write
  // The declared arguments in the table's letters ('I' 16-bit, 'L' 32-bit, 'B' Boolean, 'S'
  // text, 'X' text list), the D-Bus in-signature, and the result's (a property's type).
  std::string args;
  QString in;
  QString out;
  enum Special { None, NoOp, OwnerSession } special = None;  // Minimize/Maximize; Transfer.Session
};

QString interfaceOf(BusClass c);
const char* classPart(BusClass c);  // "Application" ... as in object paths
const std::vector<BusMember>& membersOf(BusClass c);
const BusMember* findMember(BusClass c, const QString& name);
// The D-Bus type of one of the table's type letters ("O:..." gives "o", 'X' "as").
QString busType(const std::string& code);
// The interface's introspection (an <interface> element).
QString interfaceXml(BusClass c);

}  // namespace automation::bus
