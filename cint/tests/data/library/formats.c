/* Runs the formatting, scanning, time, number-to-text, token and memory calls over shared buffers;
   b is overwritten again and again, so strtok works on the text ultoa left there. */
char b[200]; char w[20]; int i; int n; double d; short h; long t[9];
int main()
{
  sprintf(b, "%5.2f|%-4s|%x|%%|%*d|%.*s|%e|%g|%c|%o|%p|%hd|%lu|%+08.3f|%#x", 3.5, "ab", 255, 6, 7, 2, "xyz", 1e300, 0.1, 65, 8, 9, 70000, 5, 2.5, 255);
  n = sscanf("12 word 2.5 -3 [abc] 0x1f", "%d %s %lf %hd [%[a-c]] %i", &i, w, &d, &h, w, &n);
  sscanf("%% 9", "%% %d", &i);
  strftime(b, 200, "%A %B %j %U %%", t);
  itoa(-5, b, 2); ltoa(7, b, 36); ultoa(-1, b, 16);
  strtok(b, ","); strtok(0, ",");
  GetPrivateProfileString(0, 0, "", b, 200, "/nonexistent.ini");
  realloc(malloc(5), 3000);
  sprintf(b, "%n", &i);
  sprintf(b, "%s", 5);
  strcpy(b + 150, "a long text that runs past the end of the buffer but not the memory");
}
