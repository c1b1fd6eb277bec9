#!/usr/bin/env bash
# The Windows edition, cross-built on Debian: installs the cross tools (mingw-w64, wine, nsis),
# builds Qt for Windows once into a cache folder outside the repository, builds velt.exe and
# velt-cli.exe into build-windows/, runs the Windows tests under Wine and makes the installer
# build-windows/velt-st-<version>-setup.exe.
#
#   scripts/windows.sh            every step
#   scripts/windows.sh qt build   only the steps named (packages qt gtest build test installer)
#
# VELT_WIN_CACHE (default ~/.cache/velt-windows) holds Qt and GoogleTest, one folder per version
# and set of options, so a second run reuses them. VELT_WIN_JOBS (default 6) bounds the jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

jobs=${VELT_WIN_JOBS:-6}
cache=${VELT_WIN_CACHE:-$HOME/.cache/velt-windows}
toolchain=$root/packaging/windows/mingw-w64.cmake
out=$root/build-windows
qt_version=6.4.2
export WINEDEBUG=${WINEDEBUG:--all}
export WINEPREFIX=${WINEPREFIX:-$cache/wineprefix}

qt_options=(
  -DCMAKE_BUILD_TYPE=Release -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_testlib=OFF -DINPUT_openssl=no
  # Debian's source leaves out the wintab header the tablet support includes.
  -DFEATURE_tabletevent=OFF
  # 6.4.2's Windows platform plugin does not compile without OpenGL.
  -DFEATURE_opengl=ON -DINPUT_opengl=desktop
  # What the programs do not use, left out to shorten the build.
  -DFEATURE_network=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_jpeg=OFF
  -DFEATURE_freetype=OFF -DFEATURE_direct2d=OFF
)

# One folder per Qt version, options, toolchain file and compiler version.
options_hash() {
  { echo "$qt_version"; printf '%s\n' "${qt_options[@]}"; cat "$toolchain"
    x86_64-w64-mingw32-g++-posix --version | head -1; } | sha256sum | cut -c1-12
}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

step_packages() {
  "$root/scripts/setup.sh"   # the host Qt tools of the same version (moc, rcc, uic) come with it
  local packages=(mingw-w64 wine64 wine nsis ninja-build cmake googletest xvfb xauth openbox
                  x11-apps imagemagick librsvg2-bin xdotool poppler-utils xz-utils)
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}" >&2
    $sudo apt-get update -qq || true
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
  local host
  host=$(dpkg-query -W -f='${Version}' qt6-base-dev)
  case "$host" in "$qt_version"*) ;; *)
    echo "The host Qt is $host; the cross Qt must be the same version ($qt_version)" >&2; exit 1;; esac
}

qt_prefix() { echo "$cache/qt-$qt_version-$(options_hash)"; }

# Qt's qtbase from Debian's own source package, fetched through a private list folder so the
# system's apt configuration stays as it is.
step_qt() {
  local prefix; prefix=$(qt_prefix)
  if [ -f "$prefix/.complete" ]; then echo "Qt for Windows: $prefix (built before)"; return; fi
  local work=$cache/qt-$qt_version-src
  mkdir -p "$work"
  if [ ! -d "$work/qtbase-everywhere-src-$qt_version" ]; then
    local S=$work/apt
    mkdir -p "$S/lists/partial" "$S/cache/archives/partial"
    sed -n '1,/^$/p' /etc/apt/sources.list.d/debian.sources | sed 's/^Types: deb$/Types: deb-src/' \
      | sed 's/^Suites: .*/Suites: bookworm/' > "$S/deb-src.sources"
    local apt=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$S"
               -o "Dir::State::Lists=$S/lists" -o "Dir::Cache=$S/cache")
    apt-get "${apt[@]}" update -qq
    # The same Debian revision as the host tools.
    (cd "$work" && apt-get "${apt[@]}" source --download-only \
       "qt6-base=$(dpkg-query -W -f='${Version}' qt6-base-dev)")
    tar -C "$work" -xf "$work"/qt6-base_"$qt_version"*.orig.tar.xz
  fi
  # Qt's printing and Windows platform refer to the DirectWrite font engine and database, which
  # its build leaves out without Direct2D: they then use the GDI fonts, as without DirectWrite.
  local src=$work/qtbase-everywhere-src-$qt_version/src
  sed -i -E 's/^#if QT_CONFIG\((directwrite3?)\)$/#if QT_CONFIG(\1) \&\& QT_CONFIG(direct2d)/' \
    "$src/printsupport/platform/windows/qprintengine_win.cpp" \
    "$src/plugins/platforms/windows/qwindowsintegration.cpp"
  # A build cut short goes on where it stopped, unless the options have changed since.
  local build=$work/build
  [ "$(cat "$build/.velt-options" 2>/dev/null)" = "$(options_hash)" ] || rm -rf "$build"
  mkdir -p "$build"
  options_hash > "$build/.velt-options"
  rm -rf "$prefix"
  cmake -S "$work/qtbase-everywhere-src-$qt_version" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$prefix" "${qt_options[@]}" > "$work/configure.log"
  cmake --build "$build" --parallel "$jobs"
  cmake --install "$build" > /dev/null
  touch "$prefix/.complete"
  rm -rf "$build"
}

