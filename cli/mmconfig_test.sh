#!/bin/sh
# `tamor-navi mmconfig` on a data folder, and its update against a plain
# static web server on 127.0.0.1 (python3 -m http.server) serving
# version.txt and MMConfig.cfg: a new version with its MD5 replaces the
# file, a wrong digest or an incomplete file does not.
set -u
bin="$1"
dir=$(mktemp -d)
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
trap 'stop_service; rm -rf "$dir"' EXIT

# A configuration for every phone (no special type lists this machine):
# config VERSION ARRIVE2RADIUS [extra common line]
config() {
    dummy=${3-'"dummyLinkLength": 20,'}
    cat <<EOF
{
  "ver": "$1",
  "config": {
    "common": {
      "arrive1RadiusHighwayOnRoute": 500, "arrive1RadiusFastwayOnRoute": 300, "arrive1RadiusCommonOnRoute": 100,
      "arrive2Radius": $2, "arrive1DiffRadiusOffRoute": 50, "matchSpeedBoundary": 0.5, "fetchReRouteLinkDist": 150,
      "isUseAroundRoad": 0, "gpsConfidenceFactor": 1.0, "crossWaitDisThreshold": 30,
      "fishboneRoadNetworkUpdateDist": 500, $dummy "aveSpeedCalcMaxTime": 10000,
      "gpsCalcMaxJudgeLinkCnt": 10
    },
    "phoneType": {
      "defaultGpsTypeID": 0, "specialGpsTypes": [{"gpsTypeID": 5, "phoneTypes": ["reference-phone"]}],
      "defaultSensorTypeID": 0, "specialSensorTypes": [{"sensorTypeID": 5, "phoneTypes": ["reference-phone"]}]
    },
    "special_gps": [{
      "gpsTypeID": 0, "maxYawDistance": 100, "maxYawGpsCnt": 10, "freqYawMinInterval": 30000,
      "freqYawMinDistance": 100, "pastMatchPointCnt": 5, "weightDatumDist": 50.0, "optimalMatchDistThreshold": 30,
      "optimalMatchAngleThreshold": 30, "optimalMatchSpeedThreshold": 3, "waitWeightThreshold": 3.0,
      "gpsLinkMatchRadius": 0.001, "iosGPSPrecision": 31.0, "androidGPSPrecision": 101.0,
      "yawThresholds": [{"roadLevel": 3, "weightThresholds": [{"gpsBias": 0, "thresholdsList": [6.0, 5.0]}]}],
      "matchWeightFactors": [{"speed": 1, "factors": {"gpsDiffAngleFac": 0, "projectDisFac": 4, "gpsLineDiffAngleFac": 0}},
                             {"speed": 2000, "factors": {"gpsDiffAngleFac": 4, "projectDisFac": 3, "gpsLineDiffAngleFac": 3}}],
      "posWeightFactors": [{"disToCross": 50, "factor": 1.0}, {"disToCross": 2147483647, "factor": 1.0}]
    }],
    "special_sensor": [{"sensorTypeID": 0, "insCalcMaxTime": 10000}]
  }
}
EOF
}
md5() { md5sum "$1" | cut -c1-32; }

mkdir -p "$dir/data" "$dir/www"
config 2.0 45 >"$dir/data/MMConfig.cfg"

# What the folder holds.
"$bin" mmconfig --dir "$dir/data" >"$dir/out" 2>"$dir/err"
check show-status 0 $?
has show-version "$dir/out" "version: 2.0"
has show-load "$dir/out" "load: loaded (1)"
has show-blocks "$dir/out" "blocks: every block read (1)"
has show-gps-type "$dir/out" "GPS type: 0"
has show-radius "$dir/out" "  arrive2Radius: 45 (default 50)"
has show-thresholds "$dir/out" "  yawThresholds of road level 3: gpsBias 0: 6 5 (default gpsBias 0: 5.5 5 4.5 4 3.5 3)"
lacks default-value-not-shown "$dir/out" "dummyLinkLength"
[ -s "$dir/err" ] && { echo "FAIL show wrote to standard error"; cat "$dir/err"; fail=1; }

