"""Reference model of synchronous periodic tasks on one processor.

Written from the textbook job rules alone, without the library's code, so
that the differential test compares two independent readings of the same
rules:

- job k of a task is released at k*T and must end by k*T + D (D below, at
  or beyond T);
- a task's jobs run in order; releases that come while a job runs are kept,
  and the next job starts at max(end of the previous job, its release) when
  the policy picks it;
- a job ending exactly at its deadline is on time; a job is late when it ends
  after its deadline or is unfinished at it;
- fixed priorities (smaller number = higher) or EDF; preemptive, or
  job-level non-preemptive (a started job runs to its end);
- no scheduling overhead.

All times are integers (microseconds in the tests).
"""

from dataclasses import dataclass, field
from typing import List, Optional

FP = "FP"
EDF = "EDF"
PREEMPTIVE = "preemptive"
NON_PREEMPTIVE_JOB = "nonpreemptive_job"


@dataclass
class Task:
    name: str
    C: int
    T: int
    D: int
    priority: int = 0


@dataclass
class Job:
    task: str
    k: int
    release: int
    deadline: int
    start: Optional[int] = None
    end: Optional[int] = None
    missed: bool = False


@dataclass
class _TaskState:
    task: Task
    k: int = 0            # index of the task's current job (jobs before it have ended)
    remaining: int = 0    # work left in job k
    jobs: List[Job] = field(default_factory=list)

    def release(self):
        return self.task.T * self.k

    def deadline(self):
        return self.task.T * self.k + self.task.D


def edf_rank(state):
    """EDF order of a pending job: earliest absolute deadline first; equal
    deadlines go to the task whose name comes first, whoever is running."""
    return (state.deadline(), state.task.name)


def fp_rank(state):
    """Fixed-priority order: the smaller priority number first (names only
    break ties, which the tests avoid)."""
    return (state.task.priority, state.task.name)


def rate_monotonic(tasks):
    """Priorities 1, 2, ... by period, ties by name."""
    return _by_key(tasks, lambda t: (t.T, t.name))


def deadline_monotonic(tasks):
    """Priorities 1, 2, ... by relative deadline, ties by name."""
    return _by_key(tasks, lambda t: (t.D, t.name))


def _by_key(tasks, key):
    order = sorted(tasks, key=key)
    return [Task(t.name, t.C, t.T, t.D, order.index(t) + 1) for t in tasks]


def simulate(tasks, policy, triggering, horizon):
    """Runs the task set from 0 to `horizon` and returns every job released
    before the horizon, in (task order, k) order. A job's `end` is None when
    it has not ended by the horizon (an end exactly at the horizon counts);
    `missed` is True when it ended after its deadline or its deadline fell
    before the horizon with the job unfinished."""
    if policy not in (FP, EDF):
        raise ValueError("policy must be FP or EDF")
    if triggering not in (PREEMPTIVE, NON_PREEMPTIVE_JOB):
        raise ValueError("triggering must be preemptive or nonpreemptive_job")
    for t in tasks:
        if min(t.C, t.T, t.D) <= 0:
            raise ValueError(f"task {t.name}: C, T and D must be positive")
    rank = edf_rank if policy == EDF else fp_rank
    states = [_TaskState(t, remaining=t.C) for t in tasks]
    for s in states:
        s.jobs.append(Job(s.task.name, 0, 0, s.task.D))

    def current(s):
        return s.jobs[s.k]

    now = 0
    running = None  # the state whose job holds the processor
    while now < horizon:
        pending = [s for s in states if s.release() <= now]
        if triggering == NON_PREEMPTIVE_JOB and running is not None:
            chosen = running
        else:
            chosen = min(pending, key=rank) if pending else None
        running = chosen

        # The next instant anything can change: a release (of any job, as
        # a later release may outrank the running job), the chosen job's
        # end, or the horizon.
        step_end = min(horizon, min((now // s.task.T + 1) * s.task.T for s in states))
        if chosen is not None:
            job = current(chosen)
            if job.start is None:
                job.start = now
            step_end = min(step_end, now + chosen.remaining)
            chosen.remaining -= step_end - now
        now = step_end

        # Record jobs released by `now` so that the list covers every
        # release before the horizon.
        for s in states:
            while now < horizon and s.jobs[-1].release + s.task.T <= now:
                r = s.jobs[-1].release + s.task.T
                s.jobs.append(Job(s.task.name, len(s.jobs), r, r + s.task.D))

        if chosen is not None and chosen.remaining == 0:
            job = current(chosen)
            job.end = now
            job.missed = now > job.deadline
            chosen.k += 1
            chosen.remaining = chosen.task.C
            if chosen.k == len(chosen.jobs):
                r = chosen.release()
                chosen.jobs.append(Job(chosen.task.name, chosen.k, r, r + chosen.task.D))
            running = None

    result = []
    for s in states:
        for job in s.jobs:
            if job.release >= horizon:
                continue
            if job.end is None and job.deadline < horizon:
                job.missed = True
            result.append(job)
    return result


def misses_by_task(tasks, jobs):
    """Whether each task has a late job, by task name."""
    flags = {t.name: False for t in tasks}
    for j in jobs:
        flags[j.task] = flags[j.task] or j.missed
    return flags
