// Batch modification: a file's parameter values, what the drive holds, what to write.
#pragma once
