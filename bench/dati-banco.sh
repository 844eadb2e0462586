# The benchmarks' package contents: COUNT files in FOLDERS folders under SRC_DIR, the odd ones
# random bytes (BIN_MIN plus up to BIN_SPAN bytes), the even ones slices of made-up text (0.5 to
# 1.5 MiB). Sourced by the bench scripts; WORK_DIR holds the text pool while it runs.
#
#   scrivi_dati_banco WORK_DIR SRC_DIR COUNT FOLDERS BIN_MIN BIN_SPAN

scrivi_dati_banco() {
  local work=$1 src=$2 count=$3 folders=$4 bin_min=$5 bin_span=$6
  local pool="$work/pool.txt" pool_size i folder size offset
  awk 'BEGIN {
    srand(20240521)
    for (i = 0; i < 4000; i++) {
      w = ""; n = 2 + int(rand() * 9)
      for (j = 0; j < n; j++) w = w sprintf("%c", 97 + int(rand() * 26))
      word[i] = w
    }
    size = 0
    while (size < 16 * 1048576) {
      line = word[int(rand() * 4000)]
      n = 6 + int(rand() * 10)
      for (j = 1; j < n; j++) line = line " " word[int(rand() * rand() * 4000)]
      line = line ".\n"; printf "%s", line; size += length(line)
    }
  }' >"$pool"
  pool_size=$(stat -c %s "$pool")
  RANDOM=42
  for ((i = 0; i < count; i++)); do
    folder="$src/dati$((i % folders))"
    mkdir -p "$folder"
    if ((i % 2)); then
      size=$((bin_min + (RANDOM * 32768 + RANDOM) % bin_span))
      head -c "$size" /dev/urandom >"$folder/$i.bin"
    else
      size=$((524288 + (RANDOM * 32768 + RANDOM) % 1048576))
      offset=$(((RANDOM * 32768 + RANDOM) % (pool_size - size)))
      dd if="$pool" of="$folder/$i.txt" bs=1M iflag=skip_bytes,count_bytes skip="$offset" count="$size" status=none
    fi
  done
  rm -f "$pool"
}
