# Stand-in for the drone's remote-control script: prints its arguments and
# waits to be ended. With TAVO_RC_PY_RECORD set, it also writes its process
# id and arguments into the file that variable names, one per line.
import os
import sys
import time

args = " ".join(sys.argv[1:])
print("rc.py: " + args, flush=True)
record = os.environ.get("TAVO_RC_PY_RECORD")
if record:
    with open(record, "w") as f:
        f.write("pid %d\nargs %s\n" % (os.getpid(), args))
while True:
    time.sleep(1)
