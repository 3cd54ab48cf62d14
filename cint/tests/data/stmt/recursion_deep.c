/* depth(n) nests n + 1 calls, so the two arguments need 255 and 256 of them below main. */
int depth(n)
{
  if (n == 0)
    return 0;
  return 1 + depth(n - 1);
}
int main()
{
  putd(depth(254));
  putd(depth(255));
  putd(7);
}
