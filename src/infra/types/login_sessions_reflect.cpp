// The type descriptions of the records of login_sessions.h, compiled once for every unit.
#include "infra/types/login_sessions.h"

MORVELIN_TYPES_LOGIN_SESSIONS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
