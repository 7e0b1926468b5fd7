#include "paramedit/SingleEditor.h"
