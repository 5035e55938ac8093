/* A process that does nothing: the floor for start-up timings. */
int main(void) { return 0; }
