"""The due times of automatic-session schedules over one week, computed
with Python's datetime, for the scheduler test.

Each argument is a schedule "days,hour,minute,code": days a mask of the
weekdays (bit 0 Sunday ... bit 6 Saturday), the start time, and the
interval code (1 to 6: every 30, 60, 120, 240, 480 or 1440 minutes from
the start until midnight). Prints one line per schedule: the due minutes
of the week starting on Sunday 2026-12-13 00:00, as "D-HHMM" with D the
weekday (0 Sunday), joined by spaces."""

import datetime
import sys

INTERVALS = {1: 30, 2: 60, 3: 120, 4: 240, 5: 480, 6: 1440}


def due_times(days, hour, minute, code):
    start = datetime.datetime(2026, 12, 13)
    assert start.weekday() == 6  # a Sunday
    out = []
    t = start
    while t < start + datetime.timedelta(days=7):
        weekday = (t.weekday() + 1) % 7
        first = t.replace(hour=hour, minute=minute)
        if days & (1 << weekday) and t >= first:
            if (t - first) // datetime.timedelta(minutes=1) % INTERVALS[code] == 0:
                out.append("%d-%02d%02d" % (weekday, t.hour, t.minute))
        t += datetime.timedelta(minutes=1)
    return out


for arg in sys.argv[1:]:
    print(" ".join(due_times(*(int(v) for v in arg.split(",")))))
