/*
 * A zero divisor is met twice: inside the included ratio, then directly in main.
 */
#include "Lib.h"
int main()
{
  putd(ratio(6, 3));
  putd(ratio(1, 0));
  putd(5 / 0);
}
