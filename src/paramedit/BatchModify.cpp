#include "paramedit/BatchModify.h"
