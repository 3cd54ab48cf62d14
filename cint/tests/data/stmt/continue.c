/* continue still goes through i++, so the loop ends and 2 is written. */
int main()
{
  int i;
  for (i = 0; i < 2; i++) {
    continue;
  }
  putd(i);
}