gtest_prefix() {
  local v h; v=$(dpkg-query -W -f='${Version}' googletest)
  h=$({ cat "$toolchain"; x86_64-w64-mingw32-g++-posix --version | head -1; } | sha256sum | cut -c1-12)
  echo "$cache/googletest-$v-$h"
}

# GoogleTest from the sources Debian ships in /usr/src/googletest, built with the same toolchain.
step_gtest() {
  local prefix; prefix=$(gtest_prefix)
  if [ -f "$prefix/.complete" ]; then echo "GoogleTest for Windows: $prefix (built before)"; return; fi
  local work=$cache/googletest-build
  rm -rf "$work" "$prefix"
  cmake -S /usr/src/googletest -B "$work" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=OFF \
    -Dgtest_disable_pthreads=OFF > /dev/null
  cmake --build "$work" --parallel "$jobs" > /dev/null
  cmake --install "$work" > /dev/null
  touch "$prefix/.complete"
  rm -rf "$work"
}

# velt.exe, velt-cli.exe, the PDF layout module and the core tests, against the Qt above.
step_build() {
  local qt; qt=$(qt_prefix)
  mkdir -p "$cache/include"
  cp -ru /usr/include/kainjow "$cache/include/"
  # A guard kept in the build: the compiler's own <filesystem> with one change, a std::string or
  # std::string_view no longer converts to a path. Such a conversion takes the text in the ANSI
  # code page on Windows, so a UTF-8 name with Cyrillic letters would name another file; every
  # one must go through pathFromUtf8 (store/utf8_path.h), and the build fails where one does not.
  local guard=$out/fs-guard header
  header=$(echo '#include <filesystem>' | x86_64-w64-mingw32-g++-posix -std=c++20 -x c++ -E -H - 2>&1 > /dev/null \
           | sed -n 's|^\.* \(.*/bits/fs_path\.h\)$|\1|p' | head -1)
  mkdir -p "$guard/bits"
  sed 's/^\t= __is_encoded_char<_CharT>;/\t= __is_encoded_char<_CharT> \&\& !is_same_v<_CharT, char>;/' "$header" \
    > "$guard/bits/fs_path.h"
  [ "$(grep -c '!is_same_v<_CharT, char>;' "$guard/bits/fs_path.h")" -eq 2 ] \
    || { echo "The guard does not fit $header (another compiler version?)" >&2; exit 1; }
  # Qt's toolchain file names the toolchain of the checkout Qt was built from; this one's is named
  # so that a cached Qt serves every checkout.
  "$qt/bin/qt-cmake" -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain" -DCMAKE_CXX_FLAGS="-isystem $guard" \
    -DVELT_HEADER_ONLY_DIR="$cache/include" \
    -DGTest_DIR="$(gtest_prefix)/lib/cmake/GTest" \
    -DVELT_BUILD_BENCH=OFF -DVELT_BUILD_FUZZ=OFF > "$out/configure.log" 2>&1 \
    || { cat "$out/configure.log" >&2; exit 1; }
  cmake --build "$out" --parallel "$jobs"
  # What the programs need beside them to run: the compiler's runtime and Qt's libraries and
  # plugins.
  local bin=$out/bin runtime
  for dll in libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll; do
    runtime=$(x86_64-w64-mingw32-g++-posix -print-file-name="$dll")
    [ -f "$runtime" ] || runtime=$(find /usr/lib/gcc/x86_64-w64-mingw32 /usr/x86_64-w64-mingw32 -name "$dll" | grep -m1 posix || find /usr/x86_64-w64-mingw32 -name "$dll" | head -1)
    cp -u "$runtime" "$bin/"
  done
  for dll in Qt6Core Qt6Gui Qt6Widgets Qt6PrintSupport; do cp -u "$qt/bin/$dll.dll" "$bin/"; done
  mkdir -p "$bin/platforms" "$bin/styles"
  cp -u "$qt/plugins/platforms/qwindows.dll" "$qt/plugins/platforms/qminimal.dll" "$bin/platforms/"  # minimal: the tests
  cp -u "$qt"/plugins/styles/*.dll "$bin/styles/"
}

# Under Wine with a virtual X display (:${VELT_WIN_DISPLAY:-73}): the core suite, then the month
# end of every enterprise on one fixture folder by the Linux build and by velt-cli.exe, whose
# tables must be the same byte for byte and whose workbooks the same stream and cells.
reportWords() { pdftotext -layout "$1" - | sed 's/Дата расчета [0-9.]*//; s/[[:space:]]\+/ /g; s/^ //; s/ $//'; }

step_test() {
  local display=:${VELT_WIN_DISPLAY:-73} xvfb=""
  if ! xdpyinfo -display "$display" > /dev/null 2>&1; then
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
    xvfb=$!
    sleep 2
  fi
  trap '[ -n "$xvfb" ] && kill "$xvfb"' RETURN
  export DISPLAY=$display
  # The suite's temporary folders under a Cyrillic name, so that every test goes through such a
  # path (Wine takes TEMP and TMP from the registry, not from the environment).
  local tmp="$out/Временная папка"
  mkdir -p "$tmp"
  local wtmp; wtmp=$(winepath -w "$tmp")
  for v in TEMP TMP; do wine reg add 'HKCU\Environment' /v "$v" /d "$wtmp" /f > /dev/null 2>&1; done
  wineserver -w
  local status=0
  timeout 1800 wine "$out/bin/velt_tests.exe" --gtest_filter="${VELT_WIN_TESTS:-*}" \
    > "$out/tests.log" 2>&1 || status=$?
  grep -E '^\[  (PASSED|FAILED)  \] [0-9]+ tests?[.,]|tests? from .* ran' "$out/tests.log"
  echo "core suite under Wine: exit $status (log: $out/tests.log)"

  [ -x "$root/build/bin/velt-cli" ] || "$root/scripts/build.sh" > /dev/null
  # Cyrillic folder names throughout: the working folders and the folders of the reports.
  local me=$out/month-end linux=$root/build/bin/velt-cli
  local fx="$me/Исходная папка" lw="$me/Рабочая папка linux" ww="$me/Рабочая папка windows"
  local lr="$me/Отчеты linux" wr="$me/Отчеты windows"
  rm -rf "$me" && mkdir -p "$fx" "$lr" "$wr"
  "$linux" --workdir "$fx" startup > /dev/null 2>&1
  "$linux" --workdir "$fx" period 5 2015 > /dev/null
  "$linux" --workdir "$fx" sne-set --enterprise 1 n110_10=3 nm110=5 > /dev/null
  "$linux" --workdir "$fx" shares corona 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0 0 > /dev/null
  /usr/bin/python3 "$root/tests/tools/month_end_rows.py" "$fx"
  cp -a "$fx" "$lw" && cp -a "$fx" "$ww"
  "$linux" --workdir "$lw" --yes month-end --all --workbook --archive --reports "$lr" > "$me/linux.out" 2> "$me/linux.err"
  wine "$out/bin/velt-cli.exe" --workdir "$ww" --yes month-end --all --workbook --archive --reports "$wr" \
    > "$me/windows.out" 2> "$me/windows.err"
  local same=0 differ=0 f
  for f in "$lw"/*.dbf; do
    if cmp -s "$f" "$ww/$(basename "$f")"; then same=$((same + 1)); else differ=$((differ + 1)); echo "differs: $(basename "$f")"; fi
  done
  echo "month end: $same tables the same byte for byte, $differ different"
  for f in "$lw"/*.xls; do /usr/bin/python3 "$root/tests/tools/xls_same.py" "$f" "$ww/$(basename "$f")" || differ=$((differ + 1)); done
  if diff <(tr -d '\r' < "$me/windows.out") "$me/linux.out" > /dev/null; then echo "month end: the printed table is the same"; else echo "month end: the printed table differs"; differ=$((differ + 1)); fi
  # The reports: the same names, and the same lines of words but for the date of the run (the
  # blanks between the words differ by a column where the two font engines measure differently).
  if diff <(ls "$lr") <(ls "$wr") > /dev/null && [ -n "$(ls "$lr")" ]; then
    echo "month end: $(ls "$lr" | wc -l) reports of the same names, e.g. \"$(ls "$lr" | head -1)\""
  else
    echo "month end: the reports' names differ"; diff <(ls "$lr") <(ls "$wr") || true; differ=$((differ + 1))
  fi
  local textSame=0
  for f in "$lr"/*.pdf; do
    if diff <(reportWords "$f") <(reportWords "$wr/$(basename "$f")") > /dev/null; then
      textSame=$((textSame + 1))
    else
      echo "report text differs: $(basename "$f")"; differ=$((differ + 1))
    fi
  done
  echo "month end: $textSame reports of the same words"

  # A killed writer, then start-up, on Windows file semantics: block 2's calculation over 999
  # rows killed at instants from the start of the action on; every folder must come out as it
  # was before the action or as it is after it.
  local k=$out/kills w=$out/bin/velt_test_writer.exe mixed=0 i
  rm -rf "$k" && mkdir -p "$k/before"
  wine "$w" prepare calc "$k/before" > /dev/null 2>&1
  cp -a "$k/before" "$k/after" && wine "$w" run calc "$k/after" > /dev/null 2>&1
  for i in $(seq 0 11); do
    cp -a "$k/before" "$k/$i"
    wine "$w" run calc "$k/$i" > "$k/$i.out" 2>&1 &
    for _ in $(seq 1 500); do grep -q ready "$k/$i.out" && break; sleep 0.01; done
    sleep "0.0$((i * 8 / 10))"
    # The Windows process of this very run (its folder is named on its command line only).
    local writer; writer=$(pgrep -f -- "run calc $k/$i\$" | head -1 || true)
    if [ -n "$writer" ]; then kill -9 "$writer" 2> /dev/null || true; fi
    wait 2> /dev/null || true
    wine "$out/bin/velt-cli.exe" --workdir "$k/$i" startup > "$k/$i.start" 2>&1 || true
    local asBefore=1 asAfter=1 f
    for f in "$k"/before/*.dbf; do
      cmp -s "$f" "$k/$i/$(basename "$f")" || asBefore=0
      cmp -s "$k/after/$(basename "$f")" "$k/$i/$(basename "$f")" || asAfter=0
    done
    ((asBefore || asAfter)) || { mixed=$((mixed + 1)); echo "kill $i: the folder is neither as before nor as after"; }
  done
  echo "killed writer: $mixed of 12 folders mixed"
  [ "$differ" -eq 0 ] && [ "$mixed" -eq 0 ]
}

version() { sed -n 's/^project(velt-st VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt"; }

# The installed tree in build-windows/stage, then the NSIS installer made of it. The uninstaller
# deletes the files by name (a list made from the tree), never the folder with what users put in.
step_installer() {
  local stage=$out/stage bin=$out/bin v; v=$(version)
  rm -rf "$stage"
  mkdir -p "$stage/data/reports"
  cp "$bin"/velt.exe "$bin"/velt-cli.exe "$bin"/*.dll "$stage/"   # the PDF layout module among the DLLs
  cp -r "$bin/platforms" "$bin/styles" "$stage/"
  cp -r "$root"/data/. "$stage/data/"
  cp "$root"/reports/*.mustache "$stage/data/reports/"
  cp "$root/README.md" "$stage/"
  rsvg-convert -w 256 -h 256 "$root/packaging/velt-st.svg" -o "$out/velt-st-256.png"
  convert "$out/velt-st-256.png" -define icon:auto-resize=256,48,32,16 "$stage/velt-st.ico"
  local list=$out/uninstall-files.nsh
  (cd "$stage" && find . -type f | sed 's|^\./||; s|/|\\|g; s|^|  Delete "$INSTDIR\\|; s|$|"|'
   cd "$stage" && find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|^|  RMDir "$INSTDIR\\|; s|$|"|') > "$list"
  makensis -V2 -DVERSION="$v" -DSTAGE="$stage" -DFILELIST="$list" \
    -DOUTFILE="$out/velt-st-$v-setup.exe" "$root/packaging/windows/velt-st.nsi"
  ls -l "$out/velt-st-$v-setup.exe"
}

steps=("$@")
((${#steps[@]})) || steps=(packages qt gtest build test installer)
for s in "${steps[@]}"; do
  start=$(date +%s)
  echo "== $s" >&2
  "step_$s"
  echo "== $s: $(( $(date +%s) - start )) s" >&2
done
