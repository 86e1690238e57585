# Sourced by the command-line tests: runs them in a scratch folder removed at exit and gives
# expect STATUS TEXT COMMAND...: the command ends with STATUS and prints TEXT (stdout or
# stderr); a miss is printed and sets failed=1.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0

expect() {
    want=$1 text=$2
    shift 2
    "$@" >out.txt 2>&1
    got=$?
    if [ "$got" -ne "$want" ] || ! grep -qF -- "$text" out.txt; then
        echo "FAILED: $* gave status $got, wanted $want and \"$text\"; it printed:"
        cat out.txt
        failed=1
    fi
}
