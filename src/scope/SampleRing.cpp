#include "scope/SampleRing.h"
