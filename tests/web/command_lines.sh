#!/bin/sh
# web.sh and the page's server answer -h with their usage (status 0) and refuse a bad value
# with status 2, naming it, before anything is built or served. Argument: the source folder.
cd "$1" || exit 1
failed=0
# expect STATUS TEXT COMMAND...: the command ends with STATUS and its output holds TEXT.
expect() {
    want=$1 text=$2
    shift 2
    out=$("$@" 2>&1)
    got=$?
    if [ "$got" -ne "$want" ] || ! printf '%s\n' "$out" | grep -q -- "$text"; then
        echo "FAILED: $* ended with $got (not $want) or said no \"$text\":"
        printf '%s\n' "$out" | head -n 5
        failed=1
    fi
}
expect 0 '^usage: ./web.sh' ./web.sh -h
expect 2 '-p needs a port number' ./web.sh -p 70000
expect 2 '-p needs a port number' ./web.sh -p
expect 2 'unknown argument -x' ./web.sh -x
expect 0 '^usage: serve.py' python3 demo/web/serve.py -h
expect 2 "argument port: invalid int value: 'nope'" python3 demo/web/serve.py build nope
exit $failed
