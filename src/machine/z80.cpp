// The Z80 core is a template over its bus (z80.h); this file gives the
// machine library its flag tables.
#include "machine/z80.h"
