/* @list comes after the declarations and add, so both exist when the listing is made. */
int count, *p, v[3];
struct pair {
  char c;
  int n;
} pr;
int add(a, b)
char b;
{
  count = a + b;
  return count;
}
@list
int main() {}
