-- Twin of BM_struct_field in Lua's numeric for: s.v = s.v + 1 on a table.
local t = os.clock()
local s = {v = 0}
for _ = 0, 5000000 - 1 do
    s.v = s.v + 1
end
local e = os.clock() - t
assert(s.v == 5000000)
print(e * 1000)
