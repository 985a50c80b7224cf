-- Twin of BM_fib_arg and BM_fib_argscope: fib(30) through a recursive function.
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
local t = os.clock()
local r = fib(30)
local s = os.clock() - t
assert(r == 832040)
print(s * 1000)
