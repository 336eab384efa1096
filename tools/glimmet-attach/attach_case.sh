#!/usr/bin/env bash
# One case of glimmet-attach, run by CTest:
#   attach_case.sh CASE ATTACH TARGET WORK
# TARGET is the small Qt program of testdata/; WORK a scratch folder.
# Exit 0 when the case holds, 77 when it cannot run here (skipped), else 1.
set -uo pipefail
case_name=$1 attach=$2 target=$3 work=$4
mkdir -p "$work"
out=$work/$case_name.out err=$work/$case_name.err dump=$work/$case_name.dump
rm -f "$out" "$err" "$dump"

fail() { echo "FAIL ($case_name): $*" >&2; echo "--- stdout"; cat "$out" 2>/dev/null; echo "--- stderr"; cat "$err" 2>/dev/null; exit 1; }
expect_status() { [[ $status == "$1" ]] || fail "exit status $status, expected $1"; }
# Whether FILE holds TEXT, line breaks included.
holds() { P=$2 perl -0777 -ne 'exit(index($_, $ENV{P}) < 0 ? 1 : 0)' "$1"; }
expect_in() { holds "$1" "$2" || fail "$(basename "$1") lacks: $2"; }
expect_not_in() { ! holds "$1" "$2" || fail "$(basename "$1") holds: $2"; }
run() { "$attach" "$@" >"$out" 2>"$err"; status=$?; }
# Runs PROGRAM... under the inspector, dumps its tree after SECONDS and quits;
# the run must end well and write a dump.
dump_after() { run --dump "$dump" --after "$1" --quit -- "${@:2}"; expect_status 0; [[ -s $dump ]] || fail "no dump written"; }

case $case_name in
  usage)
    run; expect_status 2; expect_in "$err" "no PROGRAM given"
    run --bogus -- /bin/true; expect_status 2; expect_in "$err" "unknown option '--bogus'"
    run --quit -- /bin/true; expect_status 2; expect_in "$err" "--quit needs --dump"
    run --dump "$dump" --after soon -- /bin/true; expect_status 2
    run --help; expect_status 0; expect_in "$out" "usage: glimmet-attach"
    run --version; expect_status 0; expect_in "$out" "glimmet-attach "
    ;;
  missing)
    run -- "$work/no-such-program"; expect_status 2; expect_in "$err" "no such program"
    run -- no-such-program-anywhere; expect_status 2; expect_in "$err" "no such program"
    ;;
  not_executable)
    printf '#!/bin/sh\nexit 0\n' >"$work/plain"; chmod 644 "$work/plain"
    run -- "$work/plain"; expect_status 2; expect_in "$err" "not an executable file"
    run -- "$work"; expect_status 2; expect_in "$err" "not an executable file"
    ;;
  not_qt)
    # Started unchanged: its arguments, its exit status, no probe in its environment.
    run -- /bin/sh -c 'echo "ran $1 [${LD_PRELOAD:-}] [${GLIMMET_ATTACH:-}]"; exit 3' sh one
    expect_status 3; expect_in "$out" "ran one [] []"; expect_in "$err" "is not a Qt 6 program"
    ;;
  target)
    # The whole tree once, then the program ends as asked; the probe's own
    # window is not in it, and the program's environment holds no probe.
    dump_after 0.2 "$target"
    expect_in "$dump" $'qApp\n  objectName: '
    expect_in "$dump" $'\n  TopLevelWindows (Object: QObjectList)\n    QObjectList(Collection)\n      Count: 1\n      Item(1):  (Object: QLabel)\n'
    expect_in "$dump" $'\ntargetLabel\n  objectName: targetLabel\n'
    expect_in "$dump" $'\n  windowTitle: Attach Target\n'
    expect_in "$dump" $'\n  text: attach target\n'
    expect_in "$dump" $'\n  focusPolicy: NoFocus\n'
    expect_in "$dump" $'\n  alignment: AlignLeading|AlignVCenter\n'
    expect_in "$dump" $'\n  geometry (Object: QRect)\n    X: '
    expect_not_in "$dump" "glimmetAttachInspector"
    expect_in "$out" $'GLIMMET_ATTACH=\n'
    expect_not_in "$out" "GlimmetAttachProbe"
    ;;
  exit_while_open)
    # The program ends by itself while the inspector is open.
    run -- "$target" 500
    expect_status 0
    expect_not_in "$err" "ERROR"
    ;;
  designer)
    designer=/usr/lib/qt6/bin/designer
    if [[ ! -x $designer ]]; then
      echo "skipped: Qt Designer ($designer, Debian package designer-qt6) is not installed"
      exit 77
    fi
    # Designer keeps settings: a scratch home keeps the user's out of it.
    export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
    mkdir -p "$HOME"
    dump_after 2 "$designer"
    # The main window, by its class among the application's windows and as
    # a root of its own (its object name), with its title and enumerations
    # shown by name.
    expect_in "$dump" $'\n  TopLevelWindows (Object: QObjectList)\n    QObjectList(Collection)\n'
    expect_in "$dump" $'\n      Item(1):  (Object: DockedMainWindow)\n'
    expect_in "$dump" $'\nMDIWindow\n  objectName: MDIWindow\n'
    expect_in "$dump" $'\n  windowTitle: Qt Designer\n'
    expect_in "$dump" $'\n  windowModality: NonModal\n'
    expect_in "$dump" $'\n  toolButtonStyle: ToolButtonIconOnly\n'
    expect_in "$dump" "(Object: qdesigner_internal::"
    expect_not_in "$dump" "glimmetAttachInspector"
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "ok ($case_name)"
