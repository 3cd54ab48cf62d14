/* A script with an empty main, so running it does nothing. */
int main(){}
