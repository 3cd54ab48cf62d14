// Numbered message texts and numbered binary resources. The texts are one table built into
// this library; binary resources (key tables, CRC tables, name lists ...) are a registry
// that the modules owning the data fill before anyone asks for it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ztutil {

// Handle of the opened resource module; 0 is none.
using ResModule = uint32_t;

// Opens the module of texts and resources (211). 0 = done, *module set. Each open needs a
// matching release (212).
int utilOpenResources(ResModule* module);
void utilReleaseResources(ResModule module);

// Text n of the module (213). The text is the library's and lives for the whole process;
// an unknown number (or a bad module handle) gives the empty text, never null.
const char* utilLoadText(ResModule module, uint32_t number);
// The same without a module handle, for code that has none at hand.
const char* utilText(uint32_t number);
bool utilHasText(uint32_t number);
// Text n used as a printf format with the arguments (our own texts only, never outside
// input, are used as formats). Unknown numbers give the empty text.
std::string utilFormatText(uint32_t number, ...);

// Binary resources. Registering replaces an earlier entry of the same number or name.
void utilRegisterResource(uint32_t number, std::vector<uint8_t> bytes);
void utilRegisterResource(const std::string& name, std::vector<uint8_t> bytes);
bool utilUnregisterResource(uint32_t number);

// Takes a numbered resource (214): 0 and the bytes (owned by the library until given back
// with utilFreeResource, 215); 1 when there is no such resource or the module is bad.
int utilLoadResource(ResModule module, uint32_t number, const uint8_t** data, size_t* size);
int utilLoadResource(ResModule module, const std::string& name, const uint8_t** data, size_t* size);
void utilFreeResource(ResModule module, const uint8_t* data);
// Outstanding takes (for leak checks in tests).
size_t utilResourcesTaken();

}  // namespace ztutil
