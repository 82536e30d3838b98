#!/usr/bin/env bash
# Runs the engine on processors this machine may not have, under QEMU's
# user-mode emulator (qemu-x86_64 -cpu MODEL), which gives a program that
# processor's instruction set and cpuid and stops it with SIGILL on any
# instruction the model lacks. For each model: the engine suite's kernel,
# loader and factory tests, with the kernel set it must pick; then a
# transcription with wordlarkctl, whose log must name that kernel set and
# whose tokens must equal those of a native run with the same set.
#   scripts/test-other-processors.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${WORDLARK_BUILD_DIR:-$root/build}}
# processor model : kernel set it must pick
models=("Nehalem-v1:portable" "Haswell-v4:avx2")

if ! command -v qemu-x86_64 >/dev/null; then
  echo "other processors: qemu-x86_64 is missing (Debian package qemu-user)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ctl="$build/tools/wordlarkctl/wordlarkctl"
[ -x "$ctl" ] || ctl=$(find "$build/tools" -name wordlarkctl -type f -perm -u+x | head -1)

# Models of the smallest shape (every stage runs; emulation is 10 to 40
# times slower than the processor itself), in f16 and in q8_0 for the
# integer products. Speech: 6 s of a voice, at 16 kHz.
"$build/tests/processors/make_synthetic_model" "$work/ggml-f16.bin" minimal f16
"$build/tests/processors/make_synthetic_model" "$work/ggml-q8.bin" minimal q8_0
espeak-ng -s 150 -w "$work/voice.wav" \
  "The quick brown fox jumps over the lazy dog. Every processor must run the same words the same way."
sox "$work/voice.wav" -r 16000 -c 1 -b 16 "$work/speech.wav" trim 0 6

status=0
for entry in "${models[@]}"; do
  cpu=${entry%%:*} kernels=${entry##*:}
  echo "== $cpu: expecting the $kernels kernels"
  start=$(date +%s)
  if ! WORDLARK_EXPECT_KERNELS=$kernels qemu-x86_64 -cpu "$cpu" "$build/tests/engine/engine_tests" \
      --gtest_brief=1 --gtest_filter='Kernels.*:Levels/KernelLevelTest.*:ModelLoader.*:EngineFactory.*'; then
    echo "other processors: engine tests failed under $cpu" >&2
    status=1
  fi
  for model in ggml-f16.bin ggml-q8.bin; do
    args=(transcribe --model "$work/$model" --tokens --no-fallback --verbose "$work/speech.wav")
    WORDLARK_ENGINE_KERNELS=$kernels "$ctl" "${args[@]}" >"$work/native.txt" 2>"$work/native.log"
    if ! qemu-x86_64 -cpu "$cpu" "$ctl" "${args[@]}" >"$work/emulated.txt" 2>"$work/emulated.log"; then
      echo "other processors: wordlarkctl transcribe failed under $cpu with $model:" >&2
      cat "$work/emulated.log" >&2
      status=1
      continue
    fi
    if ! grep -q "^Speech engine: .*, $kernels kernels" "$work/emulated.log"; then
      echo "other processors: under $cpu, $model did not run on the $kernels kernels:" >&2
      grep "Speech engine" "$work/emulated.log" >&2 || cat "$work/emulated.log" >&2
      status=1
    fi
    if ! cmp -s "$work/native.txt" "$work/emulated.txt"; then
      echo "other processors: under $cpu, the tokens of $model differ from the native run's:" >&2
      diff "$work/native.txt" "$work/emulated.txt" | head -10 >&2
      status=1
    fi
    echo "$cpu, $model: $(wc -w <"$work/emulated.txt") tokens, as natively"
  done
  echo "== $cpu: $(( $(date +%s) - start )) s"
done
exit $status
