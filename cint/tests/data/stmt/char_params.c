/* i has no declaration, so it is an int; 300 as a char is 44, 70000 as a short 4464. */
int mix(c, s, i, d)
char c;
short s;
double d;
{
  putd(c);
  putd(s);
  putd(i);
  putd((int)(d * 10));
  return c + s + i;
}
int main()
{
  putd(mix(300, 70000, 7, 2.5));
  putd(mix('A', -2, 1, 1));
}
