// The country calling-code table.
#include "ztmutili/country.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Maps between country names, calling codes and table positions, and finds the entry for the
// system's locale. The position is the handle the functions share: the lookups answer one, or -1,
// and countryByIndex turns it back into an entry. Countries share codes (1, 7, 39 and 262), so a
// code alone does not always name one entry. The dialing settings store the position, so inserting
// or reordering entries shifts what stored values point to. The empty entry with code 0 must stay
// last.
const Country kCountries[] = {
    {"Afghanistan", 93},
    {"Albania", 355},
    {"Algeria", 213},
    {"American Samoa", 684},
    {"Andorra", 376},
    {"Angola", 244},
    {"Anguilla", 1},
    {"Antigua and Barbuda", 1},
    {"Argentina", 54},
    {"Armenia", 374},
    {"Aruba", 297},
    {"Ascension Island", 247},
    {"Australia", 61},
    {"Austria", 43},
    {"Azerbaijan", 994},
    {"Bahamas", 1},
    {"Bahrain", 973},
    {"Bangladesh", 880},
    {"Barbados", 1},
    {"Belarus", 375},
    {"Belgium", 32},
    {"Belize", 501},
    {"Benin", 229},
    {"Bermuda", 1},
    {"Bhutan", 975},
    {"Bolivia", 591},
    {"Bosnia and Herzegovina", 387},
    {"Botswana", 267},
    {"Brazil", 55},
    {"British Virgin Islands", 1},
    {"Brunei", 673},
    {"Bulgaria", 359},
    {"Burkina Faso", 226},
    {"Burundi", 257},
    {"Cambodia", 855},
    {"Cameroon", 237},
    {"Canada", 1},
    {"Cape Verde", 238},
    {"Cayman Islands", 1},
    {"Central African Republic", 236},
    {"Chad", 235},
    {"Chile", 56},
    {"China", 86},
    {"Colombia", 57},
    {"Comoros", 269},
    {"Congo", 242},
    {"Congo (Democratic Republic)", 243},
    {"Cook Islands", 682},
    {"Costa Rica", 506},
    {"Cote d'Ivoire", 225},
    {"Croatia", 385},
    {"Cuba", 53},
    {"Cyprus", 357},
    {"Czech Republic", 420},
    {"Denmark", 45},
    {"Diego Garcia", 246},
    {"Djibouti", 253},
    {"Dominica", 1},
    {"Dominican Republic", 1},
    {"Ecuador", 593},
    {"Egypt", 20},
    {"El Salvador", 503},
    {"Equatorial Guinea", 240},
    {"Eritrea", 291},
    {"Estonia", 372},
    {"Ethiopia", 251},
    {"Falkland Islands", 500},
    {"Faroe Islands", 298},
    {"Fiji", 679},
    {"Finland", 358},
    {"France", 33},
    {"French Guiana", 594},
    {"French Polynesia", 689},
    {"Gabon", 241},
    {"Gambia", 220},
    {"Georgia", 995},
    {"Germany", 49},
    {"Ghana", 233},
    {"Gibraltar", 350},
    {"Greece", 30},
    {"Greenland", 299},
    {"Grenada", 1},
    {"Guadeloupe", 590},
    {"Guam", 1},
    {"Guatemala", 502},
    {"Guinea", 224},
    {"Guinea-Bissau", 245},
    {"Guyana", 592},
    {"Haiti", 509},
    {"Honduras", 504},
    {"Hong Kong", 852},
    {"Hungary", 36},
    {"Iceland", 354},
    {"India", 91},
    {"Indonesia", 62},
    {"Iran", 98},
    {"Iraq", 964},
    {"Ireland", 353},
    {"Israel", 972},
    {"Italy", 39},
    {"Jamaica", 1},
    {"Japan", 81},
    {"Jordan", 962},
    {"Kazakhstan", 7},
    {"Kenya", 254},
    {"Kiribati", 686},
    {"Korea (North)", 850},
    {"Korea (South)", 82},
    {"Kuwait", 965},
    {"Kyrgyzstan", 996},
    {"Laos", 856},
    {"Latvia", 371},
    {"Lebanon", 961},
    {"Lesotho", 266},
    {"Liberia", 231},
    {"Libya", 218},
    {"Liechtenstein", 423},
    {"Lithuania", 370},
    {"Luxembourg", 352},
    {"Macao", 853},
    {"Madagascar", 261},
    {"Malawi", 265},
    {"Malaysia", 60},
    {"Maldives", 960},
    {"Mali", 223},
    {"Malta", 356},
    {"Marshall Islands", 692},
    {"Martinique", 596},
    {"Mauritania", 222},
    {"Mauritius", 230},
    {"Mayotte", 262},
    {"Mexico", 52},
    {"Micronesia", 691},
    {"Moldova", 373},
    {"Monaco", 377},
    {"Mongolia", 976},
    {"Montserrat", 1},
    {"Morocco", 212},
    {"Mozambique", 258},
    {"Myanmar", 95},
    {"Namibia", 264},
    {"Nauru", 674},
    {"Nepal", 977},
    {"Netherlands", 31},
    {"Netherlands Antilles", 599},
    {"New Caledonia", 687},
    {"New Zealand", 64},
    {"Nicaragua", 505},
    {"Niger", 227},
    {"Nigeria", 234},
    {"Niue", 683},
    {"North Macedonia", 389},
    {"Norway", 47},
    {"Oman", 968},
    {"Pakistan", 92},
    {"Palau", 680},
    {"Panama", 507},
    {"Papua New Guinea", 675},
    {"Paraguay", 595},
    {"Peru", 51},
    {"Philippines", 63},
    {"Poland", 48},
    {"Portugal", 351},
    {"Puerto Rico", 1},
    {"Qatar", 974},
    {"Reunion", 262},
    {"Romania", 40},
    {"Russia", 7},
    {"Rwanda", 250},
    {"Saint Helena", 290},
    {"Saint Kitts and Nevis", 1},
    {"Saint Lucia", 1},
    {"Saint Pierre and Miquelon", 508},
    {"Saint Vincent and Grenadines", 1},
    {"Samoa", 685},
    {"San Marino", 378},
    {"Sao Tome and Principe", 239},
    {"Saudi Arabia", 966},
    {"Senegal", 221},
    {"Serbia", 381},
    {"Seychelles", 248},
    {"Sierra Leone", 232},
    {"Singapore", 65},
    {"Slovakia", 421},
    {"Slovenia", 386},
    {"Solomon Islands", 677},
    {"Somalia", 252},
    {"South Africa", 27},
    {"Spain", 34},
    {"Sri Lanka", 94},
    {"Sudan", 249},
    {"Suriname", 597},
    {"Swaziland", 268},
    {"Sweden", 46},
    {"Switzerland", 41},
    {"Syria", 963},
    {"Taiwan", 886},
    {"Tajikistan", 992},
    {"Tanzania", 255},
    {"Thailand", 66},
    {"Togo", 228},
    {"Tonga", 676},
    {"Trinidad and Tobago", 1},
    {"Tunisia", 216},
    {"Turkey", 90},
    {"Turkmenistan", 993},
    {"Turks and Caicos Islands", 1},
    {"Tuvalu", 688},
    {"Uganda", 256},
    {"Ukraine", 380},
    {"United Arab Emirates", 971},
    {"United Kingdom", 44},
    {"United States of America", 1},
    {"Uruguay", 598},
    {"US Virgin Islands", 1},
    {"Uzbekistan", 998},
    {"Vanuatu", 678},
    {"Vatican City", 39},
    {"Venezuela", 58},
    {"Vietnam", 84},
    {"Wallis and Futuna", 681},
    {"Yemen", 967},
    {"Zambia", 260},
    {"Zimbabwe", 263},
    {"", 0},
};

