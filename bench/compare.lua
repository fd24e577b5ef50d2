-- The interpreter workloads of qvl_bench in Lua 5.4, for the comparison of bench/compare.sh:
--     lua5.4 bench/compare.lua <workload> <size>
-- workload: while (size iterations), fib (fib(size), naive recursion), calls (size calls of add(a, b) in a
-- loop), appends (size appends of one character). Each script is built as text with the size written into it,
-- as qvl_bench writes it into its script, and runs with global variables (as a script file's top level does).
-- The value is printed, so that a wrong run shows.
local workload, size = arg[1], tonumber(arg[2])
local scripts = {
  ["while"] = "i = 0; while i < %d do i = i + 1 end; return i",
  fib = "function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end; return fib(%d)",
  calls = "function add(a, b) return a + b end; s = 0; i = 0; " ..
          "while i < %d do s = add(s, i); i = i + 1 end; return s",
  appends = "s = ''; i = 0; while i < %d do s = s .. 'x'; i = i + 1 end; return #s",
}
if not scripts[workload] or not size then
  io.stderr:write("usage: lua5.4 compare.lua while|fib|calls|appends <size>\n")
  os.exit(2)
end
print(load(string.format(scripts[workload], size))())
