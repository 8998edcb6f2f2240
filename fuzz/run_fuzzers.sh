#!/bin/bash
# Runs the fuzz targets of a TW_FUZZ build, each for a fixed time, a few at once, and fails when
# any of them finds a crash, a leak, a sanitizer report, a timeout or a memory limit.
#
#   fuzz/run_fuzzers.sh <build dir> <seconds per target> [parallel jobs] [target[=seconds] ...]
#
# Each target starts from its committed seeds (fuzz/corpus/<target>) and the generated ones
# (make_corpus.py), and keeps what it finds under <build>/fuzz-work/corpus/<target>. Crashing
# inputs land in <build>/fuzz-work/artifacts/, logs in <build>/fuzz-work/logs/.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
seconds="$2"
jobs="${3:-6}"
shift 3 2>/dev/null || shift $#
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for f in "$build"/fuzz/*_fuzzer; do targets+=("$(basename "$f")"); done
fi

work="$build/fuzz-work"
mkdir -p "$work/corpus" "$work/artifacts" "$work/logs" "$work/generated"
/usr/bin/python3 "$here/make_corpus.py" "$work/generated" >/dev/null || true

dict_of() {
    case "$1" in
    json_*) echo json ;;
    xml_* | rdml_* | gating_*) echo xml ;;
    zip_*) echo zip ;;
    open_path_*) echo open_path ;;
    codec_jpeg*) echo jpeg ;;
    *) echo "" ;;
    esac
}

run_one() {
    local target="${1%%=*}"
    local seconds="$seconds"
    [[ "$1" == *=* ]] && seconds="${1#*=}"
    local corpus="$work/corpus/$target"
    mkdir -p "$corpus"
    for seeds in "$here/corpus/$target" "$work/generated/$target"; do
        [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null
    done
    local dict
    dict="$(dict_of "$target")"
    local args=(-max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=30
                -print_final_stats=1 -artifact_prefix="$work/artifacts/$target-")
    [ -n "$dict" ] && [ -f "$here/dict/$dict.dict" ] && args+=(-dict="$here/dict/$dict.dict")
    "$build/fuzz/$target" "${args[@]}" "$corpus" >"$work/logs/$target.log" 2>&1
    local rc=$?
    local last
    last="$(grep -aE '^#[0-9]+' "$work/logs/$target.log" | tail -1)"
    local execs ft rss
    execs="$(grep -aE '^stat::number_of_executed_units' "$work/logs/$target.log" | awk '{print $2}')"
    ft="$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")"
    rss="$(sed -nE 's/.* rss: ([0-9]+Mb).*/\1/p' <<<"$last")"
    if [ $rc -eq 0 ]; then
        printf '%-28s ok     execs %-10s features %-6s rss %s\n' "$target" "${execs:-?}" \
            "${ft:-?}" "${rss:-?}"
    else
        printf '%-28s FAILED (exit %d), see %s\n' "$target" $rc "$work/logs/$target.log"
    fi
    return $rc
}
export -f run_one dict_of
export work here build seconds

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {}
status=$?
if [ $status -ne 0 ]; then
    echo "fuzzing found a fault: inputs in $work/artifacts/" >&2
    exit 1
fi
