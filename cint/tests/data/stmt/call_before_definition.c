/* twice stands below its caller with no declaration before it; 21 + 21 gives 42. */
int main()
{
  putd(twice(21));
}
int twice(x)
{
  return x + x;
}
