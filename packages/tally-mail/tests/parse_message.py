"""Prints, as one JSON line, what Python's email package reads from the message file given."""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mail_summary import summarize  # noqa: E402

with open(sys.argv[1], "rb") as f:
    print(json.dumps(summarize(f.read())))