// Leaves out the closing empty entry, so loops up to kCount see named countries only.
constexpr int kCount = static_cast<int>(sizeof(kCountries) / sizeof(kCountries[0])) - 1;

}  // namespace

const Country* countryTable() { return kCountries; }

int countryCount() { return kCount; }

// Searches from the top and answers the first entry with the code, so 1 gives index 6 (Anguilla)
// although many entries carry it. Where the country matters, keep the index beside the code, as
// the dialing rules do.
int countryIndexOfCode(uint16_t code) {
  if (code == 0) return -1;
  for (int i = 0; i < kCount; ++i)
    if (kCountries[i].code == code) return i;
  return -1;
}

// A null answer covers both -1 from the lookups and an index past the end, so their results can be
// passed in unchecked and only the pointer needs a test.
const Country* countryByIndex(int index) {
  return index >= 0 && index < kCount ? &kCountries[index] : nullptr;
}

// Takes the calling code and territory from the user's locale and looks for the entry that fits
// both, settling for the first entry of the code. Answers -1 when the locale cannot be loaded or
// gives no usable code.
int countrySystemIndex() {
  // The empty name takes the locale from the environment; a separate locale object leaves the
  // program's own locale unchanged.
  locale_t l = newlocale(LC_TELEPHONE_MASK | LC_ADDRESS_MASK, "", static_cast<locale_t>(0));
  if (!l) return -1;
  const char* prefix = nl_langinfo_l(_NL_TELEPHONE_INT_PREFIX, l);
  const char* iso = nl_langinfo_l(_NL_ADDRESS_COUNTRY_AB2, l);
  // Both texts belong to l, so the number is parsed and the territory copied before freelocale. A
  // missing or empty prefix, as in the C locale, becomes 0 and ends in -1 below.
  const long code = prefix && *prefix ? std::strtol(prefix, nullptr, 10) : 0;
  std::string territory = iso ? iso : "";
  freelocale(l);
  if (code <= 0 || code > 0xFFFF) return -1;
  // Countries that share a code are told apart by the locale's territory.
  static const struct {
    const char* iso;
    // Must match the spelling in kCountries exactly, since strcmp finds the entry by it; a
    // differing name silently falls back to the first entry of the code.
    const char* name;
  } kShared[] = {
      {"CA", "Canada"},      {"PR", "Puerto Rico"}, {"JM", "Jamaica"},    {"BS", "Bahamas"},
      {"BB", "Barbados"},    {"DO", "Dominican Republic"}, {"TT", "Trinidad and Tobago"}, {"GU", "Guam"},
      {"BM", "Bermuda"},     {"AG", "Antigua and Barbuda"}, {"DM", "Dominica"}, {"GD", "Grenada"},
      {"KN", "Saint Kitts and Nevis"}, {"LC", "Saint Lucia"}, {"VC", "Saint Vincent and Grenadines"},
      {"KY", "Cayman Islands"}, {"VG", "British Virgin Islands"}, {"VI", "US Virgin Islands"},
      {"TC", "Turks and Caicos Islands"}, {"MS", "Montserrat"}, {"AI", "Anguilla"},
      {"VA", "Vatican City"}, {"KZ", "Kazakhstan"}, {"YT", "Mayotte"},
  };
  // Code 1 needs a default name because its first entry is Anguilla: a US locale finds no row in
  // kShared and keeps this one, while CA replaces it with Canada.
  const char* wanted = code == 1 ? "United States of America" : nullptr;
  for (const auto& s : kShared)
    if (territory == s.iso) wanted = s.name;
  int first = -1;
  for (int i = 0; i < kCount; ++i) {
    // A name from kShared counts only when its entry has the locale's code: 39 with VA gives
    // Vatican City, while 39 with IT gives Italy, the first 39.
    if (kCountries[i].code != code) continue;
    if (first < 0) first = i;
    if (wanted && std::strcmp(kCountries[i].name, wanted) == 0) return i;
  }
  return first;
}
