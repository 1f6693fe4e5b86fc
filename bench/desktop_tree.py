"""What the desktop benchmarks read from a running window: the laid-out tree the program writes
under KESTRIN_DESKTOP_DUMP, and a poll until something shows."""
import json
import time


def find_key(dump, key):
    """The first element, depth first, of the tree in `dump` whose key is `key`; None when the
    tree is not written yet, is being written, or has no such element."""
    try:
        tree = json.load(open(f"{dump}/tree.json"))
    except (OSError, ValueError):
        return None

    def find(n):
        if n.get("key") == key:
            return n
        for c in n.get("children", []):
            got = find(c)
            if got:
                return got

    for n in tree:
        got = find(n)
        if got:
            return got


def review_count(dump):
    """The sidebar's Review count, once the decks are on screen."""
    inbox = find_key(dump, "inbox")
    for c in (inbox or {}).get("children", []):
        if c.get("key") == "count":
            return c.get("text")


def wait(check, limit=120, poll=0.05):
    """`check()` once it answers, polled every `poll` seconds for `limit` seconds."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        got = check()
        if got:
            return got
        time.sleep(poll)
    raise SystemExit("timed out")
