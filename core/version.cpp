// The build's own stamps.
#include "kovradef.h"

const char* const KOVRA_BUILD_TIME = __TIME__;
const char* const KOVRA_BUILD_DATE = __DATE__;
