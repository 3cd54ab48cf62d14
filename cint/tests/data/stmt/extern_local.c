/* The extern inside add names the file-level total, so 5 and 6 add up there to 11. */
int total;
int add(n)
{
  extern int total;
  total = total + n;
  return total;
}
int main()
{
  add(5);
  add(6);
  putd(total);
}
