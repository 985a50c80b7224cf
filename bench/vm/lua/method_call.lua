-- Twin of BM_method_call: s:f(acc) on a table holding the function.
local s = {f = function(self, a) return a + 1 end}
local t = os.clock()
local acc = 0
local i = 0
while i < 2000000 do
    acc = s:f(acc)
    i = i + 1
end
local e = os.clock() - t
assert(acc == 2000000)
print(e * 1000)
