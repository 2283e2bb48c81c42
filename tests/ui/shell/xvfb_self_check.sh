#!/usr/bin/env bash
# Runs quenmark under Xvfb with --self-check and checks what it reports about its window.
# usage: xvfb_self_check.sh <quenmark> <phone|desktop> <png>
set -uo pipefail
program=$1 mode=$2 png=$3
export QTWEBENGINE_DISABLE_SANDBOX=1
unset QT_QPA_PLATFORM
# Settings and data of its own: the user's are not touched, and the checks of both modes may run
# at once (one program per settings folder).
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache QM_APP_FOLDER=$home/app

args=(--self-check "$png")
if [ "$mode" = desktop ]; then
  args+=(--desktop)
  expect=("title=ORVANE" "size=1560x960" "minimum=1100x720")
else
  expect=("title=Quen Mark" "size=480x920" "minimum=380x700")
fi
expect+=("frameless=yes" "visible=yes" "colour=#ff010409" "platform=xcb" "screenshot=$png")

rm -f "$png"
# QM_XVFB_PRELOAD: libraries the program (not Xvfb) preloads; the sanitizer runs set it.
output=$(timeout 240 xvfb-run -a -s "-screen 0 1920x1080x24" ${QM_XVFB_PRELOAD:+env "LD_PRELOAD=$QM_XVFB_PRELOAD"} \
  "$program" "${args[@]}" 2>&1)
status=$?
echo "$output"
if [ $status -ne 0 ]; then
  echo "FAIL: quenmark exited with $status"
  exit 1
fi
for line in "${expect[@]}"; do
  count=$(grep -cxF "self-check: $line" <<<"$output")
  if [ "$count" -ne 1 ]; then
    echo "FAIL: 'self-check: $line' printed $count times, not once"
    exit 1
  fi
done
# Centred: the window's centre is the screen's centre (within a pixel).
read -r cx cy sx sy < <(sed -n 's/^self-check: centre=\([0-9-]*\),\([0-9-]*\) screen-centre=\([0-9-]*\),\([0-9-]*\)$/\1 \2 \3 \4/p' <<<"$output")
if [ -z "${cx:-}" ] || [ $(( cx > sx ? cx - sx : sx - cx )) -gt 1 ] || [ $(( cy > sy ? cy - sy : sy - cy )) -gt 1 ]; then
  echo "FAIL: window not centred"
  exit 1
fi
# Something was drawn: the home view's corner is opaque and not plain black (the exact colour is the
# home view's own business and changes with it).
pixel=$(sed -n 's/^self-check: page-pixel=\(.*\)$/\1/p' <<<"$output")
case "$pixel" in
  \#ff000000|none|"") echo "FAIL: nothing drawn in the home view (page-pixel=$pixel)"; exit 1 ;;
  \#ff*) ;;
  *) echo "FAIL: the home view is not opaque (page-pixel=$pixel)"; exit 1 ;;
esac
[ -s "$png" ] || { echo "FAIL: no screenshot at $png"; exit 1; }
echo "PASS"
