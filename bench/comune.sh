# What the bench scripts share, sourced by each after it has set `repo`:
#
#   installa_mancanti TOOL=PACKAGE ...     installs the packages of the tools not on this machine
#   prepara_lavoro                         makes the temporary folder `work`, removed at exit with
#                                          the nginx of avvia_nginx_banco (stopped by its pid)
#   costruisci_banco BUILD_DIR TARGET ...  configures the bench build there and builds the targets
#   scrivi_dati_banco WORK_DIR SRC_DIR COUNT FOLDERS BIN_MIN BIN_SPAN
#                                          COUNT files in FOLDERS folders under SRC_DIR, the odd
#                                          ones random bytes (BIN_MIN plus up to BIN_SPAN bytes),
#                                          the even ones slices of made-up text (0.5 to 1.5 MiB)
#   avvia_nginx_banco SERVER_DIR SITE_DIR PROBE_PATH [ACCESS_LOG]
#                                          nginx on a free loopback port, sendfile, SITE_DIR as
#                                          root, no access log unless ACCESS_LOG names one (then a
#                                          line per request: "REQUEST STATUS BODY_BYTES");
#                                          sets nginx_pid and base
#   trascorso START                        seconds since START (an $EPOCHREALTIME), to 0.1 ms
#   $awk_mediana                           awk functions for the summaries, put before a
#                                          program: median(list, n) of list[1..n], and
#                                          field(name), the value of name=value among the
#                                          current line's fields from the second on

installa_mancanti() {
  local pair tool missing=()
  for pair in "$@"; do
    tool=${pair%%=*}
    command -v "$tool" >/dev/null 2>&1 || [ -x "/usr/sbin/$tool" ] || [ -x "$tool" ] || missing+=("${pair#*=}")
  done
  ((${#missing[@]})) || return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "bench: installing ${missing[*]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
}

prepara_lavoro() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/vqrn-bench.XXXXXX")
  nginx_pid=""
  trap pulisci_lavoro EXIT
  trap 'exit 130' INT TERM
}

pulisci_lavoro() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}

costruisci_banco() {
  local build=$1
  shift
  echo "bench: building into $build"
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVQRN_BUILD_BENCH=ON -DVQRN_BUILD_UI=OFF \
    >"$work/cmake.log" || { cat "$work/cmake.log"; exit 1; }
  cmake --build "$build" -j "$(nproc)" --target "$@" >"$work/build.log" 2>&1 ||
    { tail -40 "$work/build.log"; exit 1; }
}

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

avvia_nginx_banco() {
  local ngx=$1 site=$2 probe=$3 access=off port
  [ -z "${4:-}" ] || access="\"$4\" banco"
  local nginx_bin
  nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
  mkdir -p "$ngx/logs" "$ngx/temp"
  port_is_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
  for _ in $(seq 20); do
    port=$((20000 + RANDOM % 40000))
    port_is_free "$port" || continue
    {
      [ "$(id -u)" -eq 0 ] && echo "user root;"
      cat <<CONF
worker_processes 1;
pid "$ngx/nginx.pid";
error_log "$ngx/logs/error.log";
events { worker_connections 64; }
http {
  log_format banco '\$request \$status \$body_bytes_sent';
  access_log $access;
  client_body_temp_path "$ngx/temp/body";
  proxy_temp_path "$ngx/temp/proxy";
  fastcgi_temp_path "$ngx/temp/fastcgi";
  uwsgi_temp_path "$ngx/temp/uwsgi";
  scgi_temp_path "$ngx/temp/scgi";
  default_type application/octet-stream;
  sendfile on;
  server {
    listen 127.0.0.1:$port;
    server_name localhost;
    root "$site";
  }
}
CONF
    } >"$ngx/nginx.conf"
    "$nginx_bin" -p "$ngx/" -c "$ngx/nginx.conf" -g 'daemon off;' 2>>"$ngx/logs/stderr.log" &
    nginx_pid=$!
    for _ in $(seq 100); do
      if curl -sf -o /dev/null "http://127.0.0.1:$port/$probe"; then
        base="http://127.0.0.1:$port"
        return 0
      fi
      kill -0 "$nginx_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=""
  done
  echo "bench: nginx did not start" >&2
  cat "$ngx/logs/error.log" >&2
  exit 1
}

trascorso() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f", b - a }'; }

# shellcheck disable=SC2034  # used by the scripts that source this file
awk_mediana='
function median(list, n,    i, j, t, a) {
  for (i = 1; i <= n; i++) a[i] = list[i]
  for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
  return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
function field(name,    i, kv) {
  for (i = 2; i <= NF; i++) { split($i, kv, "="); if (kv[1] == name) return kv[2] }
  return ""
}
'
