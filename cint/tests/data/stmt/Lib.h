/* integer ratio */
int ratio(a, b)
{
  return a / b;
}
