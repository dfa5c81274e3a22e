#!/usr/bin/env python3
"""Per-thread CPU and wake-ups (voluntary context switches) of one process over a window:
    bench/voice/thread_cpu.py SECONDS PID
GStreamer names its threads after the element driving them (e.g. "pulsesrc0:src").
CPU is process CPU time from /proc; say the load average beside any figure."""
import os, sys, time
secs = float(sys.argv[1]); pid = sys.argv[2]
hz = os.sysconf("SC_CLK_TCK")
def snap():
    out = {}
    for t in os.listdir(f"/proc/{pid}/task"):
        try:
            s = open(f"/proc/{pid}/task/{t}/stat").read()
            name = s[s.index("(")+1:s.rindex(")")]
            f = s[s.rindex(")")+2:].split()
            st = open(f"/proc/{pid}/task/{t}/status").read()
            v = int(st.split("voluntary_ctxt_switches:")[1].split()[0])
            out[t] = (name, int(f[11]) + int(f[12]), v)
        except (OSError, IndexError):
            pass
    return out
a = snap(); time.sleep(secs); b = snap()
rows = []
for t, (name, ticks, v) in b.items():
    pa = a.get(t, (name, 0, 0))
    rows.append((ticks - pa[1], (v - pa[2]) / secs, name, t))
rows.sort(key=lambda r: (-r[0], -r[1]))
total = sum(r[0] for r in rows); wk = sum(r[1] for r in rows)
print(f"pid {pid}: {total*100/hz/secs:.2f} % of a core, {wk:.0f} wake-ups/s over {secs:.0f} s, load {os.getloadavg()[0]:.1f}")
for d, w, name, t in rows:
    if d or w > 1: print(f"   {d*100/hz/secs:6.2f} %  {w:6.0f}/s  {name}")
