/* Logs on to the host of the session "logon.zts" (found in the current folder or a folder of
   LOGON_PATH): connects, waits for the banner, sends a line, writes the screen beside the
   session file and hangs up; "screen.txt" is there once every step passed. A run with a
   session token uses the token's session; one without opens the session file. Each failing step ends the run with a code of its own. */
long h, s, f;
int row, tries, found;
char path[300], out[300], done[300], line[100];
char *slash;

int main()
{
  searchenv("logon.zts", "LOGON_PATH", path);
  if (path[0] == 0)
    exit(2);
  strcpy(out, path);
  slash = strrchr(out, '/');
  strcpy(slash + 1, "screen.tmp");
  strcpy(done, out);
  strcpy(strrchr(done, '/') + 1, "screen.txt");

  h = tvInitialize();
  if (h <= 0)
    exit(3);
  s = tvGetSession(h);
  if (s <= 0)
    s = tvOpenSession(h, path);
  if (s <= 0)
    exit(4);
  if (tvConnectSession(h, 0) != 0)
    exit(5);
  if (tvWaitForConnection(h, 1, 60000) != 0)
    exit(6);
  if (tvWaitForString(h, 1, "Welcome", 60000) != 0)
    exit(7);
  tvTypeText(h, 0, "hello\r");
  if (tvWaitForString(h, 1, "got hello", 60000) != 0)
    exit(8);

  /* The host's answer reaches the screen with the window's next frame. */
  found = 0;
  for (tries = 0; tries < 600; tries++) {
    for (row = 1; row <= 25; row++) {
      line[0] = 0;
      if (tvGetTextFromScreen(h, row, 0, 80, line) == 0)
        if (strstr(line, "got hello"))
          found = 1;
    }
    if (found)
      break;
    tvSleep(h, 100);
  }
  if (!found)
    exit(9);

  f = fopen(out, "w");
  if (f == 0)
    exit(10);
  for (row = 1; row <= 25; row++) {
    line[0] = 0;
    tvGetTextFromScreen(h, row, 0, 80, line);
    fprintf(f, "%s\n", line);
  }
  fclose(f);

  if (tvDisconnectSession(h) != 0)
    exit(11);
  if (tvWaitForConnection(h, 2, 60000) != 0)
    exit(12);
  tvTerminate(h, 0);
  /* The screen goes into place once every step has passed. */
  if (rename(out, done) != 0)
    exit(13);
  exit(0);
}
