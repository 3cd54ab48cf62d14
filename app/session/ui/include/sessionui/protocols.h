// The settings dialogs of the transfer protocols: each edits the protocol's option word (Kermit:
// three) of the session record. The words' fields are decoded into what the dialog shows and
// built back from it by the plain functions below, so the packing is one piece of code for the
// dialogs and for anyone else who reads the words.
#pragma once
#include <QString>
#include <array>
#include <cstdint>

#include "session/context.h"
#include "shell/dialogs.h"

class QLineEdit;
class QRadioButton;
class QCheckBox;
class QComboBox;

namespace sessionui {

// XMODEM and YMODEM (items 65 and 69).
struct XmodemFields {
  uint32_t packetSeconds = 20, byteSeconds = 3, attempts = 5;  // as typed (masked when stored)
  int check = 0;     // 0 none, 1 Auto, 2 Checksum, 3 CRC (XMODEM only)
  int compress = 0;  // 0 none, 1 compress when possible, 2 off
};
XmodemFields xmodemDecode(uint32_t word);
// Encoders keep the bits of OLD (W) that no field describes.
uint32_t xmodemEncode(const XmodemFields& f, bool xmodemForm, uint32_t old = 0);

// ZezuvOraveviv (item 67).
struct ZezuvFields {
  uint32_t blockSize = 2048;
  bool crc = false;
  bool compression = true;
};
constexpr uint32_t kZezuvBlockMin = 128, kZezuvBlockMax = 16384;
ZezuvFields zezuvDecode(uint32_t word);
uint32_t zezuvEncode(const ZezuvFields& f, uint32_t old = 0);
uint32_t zezuvArrow(uint32_t blockSize, int delta);  // doubled or halved, or unchanged at a bound

// ZMODEM (item 70).
struct ZmodemFields {
  bool autostart = false, followSender = false;
  int downloadRecovery = 0;  // 0 negotiate, 1 never, 2 always
  uint32_t appendIndex = 0;  // 0..7, texts 538 to 545
  int uploadRecovery = 0;    // 0 negotiate, 1 one-time, 2 always
  bool streaming = false;
  uint32_t windowIndex = 0;  // 0..15 (1 to 16 K)
  uint32_t packetIndex = 0;  // 0..5 (32 << index bytes)
  uint32_t retrySeconds = 15;
  bool crc32 = false, eolConversion = false, escapeControls = false;
};
ZmodemFields zmodemDecode(uint32_t word);
uint32_t zmodemEncode(const ZmodemFields& f, uint32_t old = 0);

// Kermit (items 71, 72 and 78).
struct KermitFields {
  uint32_t maxPacket = 96;
  bool compress = false;
  uint32_t attempts = 5, checkSize = 1, waitSeconds = 5;
  uint32_t startChar = 1, endChar = 13, padCount = 0, padChar = 0;
  uint32_t windows = 1;
};
KermitFields kermitDecode(const uint32_t words[3]);
void kermitEncode(const KermitFields& f, uint32_t words[3]);  // WORDS in: the stored words

// Dialog templates of a protocol (first: the property pages, second: Download and Upload); 0
// when the protocol has no dialog.
int protocolTemplate(int protocol, bool second);

// Runs the protocol's dialog modally over OWNER for the session; the dialog's result (1 OK, 0
// Cancel), -1 for a protocol without a dialog.
int xferShowProtocolSettings(QWidget* owner, session::SessionContext& c, bool second, int protocol);

// A number field with its arrows: the arrows write a value only inside the field's range.
class NumberField;

class ProtocolDialog : public shell::ZTDialog {
  Q_OBJECT
 public:
  ProtocolDialog(int templateId, int protocol, session::SessionContext& c, QWidget* parent = nullptr);
  ~ProtocolDialog() override;
  int protocol() const { return protocol_; }
  void accept() override;
  // The control with the id, as its object name.
  template <class W>
  W* control(int id) const {
    return findChild<W*>(QString::number(id));
  }

 private:
  void buildXmodem(bool xmodemForm);
  void buildZezuv();
  void buildZmodem();
  void buildKermit();
  NumberField* number(int id, int arrowsId, uint32_t lo, uint32_t hi, uint32_t value);
  session::SessionContext& c_;
  int protocol_;
  uint32_t savedHelp_ = 0, help_ = 0;
};

}  // namespace sessionui
