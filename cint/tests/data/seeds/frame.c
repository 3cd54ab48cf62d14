/* Each call of f declares 16000 bytes of locals (4000 ints) and recurses without end. */
int f() { int a[4000]; return f(); }
int main() { f(); }
