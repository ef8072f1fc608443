// The Z80 core is a template over its bus (z80.h), all in the header so that
// the bus's member functions inline; this file makes the machine library a
// library of its own and checks that the header stands alone.
#include "machine/z80.h"
