/* The empty shared object the library's start-up is measured against: one function to look up and call. */
int norvane_bench_empty(void) { return 1; }
