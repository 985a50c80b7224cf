-- Twin of BM_globals: the loop on global variables.
local t = os.clock()
gi = 0
gtotal = 0
while gi < 5000000 do
    gtotal = gtotal + gi
    gi = gi + 1
end
local s = os.clock() - t
assert(gtotal == 5000000.0 * 4999999.0 / 2)
print(s * 1000)
