-- Twin of BM_method_call in Lua's numeric for: s:f(acc) on a table holding the function.
local s = {f = function(self, a) return a + 1 end}
local t = os.clock()
local acc = 0
for _ = 0, 2000000 - 1 do
    acc = s:f(acc)
end
local e = os.clock() - t
assert(acc == 2000000)
print(e * 1000)
