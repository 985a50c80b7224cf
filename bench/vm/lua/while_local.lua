-- Twin of BM_while_local: a top-tested while loop on locals.
local t = os.clock()
local x = 0.5
local i = 0
while i < 10000000 do
    x = x + i
    i = i + 1
end
local s = os.clock() - t
assert(x == 0.5 + 10000000.0 * 9999999.0 / 2)
print(s * 1000)
