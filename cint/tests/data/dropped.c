/* Waits for input on a line that the host drops, for the session of the token: both waits (the
   one running when the line goes and one started after) end with -8, the connection lost, long
   before their time-outs. The two results go to "dropped.txt" beside "dropped.zts" (found in a
   folder of LOGON_PATH). */
long h, f;
int first, second;
char path[300], buf[300];

int main()
{
  searchenv("dropped.zts", "LOGON_PATH", path);
  if (path[0] == 0)
    exit(2);
  strcpy(strrchr(path, '/') + 1, "dropped.tmp");
  h = tvInitialize();
  if (h <= 0)
    exit(3);
  if (tvConnectSession(h, 0) != 0)
    exit(4);
  if (tvWaitForConnection(h, 1, 60000) != 0)
    exit(5);
  if (tvWaitForString(h, 1, "ready>", 60000) != 0)
    exit(6);
  /* The host ends its side once it has read this line. */
  tvTypeText(h, 0, "bye\r");
  first = tvGetInput(h, 0, 1, 600000, 600000, buf);
  second = tvGetInput(h, 0, 1, 600000, 600000, buf);
  f = fopen(path, "w");
  if (f == 0)
    exit(7);
  fprintf(f, "%d %d\n", first, second);
  fclose(f);
  strcpy(buf, path);
  strcpy(strrchr(buf, '/') + 1, "dropped.txt");
  rename(path, buf);
  exit(0);
}
