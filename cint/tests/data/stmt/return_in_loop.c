/* return leaves an endless loop from a nested block; find(50) gives 8, since 49 < 50 <= 64. */
int find(n)
{
  int i;
  i = 0;
  while (1) {
    {
      if (i * i >= n)
        return i;
    }
    i++;
  }
  return -1;
}
int main()
{
  putd(find(50));
  putd(find(0));
}
