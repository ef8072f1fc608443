# tolvane control file of examples/demo.85s
# Read it back with --ctl=FILE; rename labels, add comments, notes and shapes.

code    009A
code    00A2
code    00AA

name    000D MAIN
name    0027 MAIN_loop_0
name    0057 MAIN_0
name    005A MAIN_1
name    0069 newline
name    0071 PROC_2
name    0079 countdown
name    007B P3_loop_0
name    0085 P3_loop_1
name    008D dispatch
name    009A P4_0
name    00A2 P4_1
name    00AA P4_2
name    00AF P4_loop_0
name    00BA DATA_0
name    00C0 DATA_1
name    00C3 DATA_2
name    00C7 DATA_3
name    00D4 DATA_4
name    00E8 DATA_5
name    00F9 DATA_6
name    0104 DATA_7

# What the first listing showed: PROC_4 picks a handler from the table at 00BA.
comment 008D Runs the handler of item A through the jump table
words   00BA 3
