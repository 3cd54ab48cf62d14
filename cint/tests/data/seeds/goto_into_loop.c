/* goto m enters the while body from outside, once the l loop has brought i to 5. */
int main() { int i; i = 0; l: i++; if (i < 5) goto l; goto m; { while (1) { m: i = 9; break; } } }
