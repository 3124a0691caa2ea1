#!/usr/bin/env bash
# Checks on brimfall-trace runs, one mode per kind of check:
#
#   trace_check.sh golden GOLDEN_FILE TOOL ARGS...
#       The tool's standard output must equal GOLDEN_FILE byte for byte, and it must exit 0.
#       With BRIMFALL_UPDATE_GOLDEN=1 the file is rewritten instead (review the diff!).
#   trace_check.sh digest DIGESTS_FILE NAME TOOL ARGS...
#       The SHA-256 of the tool's standard output must be the one DIGESTS_FILE gives for NAME
#       (a line "DIGEST  NAME", as sha256sum writes), and the tool must exit 0: for long runs
#       whose text is too large to keep. With BRIMFALL_UPDATE_GOLDEN=1 the line is rewritten.
#   trace_check.sh reference PYTHON REFERENCE_SCRIPT TOOL ARGS...
#       The tool and the reference model must print the same bytes and exit with the same status.
#   trace_check.sh status STATUS STDERR_TEXT TOOL ARGS...
#       The tool must exit with STATUS and print STDERR_TEXT (a fixed string, may be empty) on
#       standard error. With STATUS 2 the usage must follow it and nothing may reach standard
#       output; with STATUS 0 (only --help exits 0 here) the usage is on standard output.
set -u

fail() {
    echo "trace_check: $*" >&2
    exit 1
}

work=$(mktemp -d) || fail "no temporary folder"
trap 'rm -rf "$work"' EXIT

mode=${1:-}
shift || true
case "$mode" in
golden)
    golden=$1 tool=$2
    shift 2
    "$tool" "$@" >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq 0 ] || { cat "$work/err" >&2; fail "exit status $status"; }
    if [ "${BRIMFALL_UPDATE_GOLDEN:-0}" = 1 ]; then
        cp "$work/out" "$golden" || fail "cannot write $golden"
        echo "trace_check: rewrote $golden"
        exit 0
    fi
    [ -f "$golden" ] || fail "missing golden file $golden"
    diff -u "$golden" "$work/out" >&2 || fail "output differs from $golden"
    ;;
digest)
    digests=$1 name=$2 tool=$3
    shift 3
    "$tool" "$@" >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq 0 ] || { cat "$work/err" >&2; fail "exit status $status"; }
    digest=$(sha256sum <"$work/out" | cut -d' ' -f1)
    if [ "${BRIMFALL_UPDATE_GOLDEN:-0}" = 1 ]; then
        { grep -v "  $name\$" "$digests" 2>/dev/null; echo "$digest  $name"; } | sort -k2 >"$work/new"
        cp "$work/new" "$digests" || fail "cannot write $digests"
        echo "trace_check: rewrote the digest of $name in $digests"
        exit 0
    fi
    expected=$(sed -n "s/^\([0-9a-f]*\)  $name\$/\1/p" "$digests")
    [ -n "$expected" ] || fail "no digest for $name in $digests (BRIMFALL_UPDATE_GOLDEN=1 writes it)"
    [ "$digest" = "$expected" ] || fail "the output's digest $digest is not $name's $expected"
    ;;
reference)
    python=$1 reference=$2 tool=$3
    shift 3
    "$tool" "$@" >"$work/tool.out" 2>"$work/tool.err"
    tool_status=$?
    "$python" "$reference" "$@" >"$work/ref.out" 2>"$work/ref.err"
    ref_status=$?
    if [ "$tool_status" -ne "$ref_status" ]; then
        cat "$work/tool.err" "$work/ref.err" >&2
        fail "exit status $tool_status, the reference says $ref_status"
    fi
    [ -s "$work/tool.out" ] || [ "$tool_status" -ne 0 ] || fail "the tool printed nothing"
    diff -u "$work/ref.out" "$work/tool.out" >&2 || fail "the tool differs from the reference"
    ;;
status)
    expected=$1 text=$2 tool=$3
    shift 3
    "$tool" "$@" >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq "$expected" ] || { cat "$work/err" >&2; fail "exit status $status, not $expected"; }
    if [ -n "$text" ]; then
        grep -qF -- "$text" "$work/err" || { cat "$work/err" >&2; fail "'$text' not on standard error"; }
    fi
    if [ "$expected" -eq 0 ]; then
        grep -q '^usage: brimfall-trace' "$work/out" || fail "no usage on standard output"
    fi
    if [ "$expected" -eq 2 ]; then
        grep -q '^usage: brimfall-trace' "$work/err" || fail "no usage after the error"
        [ ! -s "$work/out" ] || fail "standard output is not empty"
    fi
    ;;
*)
    fail "unknown mode '$mode'"
    ;;
esac
