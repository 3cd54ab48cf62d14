/* break skips i++, so i stays 3: the output is 0, 1, 2 and 103. */
int main()
{
  int i;
  for (i = 0; i < 10; i++) {
    if (i == 3)
      break;
    putd(i);
  }
  putd(100 + i);
}
