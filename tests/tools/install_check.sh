#!/usr/bin/env bash
# install_check.sh BUILD_DIR VERSION: installs the build into a temporary DESTDIR under another
# prefix and runs the installed velt-cli from there: its version, a start-up, and a report that
# must be laid out from the installed definitions, not from the source tree's.
set -euo pipefail
build=$1
version=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "install_check: $*" >&2; exit 1; }

DESTDIR="$tmp/root" "${CMAKE:-cmake}" --install "$build" --prefix /opt/velt-st >"$tmp/install.log"
p=$(realpath "$tmp/root/opt/velt-st")
for f in bin/velt bin/velt-cli share/velt-st/reports/rep_sne.mustache \
         share/velt-st/reports/_heading.mustache share/velt-st/templates/velt.txt \
         share/velt-st/templates/velt-sostav.txt share/velt-st/kat_tran.txt \
         share/velt-st/help/velt-help.html share/applications/velt-st.desktop \
         share/icons/hicolor/scalable/apps/velt-st.svg share/doc/velt-st/README.md \
         share/doc/velt-st/copyright share/doc/velt-st/velt-help.html \
         share/doc/velt-st/changelog.Debian.gz share/man/man1/velt.1.gz share/man/man1/velt-cli.1.gz; do
  [ -e "$p/$f" ] || fail "not installed: $f"
done
if [ -e "$build/lib/velt-st/velt_report_pdf.so" ]; then
  [ -f "$p/lib/velt-st/velt_report_pdf.so" ] || fail "not installed: lib/velt-st/velt_report_pdf.so"
fi
[ -L "$p/share/doc/velt-st/velt-help.html" ] || fail "the guide in doc/ is not a link"

out=$("$p/bin/velt-cli" --version)
[ "$(head -n1 <<<"$out")" = "velt-cli $version" ] || fail "--version printed: $out"
grep -qxF "data: $p/share/velt-st" <<<"$out" || fail "data not read from the prefix: $out"
grep -qxF "reports: $p/share/velt-st/reports" <<<"$out" || fail "reports not read from the prefix: $out"
[ "$("$p/bin/velt" --version)" = "velt $version" ] || fail "velt --version"

exe=$(sed -n 's/^Exec=//p' "$p/share/applications/velt-st.desktop")
[ -x "$p/bin/${exe%% *}" ] || fail "the desktop entry runs '$exe', not a program of bin/"

# A mark only the installed definition carries shows where the report was read from.
sed -i 's|</body>|<p>INSTALLED-DEFINITION</p></body>|' "$p/share/velt-st/reports/rep_sne.mustache"
w="$tmp/work"
mkdir "$w"
cli=("$p/bin/velt-cli" --workdir "$w")
"${cli[@]}" startup 2>"$tmp/err" || fail "startup: $(cat "$tmp/err")"
[ -f "$w/Velt.xls" ] || fail "startup made no Velt.xls from the installed templates"
"${cli[@]}" sne-set --enterprise 2 n35=10 n220=1 2>"$tmp/err" || fail "sne-set: $(cat "$tmp/err")"
"${cli[@]}" --yes calc 4 --enterprise 2 --report "$tmp/rep_sne.pdf" 2>"$tmp/err" ||
  fail "calc 4: $(cat "$tmp/err")"
pdftotext "$tmp/rep_sne.pdf" - | grep -q INSTALLED-DEFINITION || fail "the report was not laid out from the prefix"
echo "install_check: ok"
