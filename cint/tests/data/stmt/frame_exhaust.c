/* big asks for 20000 bytes of locals, more than the 16384 bytes of memory; small needs 40. */
int big()
{
  int a[5000];
  a[0] = 1;
  return 7;
}
int small()
{
  int a[10];
  a[9] = 3;
  return a[9];
}
int main()
{
  putd(big());
  putd(small());
}
