#!/usr/bin/env bash
# Fuzzes the core with libFuzzer: scripts/fuzz.sh SECONDS [TARGET...]
# Builds fuzz/ with clang (in build-fuzz/, or $ORVEL2_FUZZ_BUILD_DIR), writes the seed corpus when
# it is missing, then runs each target for SECONDS, one after the other, on a copy of its seeds
# so that fuzz/corpus/ stays as committed. Exits non-zero when a target finds something.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORVEL2_FUZZ_BUILD_DIR:-$root/build-fuzz}"
all_targets=(fuzz_decoder fuzz_settings fuzz_number fuzz_live)

usage() {
    echo "Usage: $0 SECONDS [TARGET...]   (targets: ${all_targets[*]})" >&2
    exit 2
}
[[ $# -ge 1 && $1 =~ ^[1-9][0-9]*$ ]] || usage
seconds=$1
shift
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=("${all_targets[@]}")
for target in "${targets[@]}"; do
    [[ " ${all_targets[*]} " == *" $target "* ]] || usage
done

# Only the compiler and its fuzzing runtime, and only when missing.
if ! command -v clang++ >/dev/null ||
    ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q 'install ok installed'; then
    sudo=()
    [[ $(id -u) -eq 0 ]] || sudo=(sudo)
    "${sudo[@]}" apt-get update
    "${sudo[@]}" apt-get install -y --no-install-recommends clang libclang-rt-14-dev
fi

if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++
fi
cmake --build "$build" -j1

for target in "${targets[@]}"; do
    if [[ ! -d $root/fuzz/corpus/$target ]] || [[ -z $(ls -A "$root/fuzz/corpus/$target") ]]; then
        python3 "$root/fuzz/make_corpus.py"
        break
    fi
done

# Longer inputs for the decoder: a log of a few dozen frames, repeated, fills the store; its
# slow inputs (a full store) get picked less often. The live reception reaches 64 KiB frames
# through repeated patterns, so a few dozen frames of its own are room enough.
declare -A options=([fuzz_decoder]="-max_len=8192 -entropic_scale_per_exec_time=1" [fuzz_settings]=""
    [fuzz_number]="" [fuzz_live]="-max_len=4096 -entropic_scale_per_exec_time=1")

runs="$build/runs/$(date +%Y%m%d-%H%M%S)"
status=0
summary=()
for target in "${targets[@]}"; do
    work="$runs/$target"
    mkdir -p "$work/corpus" "$work/artifacts"
    cp "$root/fuzz/corpus/$target/"* "$work/corpus/"
    echo "== $target: $seconds s, scratch folder $work"
    set +e
    # shellcheck disable=SC2086
    "$build/$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=60 \
        -artifact_prefix="$work/artifacts/" ${options[$target]} "$work/corpus" >"$work/log" 2>&1
    code=$?
    set -e
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
    stats=$(grep -E '^#[0-9]+.*cov: [0-9]+ ft: [0-9]+' "$work/log" | tail -n 1 || true)
    cov=$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<<"$stats")
    ft=$(sed -E 's/.* ft: ([0-9]+).*/\1/' <<<"$stats")
    corpus=$(find "$work/corpus" -type f | wc -l)
    artifacts=$(find "$work/artifacts" -type f)
    if [[ $code -eq 0 && -z $artifacts ]]; then
        found="nothing found"
    else
        status=1
        found="FOUND SOMETHING (exit $code)"
        grep -E 'INVARIANT FAILED|ERROR: |runtime error|SUMMARY' "$work/log" | head -n 5 || true
        for artifact in $artifacts; do
            echo "   input: $artifact (replay: $build/$target $artifact)"
        done
    fi
    line="$target: ${executions:-?} executions, cov ${cov:-?}, ft ${ft:-?}, corpus $corpus inputs: $found"
    echo "$line"
    summary+=("$line")
done

echo
echo "Summary ($seconds s each; logs in $runs):"
printf '  %s\n' "${summary[@]}"
exit $status
