-- Twin of BM_self_vars: two fields of the running object.
local function step(self)
    self.px = 0
    self.py = 0
    local i = 0
    while i < 5000000 do
        self.px = self.px + 1
        self.py = self.py + self.px * 0.5
        i = i + 1
    end
    return self.py
end
local t = os.clock()
local r = step({})
local s = os.clock() - t
assert(r == 0.25 * 5000000.0 * 5000001.0)
print(s * 1000)
