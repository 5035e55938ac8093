// The generic callers of unit 1 of api_test_callers.cpp, compiled beside it.
#define MORVELIN_VODUV_CALLERS_UNIT 1
#include "infra/morvelin_api/voduv/api_test_callers.cpp"
