-- Twin of BM_struct_methods: p:move(0.5) and acc = acc + p:dist2() on a table holding its
-- methods.
local p = {py = 1}
function p.move(self, d) self.px = self.px + d end
function p.dist2(self) return self.px * self.px + self.py * self.py end
local t = os.clock()
p.px = 0.0
local acc = 0
local i = 0
while i < 1000000 do
    p:move(0.5)
    acc = acc + p:dist2()
    i = i + 1
end
local s = os.clock() - t
local want, x = 0, 0.0
for k = 1, 1000000 do
    x = x + 0.5
    want = want + (x * x + 1.0)
end
assert(acc == want)
print(s * 1000)
