/* Recursion stops at n <= 1; fact(10) is 3628800, which fits a 32-bit int. */
int fact(n)
{
  if (n <= 1)
    return 1;
  return n * fact(n - 1);
}
int main()
{
  putd(fact(10));
}
