/* A shared object without an OroHeader. */
int NotAnApplication(void) { return 1; }
