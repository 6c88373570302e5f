/* A plain shared library (no application module) that uses_helper.so
 * depends on. */
__attribute__((visibility("default"))) int FwdHelperValue(void) { return 42; }
