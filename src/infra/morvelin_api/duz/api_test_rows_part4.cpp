// The table cases of unit 4 of api_test_rows.cpp, compiled beside the others.
#define MORVELIN_DUZ_ROWS_UNIT 4
#include "infra/morvelin_api/duz/api_test_rows.cpp"
