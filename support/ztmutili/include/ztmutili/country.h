// The country calling codes: the country lists of the session's destination and of the
// dialing rules come from this one table.
#pragma once
#include <cstdint>

struct Country {
  const char* name;
  uint16_t code;  // the international dialing code; 0 ends the table
};

// The table, ordered by name and ended by an entry whose code is 0 (its name is empty).
const Country* countryTable();
// The number of countries (the end entry not counted).
int countryCount();
// The index of the first country with that dialing code, -1 when none has it.
int countryIndexOfCode(uint16_t code);
// The country at that index, nullptr outside the table (the end entry included).
const Country* countryByIndex(int index);
// The system's country, from the locale's telephone and address categories (LC_TELEPHONE,
// LC_ADDRESS, as LC_ALL and LANG set them): its index in the table, -1 when the locale names
// no country (the C locale) or one the table does not have.
int countrySystemIndex();
