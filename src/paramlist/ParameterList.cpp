#include "paramlist/ParameterList.h"
