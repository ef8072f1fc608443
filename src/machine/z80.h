// The Z80 CPU core of tolvane-run, a template over its bus: include this
// header.  z80_core.h holds the class, the bus interface and the rules of
// the value tracking; z80_state.h the register record and the flag bits;
// z80_alu.h the flags of each operation; z80_main.h and z80_prefixed.h the
// instructions.
#pragma once

#include "machine/z80_alu.h"
#include "machine/z80_core.h"
#include "machine/z80_main.h"
#include "machine/z80_prefixed.h"
#include "machine/z80_state.h"
