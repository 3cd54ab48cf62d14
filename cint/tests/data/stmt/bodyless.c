/* missing is declared without a body; putd(1) shows whether the run goes on after the call. */
int missing();
int main()
{
  putd(missing(3));
  putd(1);
}
