/* Backward gotos make the loops: again leaves n at 3, and three passes from top with two counts
   each leave count at 6. */
int main()
{
  int n, i, k, count;
  n = 0;
again:
  n++;
  if (n < 3)
    goto again;
  putd(n);
  goto skip;
  putd(999);
skip:
  putd(-n);
  count = 0;
  k = 0;
top:
  for (i = 0; i < 2; i++)
    count++;
  k++;
  if (k < 3)
    goto top;
  putd(count);
}
