// Lookup in the sorted built-in table.
#include "cint/builtins.h"

#include <cstring>
#include <stdexcept>

namespace cint {

// Checks the table of built-in rows once as it is constructed, then finds names in it by binary
// search. The constructor throws on an incomplete row, a bad argument list or a name out of order,
// so find can rely on strictly rising, unique names.
static bool knownType(int t) { return t == kInt || t == kPointer || t == kLong || t == kDouble; }

BuiltinTable::BuiltinTable(std::span<const BuiltinRow> rows) : rows_(rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].name || !rows[i].args || !rows[i].fn || !knownType(rows[i].result))
      throw std::invalid_argument("built-in row incomplete");
    // A dot may stand only at the end: "ip." passes and "i.p" throws.
    for (const char* a = rows[i].args; *a; ++a)
      if (!std::strchr("ipld", *a) && !(*a == '.' && a[1] == 0))
        throw std::invalid_argument(std::string("bad argument list of ") + rows[i].name);
    if (i && std::strcmp(rows[i - 1].name, rows[i].name) >= 0)
      throw std::invalid_argument(std::string("built-in table not sorted at ") + rows[i].name);
  }
}

int BuiltinTable::find(std::string_view name) const {
  size_t lo = 0, hi = rows_.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int c = name.compare(rows_[mid].name);
    if (c == 0) return int(mid);
    if (c < 0) hi = mid; else lo = mid + 1;
  }
  return -1;
}

}  // namespace cint
