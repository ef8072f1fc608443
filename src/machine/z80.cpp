// The Z80 core is a template over its bus (z80.h and the headers it brings
// together), all in headers so that the bus's member functions inline; this
// file makes the machine library a library of its own and checks that each
// header stands alone.
#include "machine/z80_state.h"
#include "machine/z80_core.h"
#include "machine/z80_alu.h"
#include "machine/z80_main.h"
#include "machine/z80_prefixed.h"
#include "machine/z80.h"
