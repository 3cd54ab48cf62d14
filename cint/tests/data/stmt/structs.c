/* pp points at pt, so both stores reach one object and 3 * 4 gives 12. */
struct point {
  int x;
  int y;
};
struct point pt;
struct point *pp;
int main()
{
  pp = &pt;
  pp->x = 3;
  pt.y = 4;
  putd(pt.x * pp->y);
  putd(sizeof(struct point));
}
