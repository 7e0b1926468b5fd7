#include "paramedit/KeyboardBrowse.h"
