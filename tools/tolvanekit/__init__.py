"""Tolvane's Python tools: the .85s container, the TASM translator and the
reassembly behind tools/roundtrip.py, tools/rebuild85s.py, tools/build85s.py
and tools/measure.py.

    container     the .85s file: layout, reading a program part, writing a file
    relocations   Usgard's relocation table: encoding, decoding, finding moved words
    shells        the shells' call and jump vectors and the ROM call entry
    names         the rules for a variable's name
    header        a shell header read for its symbols and call macros
    tasm          TASM source as people write it, translated line by line into items
    z80asm        the items assembled by Debian's z80asm (and binutils for a few forms)
    roundtrip     a listing reassembled and compared with its image
    build         a z80asm source built into a .85s file
    rebuild       a listing rebuilt into a .85s file, like an original
    measure       the examples' listings measured against their sources
    datafiles     where the shipped header lies, in the source tree or installed
"""
