# Twin of bench_json: the same 58,000-record document through json.loads and json.dumps;
# prints the best milliseconds of loads + dumps over the given rounds.
import json
import sys
import time

records = []
for i in range(58000):
    records.append('{"id": %d, "name": "record_%d", "x": %.2f, "y": %.1f, "active": %s, '
                   '"tags": ["alpha", "beta", "gamma"], "pos": {"a": %d, "b": "text%d"}}'
                   % (i, i, i * 0.25, -i * 1.5, "true" if i % 2 == 0 else "false", i, i))
text = '{"records": [' + ", ".join(records) + "]}"
best = None
for _ in range(int(sys.argv[1]) if len(sys.argv) > 1 else 1):
    start = time.process_time()
    out = json.dumps(json.loads(text))
    spent = time.process_time() - start
    assert len(out) > len(text) * 9 // 10
    best = spent if best is None else min(best, spent)
print(best * 1000)
