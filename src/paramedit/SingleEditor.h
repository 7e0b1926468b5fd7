// The single parameter editor: look-up by code, stepping, its reads and writes.
#pragma once
