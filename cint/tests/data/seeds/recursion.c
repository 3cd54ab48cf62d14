/* No case stops the recursion, and f(n + 1) descends before f(n + 2) is reached. */
int f(n) { return f(n + 1) + f(n + 2); }
int main() { f(0); }
