-- Twin of BM_struct_field: s.v = s.v + 1 on a table.
local t = os.clock()
local s = {v = 0}
local i = 0
while i < 5000000 do
    s.v = s.v + 1
    i = i + 1
end
local e = os.clock() - t
assert(s.v == 5000000)
print(e * 1000)
