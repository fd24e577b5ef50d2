# The interpreter workloads of qvl_bench in Tcl 8.6, for the comparison of bench/compare.sh:
#     tclsh8.6 bench/compare.tcl <workload> <size> [top|proc]
# workload: while (size iterations), fib (fib(size), naive recursion in a proc), calls (size calls of the proc
# add in a loop), appends (size appends of one character). Each script is built as text with the size written
# into it, as qvl_bench writes it into its script, and runs at the top level (global variables, the default)
# or as the body of a proc (local variables). The value is printed, so that a wrong run shows.
set scripts {
    while   {set i 0; while {$i < %d} {incr i}; set i}
    fib     {fib %d}
    calls   {set s 0; set i 0; while {$i < %d} {set s [add $s $i]; incr i}; set s}
    appends {set s {}; set i 0; while {$i < %d} {append s x; incr i}; string length $s}
}
proc fib {n} {
    if {$n < 2} { return $n }
    return [expr {[fib [expr {$n - 1}]] + [fib [expr {$n - 2}]]}]
}
proc add {a b} { expr {$a + $b} }

lassign $argv workload size where
if {![dict exists $scripts $workload] || ![string is integer -strict $size] || $where ni {{} top proc}} {
    puts stderr "usage: tclsh8.6 compare.tcl while|fib|calls|appends <size> \[top|proc\]"
    exit 2
}
set script [format [dict get $scripts $workload] $size]
if {$where eq "proc"} {
    proc workload {} $script
    puts [workload]
} else {
    puts [eval $script]
}
