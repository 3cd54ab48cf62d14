/* 65536 + 16383 is the memory's last byte: a char fits there, an int crosses the end. */
int *p; char *c;
int main() { p = 0; *p = 1; c = 65536 + 16383; *c = 1; p = c; *p = 5; p[-20000] = 3; }