# The service: a free port chosen by the server itself.
start_service port 's/^Serving HTTP on 127\.0\.0\.1 port \([0-9]*\) .*/\1/p' "$dir/srv.out" "$dir/srv.err" \
    python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$dir/www"
url="http://127.0.0.1:$port"

# A new version with its digest replaces the file.
config 3.0 60 >"$dir/www/MMConfig.cfg"
echo "3.0;$(md5 "$dir/www/MMConfig.cfg")" >"$dir/www/version.txt"
"$bin" mmconfig --dir "$dir/data" --update "$url" >"$dir/out" 2>"$dir/err"
check replace-status 0 $?
has replace-outcome "$dir/out" "update: replaced (version 3.0)"
cmp -s "$dir/www/MMConfig.cfg" "$dir/data/MMConfig.cfg" || { echo "FAIL the file was not replaced"; fail=1; }
[ -e "$dir/data/MMConfig.tmp" ] && { echo "FAIL MMConfig.tmp left behind"; fail=1; }
has replace-old-values "$dir/out" "version: 2.0"

# Asked again: nothing new.
"$bin" mmconfig --dir "$dir/data" --update "$url/" >"$dir/out" 2>"$dir/err"
check same-status 0 $?
has same-outcome "$dir/out" "update: up to date"
has same-version "$dir/out" "version: 3.0"

# A wrong digest, and a file that does not load completely, keep the file.
cp "$dir/data/MMConfig.cfg" "$dir/kept.cfg"
config 4.0 70 >"$dir/www/MMConfig.cfg"
echo "4.0;00000000000000000000000000000000" >"$dir/www/version.txt"
"$bin" mmconfig --dir "$dir/data" --update "$url" >"$dir/out" 2>"$dir/err"
check digest-status 1 $?
has digest-outcome "$dir/out" "update: digest mismatch"
cmp -s "$dir/kept.cfg" "$dir/data/MMConfig.cfg" || { echo "FAIL a file with the wrong digest replaced the old one"; fail=1; }

config 4.0 70 " " >"$dir/www/MMConfig.cfg"
echo "4.0;$(md5 "$dir/www/MMConfig.cfg")" >"$dir/www/version.txt"
"$bin" mmconfig --dir "$dir/data" --update "$url" >"$dir/out" 2>"$dir/err"
check invalid-status 1 $?
has invalid-outcome "$dir/out" "update: invalid file"
has invalid-why "$dir/out" "dummyLinkLength"
cmp -s "$dir/kept.cfg" "$dir/data/MMConfig.cfg" || { echo "FAIL an incomplete file replaced the old one"; fail=1; }

# No service there: failed.
"$bin" mmconfig --dir "$dir/data" --update "$url/nothing" >"$dir/out" 2>"$dir/err"
check missing-status 1 $?
has missing-outcome "$dir/out" "update: failed (HTTP status 404)"

# Bad input: a clear message and a non-zero status, nothing written.
"$bin" mmconfig >"$dir/out" 2>"$dir/err"
check no-dir-status 2 $?
has no-dir-message "$dir/err" "no data folder given"
"$bin" mmconfig --dir "$dir/nothing" >"$dir/out" 2>"$dir/err"
check missing-dir-status 1 $?
has missing-dir-message "$dir/err" "$dir/nothing: no such folder"
"$bin" mmconfig --dir "$dir/data" --update "https://127.0.0.1:$port" >"$dir/out" 2>"$dir/err"
check https-status 2 $?
has https-message "$dir/err" "only plain http://"
"$bin" mmconfig --dir "$dir/data" extra >"$dir/out" 2>"$dir/err"
check extra-status 2 $?
echo '{"ver": 3' >"$dir/data/MMConfig.cfg"
"$bin" mmconfig --dir "$dir/data" >"$dir/out" 2>"$dir/err"
check broken-status 1 $?
has broken-load "$dir/out" "load: cannot be read or is no JSON (0)"
has broken-message "$dir/err" "not a JSON document"
exit $fail
