/* Case 1 falls through into case 2, so kind(1) gives 11 and kind(2) 10; plain has no default, so
   plain(2) keeps 5. */
int kind(x)
{
  int r;
  r = 0;
  switch (x) {
  case 1:
    r = r + 1;
  case 2:
    r = r + 10;
    break;
  case 3:
    r = 300;
    break;
  default:
    r = -1;
  }
  return r;
}
int plain(x)
{
  int r;
  r = 5;
  switch (x) {
  case 1:
    r = 6;
    break;
  }
  return r;
}
int main()
{
  putd(kind(1));
  putd(kind(2));
  putd(kind(3));
  putd(kind(9));
  putd(plain(2));
  putd(plain(1));
}
