// Settings pages of the drivers without a GUI of their own: each driver describes its page
// as fields keyed by control id (load the settings into the fields, check, store). A GUI
// registers a page host that shows such a page; while none is registered, DeviceDialog
// answers that the dialog cannot be shown.
#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace drv {

class DevicePage {
 public:
  virtual ~DevicePage() = default;
  virtual const char* caption() const = 0;
  virtual uint32_t helpContext() const { return 61000; }
  // Puts the device's settings into the fields: control id -> text ("1"/"0" for check and
  // radio buttons).
  virtual void load(std::map<uint32_t, std::string>& fields) = 0;
  // The text of a field's label ("&Port number:"); "" leaves the field without one.
  virtual std::string label(uint32_t id) const {
    (void)id;
    return {};
  }
  // OK: checks the fields and stores them. False keeps the page open; *focus is the control
  // to go back to and *error the text to show (empty when none).
  virtual bool store(const std::map<uint32_t, std::string>& fields, uint32_t* focus, std::string* error) = 0;
};

class PageHost {
 public:
  virtual ~PageHost() = default;
  // Shows the page modally: 1 OK (stored), 0 cancelled, -1 when it cannot be shown.
  virtual int run(DevicePage& page, uint32_t parentWindow) = 0;
};

void setPageHost(PageHost* host);  // null removes it
PageHost* pageHost();
// Runs a page through the host: 0 when it ran (OK or Cancel), 16 when it cannot be shown.
uint16_t runDevicePage(DevicePage& page, uint32_t parentWindow);

// A number field of a page: its whole text, at most nine digits; `fallback` when the field is
// missing, empty or anything else.
uint32_t fieldNumber(const std::map<uint32_t, std::string>& fields, uint32_t id, uint32_t fallback);

// A character value typed on a page: trimmed; a final "h" or "H" makes it hexadecimal, else
// decimal; the whole text must be a number from 0 to 255.
bool parseCharValue(const std::string& text, uint8_t* out);
// The page's form of a character value: hexadecimal followed by "h" ("11h").
std::string charValueText(uint8_t value);

}  // namespace drv
