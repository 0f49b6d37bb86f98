#!/bin/sh
# Checks scripts/check-layers on a made-up tree of three libraries: a
# platform one, an engine one and an application one. It passes the tree as
# it should be, refuses a platform library that uses the application's,
# passes it again once the use is named as an exception with a reason, and
# refuses exceptions without a reason or without a use, refuses product
# libraries that use devkit/, tools/ or testsupport/ and engine and framework
# libraries that use each other, and keeps the files a
# library owns apart from the folder that holds them.
#
#   check-layers_test.sh CHECK_LAYERS
set -u
check="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0

mkdir -p "$dir/src/platform/clock" "$dir/src/engine/util" "$dir/src/app/page"
echo '#include "platform/clock/Clock.h"' >"$dir/src/engine/util/Util.cpp"
touch "$dir/src/platform/clock/Clock.h" "$dir/src/platform/clock/Clock.cpp" "$dir/src/engine/util/Util.h"
echo '#include "engine/util/Util.h"' >"$dir/src/app/page/Page.cpp"
# name|own folders|may include|tests may include|DEPS
good='lib_clock|platform/clock|||
lib_util|engine/util|platform/clock||lib_clock
lib_page|app/page|engine/util platform/clock||lib_util'

# run NAME EXPECTED_STATUS TABLE EXCEPTIONS: runs the check, output in $dir/out.
run() {
    printf '%s\n' "$3" >"$dir/layers.txt"
    printf '%s\n' "$4" >"$dir/exceptions"
    bash "$check" "$dir/src" "$dir/layers.txt" "$dir/exceptions" >"$dir/out" 2>&1
    status=$?
    if [ "$status" != "$2" ]; then
        echo "FAIL $1: status $status, expected $2:"
        cat "$dir/out"
        fail=1
    fi
}
# says NAME TEXT: the last run printed the text.
says() {
    grep -qF -- "$2" "$dir/out" || { echo "FAIL $1: no [$2] in:"; cat "$dir/out"; fail=1; }
}

run as-it-should-be 0 "$good" ""
says as-it-should-be "no use of a higher floor"

# The clock uses the page: declared, and its source includes it.
echo '#include "app/page/Page.h"' >"$dir/src/platform/clock/Clock.cpp"
touch "$dir/src/app/page/Page.h"
upward='lib_clock|platform/clock|app/page engine/util||lib_page
lib_util|engine/util|platform/clock||lib_clock
lib_page|app/page|engine/util platform/clock||lib_util'
run upward 1 "$upward" ""
says upward "lib_clock (floor platform) uses lib_page (floor app), a floor above its own"

run excused 0 "$upward" "# reason given
lib_clock lib_page the clock shows the page's time"
run no-reason 1 "$upward" "lib_clock lib_page"
says no-reason "gives no reason"
run stale 1 "$good" "lib_util lib_page it once drew the page"
says stale "the exception \"lib_util lib_page\" excuses no upward use"

# devkit/ sits above the application: a page that uses a stand-in is refused.
: >"$dir/src/platform/clock/Clock.cpp"
mkdir -p "$dir/src/devkit/standin"
touch "$dir/src/devkit/standin/StandIn.h"
withdevkit="$good
lib_standin|devkit/standin|app/page engine/util platform/clock||lib_page"
run devkit-on-top 0 "$withdevkit" ""
run devkit-used 1 "$withdevkit
lib_screen|app/screen|devkit/standin||lib_standin" ""
says devkit-used "lib_screen (floor app) uses lib_standin (floor devkit), a floor above its own"

# tools/ and testsupport/ sit above the product as well: an engine library
# that writes route data with tools/datagen, or takes a test helper, is
# refused even when its DEPS name them; devkit may write with tools/, and
# test support may use both.
mkdir -p "$dir/src/tools/datagen" "$dir/src/testsupport/route"
touch "$dir/src/tools/datagen/RouteDataWriter.h" "$dir/src/testsupport/route/Builder.h"
echo '#include "tools/datagen/RouteDataWriter.h"' >"$dir/src/engine/util/Util.cpp"
withtools="$good
lib_datagen|tools/datagen|engine/util platform/clock||lib_util
lib_standin|devkit/standin|tools/datagen engine/util platform/clock||lib_datagen
lib_testroute|testsupport/route|devkit/standin tools/datagen engine/util platform/clock||lib_standin lib_datagen"
run tools-on-top 1 "$withtools" ""
says tools-on-top "engine/util/Util.cpp: includes tools/datagen/RouteDataWriter.h (library lib_datagen), which lib_util may not use"
usestools=$(printf '%s\n' "$withtools" | sed 's/^lib_util|engine\/util|platform\/clock||lib_clock$/lib_util|engine\/util|platform\/clock tools\/datagen||lib_clock lib_datagen/')
run tools-used 1 "$usestools" ""
says tools-used "lib_util (floor engine | framework) uses lib_datagen (floor tools), a floor above its own"
: >"$dir/src/engine/util/Util.cpp"
run tools-below-devkit 0 "$withtools" ""
run testsupport-used 1 "$withtools
lib_screen|app/screen|testsupport/route||lib_testroute" ""
says testsupport-used "lib_screen (floor app) uses lib_testroute (floor testsupport), a floor above its own"
run devkit-uses-testsupport 1 "$withtools
lib_kit|devkit/kit|testsupport/route||lib_testroute" ""
says devkit-uses-testsupport "lib_kit (floor devkit) uses lib_testroute (floor testsupport), a floor above its own"

# engine/ and framework/ share a floor and stand side by side: neither may
# use the other, while both may use what lies below.
mkdir -p "$dir/src/framework/style"
touch "$dir/src/framework/style/Style.h"
withframework="$good
lib_style|framework/style|platform/clock||lib_clock"
run framework-beside-engine 0 "$withframework" ""
run engine-uses-framework 1 "$withframework
lib_guide|engine/guide|framework/style||lib_style" ""
says engine-uses-framework "lib_guide (engine) uses lib_style (framework): the engine and the framework use none of each other's libraries"
run framework-uses-engine 1 "$withframework
lib_layer|framework/layer|engine/util||lib_util" ""
says framework-uses-engine "lib_layer (framework) uses lib_util (engine): the engine and the framework use none of each other's libraries"
run engine-tool-uses-framework 1 "$withframework
lib_player|engine-test-tool/src|framework/style||lib_style" ""
says engine-tool-uses-framework "lib_player (engine) uses lib_style (framework)"

# A use within the floors that the DEPS do not allow is still an include
# error.
echo '#include "app/page/Page.h"' >"$dir/src/engine/util/Util.cpp"
run undeclared 1 "$good" ""
says undeclared "engine/util/Util.cpp: includes app/page/Page.h (library lib_page), which lib_util may not use"

# A library that owns single files of another's folder: a header it holds is
# its own, an include of it needs that library, and the folder's other files
# stay the folder library's.
echo '#include "engine/util/Util.h"' >"$dir/src/engine/util/Util.cpp"
touch "$dir/src/engine/util/Names.h"
echo '#include "engine/util/Names.h"' >"$dir/src/app/page/Page.cpp"
withfile='lib_clock|platform/clock|||
lib_names|engine/util/Names.h|||
lib_util|engine/util|platform/clock||lib_clock
lib_page|app/page|engine/util/Names.h||lib_names'
run file-owned 0 "$withfile" ""
echo '#include "engine/util/Util.h"' >>"$dir/src/app/page/Page.cpp"
run file-owned-folder-not 1 "$withfile" ""
says file-owned-folder-not "app/page/Page.cpp: includes engine/util/Util.h (library lib_util), which lib_page may not use"

exit $fail
