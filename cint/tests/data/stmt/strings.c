/* Subtracting 32 makes ASCII lower case upper; the 0 stored after the loop ends the copy, so
   strlen gives 5. */
char *greeting;
char buf[8];
int main()
{
  char *p;
  int n;
  greeting = "hello";
  puts(greeting);
  p = buf;
  n = 0;
  while (greeting[n]) {
    p[n] = greeting[n] - 32;
    n++;
  }
  p[n] = 0;
  puts(buf);
  putd(strlen(buf));
}
