/* A, B, C and D expand in a ring and X to itself, so replacement alone never ends. */
#define A B B
#define B C C
#define C D D
#define D A
int main() { A; }
#define X X
X
