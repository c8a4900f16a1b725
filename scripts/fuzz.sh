#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (the "fuzz" preset: clang, address and undefined-behaviour
# sanitizers) and runs them.
#
#   scripts/fuzz.sh [SECONDS]   fuzz every target for SECONDS each (default 60)
#   scripts/fuzz.sh -regress    run every target once over its seeds, for the test command
#
# Seeds are the small files of fuzz/corpus/<target>/ and, when ../shared/realdata is beside the
# project, real-world feeds, pages and JSON read from there at run time (never copied into the
# repository). What fuzzing finds to keep goes to <build>/fuzz-corpus/<target>/, crashing inputs
# to <build>/fuzz-findings/<target>/. PV_FUZZ_BUILD names the build folder (default: the preset's).
# The targets read nothing from standard input: the symbolizer they start would otherwise inherit
# it, and a job in the background is stopped when it reads from its terminal.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${PV_FUZZ_BUILD:-$root/build/fuzz}
realdata=$root/../shared/realdata

usage() { echo "usage: $0 [SECONDS | -regress]" >&2; }
mode=fuzz
seconds=60
case "${1:-}" in
  "") ;;
  -regress) mode=regress ;;
  -h | --help) usage; exit 0 ;;
  *[!0-9]* ) usage; exit 2 ;;
  *) seconds=$1 ;;
esac

targets=(feeds_parse feeds_charset feeds_lenient feeds_discover feeds_dates feeds_sources
         article_extract html_bound gunzip img_decode records qtfb_messages
         library_book library_delete service_json json_records app_state layout page_trim
         settings_edit)
# PV_FUZZ_TARGETS narrows the run to some of them, e.g. to give a few targets longer.
if [ -n "${PV_FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$PV_FUZZ_TARGETS"
fi

# clang and its fuzzer runtime are needed here only, so the set-up script leaves them out.
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  apt-get install -y --no-install-recommends clang libclang-rt-14-dev
fi
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
start=$SECONDS
cmake --preset fuzz -B "$build" "${launcher[@]}" >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"
echo "build: $((SECONDS - start)) s"

# Real-world seeds, prepared afresh: feeds as they are, pages unpacked, JSON documents.
seeds=$build/fuzz-seeds-$$  # per run, so that runs of different targets can overlap
trap 'rm -rf "$seeds"' EXIT
rm -rf "$seeds"
mkdir -p "$seeds"
add() {  # add TARGET FILE...
  mkdir -p "$seeds/$1"
  local t=$1
  shift
  cp -- "$@" "$seeds/$t/"
}
if [ -d "$realdata" ]; then
  mapfile -t feeds < <(find "$realdata/feeds" -type f \( -name '*.xml' -o -name '*.rss' \
    -o -name '*.atom' -o -name '*.rdf' \) | sort)
  mapfile -t pages < <(find "$realdata/pages" -type f -name '*.html' | sort)
  mapfile -t json < <(find "$realdata" -type f -name '*.json' -size -256k | sort)
  if [ ${#feeds[@]} -gt 0 ]; then
    for t in feeds_parse feeds_lenient; do add "$t" "${feeds[@]}"; done
  fi
  if [ ${#pages[@]} -gt 0 ]; then
    for t in feeds_discover html_bound; do add "$t" "${pages[@]}"; done
  fi
  if [ ${#json[@]} -gt 0 ]; then
    add records "${json[@]}"
    add json_records "${json[@]}"
  fi
  mkdir -p "$seeds/article_extract"
  for gz in "$realdata"/articles/*/html/*.html.gz; do
    [ -f "$gz" ] || continue
    gunzip -c "$gz" >"$seeds/article_extract/$(basename "$gz" .gz)"
  done
  mapfile -t some < <(find "$realdata/articles" -name '*.html.gz' | sort | head -20)
  [ ${#some[@]} -gt 0 ] && add gunzip "${some[@]}"
fi

failed=()
for t in "${targets[@]}"; do
  bin=$build/fuzz/fuzz_$t
  dirs=("$root/fuzz/corpus/$t")
  [ -d "$seeds/$t" ] && dirs+=("$seeds/$t")
  findings=$build/fuzz-findings/$t
  mkdir -p "$findings"
  log=$build/fuzz-$t.log
  t0=$SECONDS
  if [ "$mode" = regress ]; then
    # Each seed once, as files: nothing is mutated and nothing is written.
    mapfile -t files < <(find "${dirs[@]}" -type f | sort)
    if "$bin" -rss_limit_mb=2048 -timeout=30 -artifact_prefix="$findings/" "${files[@]}" \
      </dev/null >"$log" 2>&1; then
      printf '%-16s ok      %4d seeds  %3d s\n' "$t" "${#files[@]}" "$((SECONDS - t0))"
    else
      printf '%-16s FAILED  (see %s)\n' "$t" "$log"
      failed+=("$t")
    fi
    continue
  fi
  work=$build/fuzz-corpus/$t
  mkdir -p "$work"
  # Inputs up to 64 KiB: the real-world seeds are read whole, but mutating pages of hundreds of
  # kilobytes would leave a short run only a few thousand executions.
  if "$bin" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 -rss_limit_mb=2048 \
    -timeout=10 -artifact_prefix="$findings/" "$work" "${dirs[@]}" </dev/null >"$log" 2>&1; then
    status=ok
  else
    status=FAILED
    failed+=("$t")
  fi
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || true)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]* corp: [0-9]*' "$log" | tail -1 || true)
  printf '%-16s %-7s %10s runs  %s\n' "$t" "$status" "${runs:-?}" "${cov:-}"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]} (logs: $build/fuzz-<target>.log, inputs: $build/fuzz-findings/)" >&2
  exit 1
fi
