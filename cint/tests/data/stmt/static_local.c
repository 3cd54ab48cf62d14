/* calls is set to 0 once and then kept: two top-level calls and two in main make 4. */
int counter()
{
  static int calls = 0;
  int other;
  other = 50;
  calls++;
  return calls;
}
counter()
counter()
int main()
{
  counter();
  putd(counter());
}
