// Part 1 of the table cases of api_test.cpp, compiled beside the others.
#define MORVELIN_DUZ_TEST_PART 1
#include "infra/morvelin_api/duz/api_test.cpp"
