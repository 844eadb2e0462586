#!/usr/bin/env bash
# A repeat run of the console program offered the same set again, against its first run, on
# the same installation and the same local nginx: the update module and a 1 GiB server
# package, published into the installation's publication folder. Two sets: one whose manifest
# carries the [Sha256] digests (the repeat takes the published copies without asking), one
# without (the repeat asks with If-None-Match/If-Modified-Since and gets 304). Prints, per run,
# its time and the body bytes nginx sent for the manifest (probe and manifest) and for the
# packages, then the medians.
#
#   bash bench/ripetizione.sh            PAIRS=7 bash bench/ripetizione.sh
#
# VQRN_BENCH_BUILD=DIR builds into DIR and keeps it; everything else goes into a temporary
# folder that is removed at the end.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
pairs=${PAIRS:-3}
((pairs >= 1)) || { echo "PAIRS must be at least 1" >&2; exit 2; }

# shellcheck source=bench/comune.sh
source "$repo/bench/comune.sh"
installa_mancanti curl=curl zip=zip nginx=nginx-light
prepara_lavoro

build=${VQRN_BENCH_BUILD:-$work/build}
costruisci_banco "$build" vqrn-webupdate-cli
cli="$build/cli/vqrn-webupdate-cli"

# --- test data: the set of bench/completa.sh, with and without digests
site="$work/site"
src="$work/src"
mkdir -p "$site/digest" "$site/senza" "$src"
echo "bench: making the test data"
scrivi_dati_banco "$work" "$src" 1600 16 524288 1048576
(cd "$src" && zip -q -r -n .bin "$site/senza/Vequor Server RN.zip" .)
rm -rf "$src"
printf 'update module\n' >"$work/VQRNUpdate.exe"
zip -q -j "$site/senza/VQRNUpdate.zip" "$work/VQRNUpdate.exe"
rm -f "$work/VQRNUpdate.exe"
manifest='[Ini]\r\nVersione=0002.0000.0000.0000\r\nBloccato=0\r\n[Versione]\r\nVQRNUpdate.zip=0001.0000.0000.0006\r\nVequor Server RN.zip=0002.0001.0000.0015\r\n'
# shellcheck disable=SC2059
printf "$manifest" >"$site/senza/VQRNUpdate.cfg"
ln "$site/senza/"*.zip "$site/digest/"
{
  # shellcheck disable=SC2059
  printf "$manifest"
  printf '[Sha256]\r\n'
  for zip in "VQRNUpdate.zip" "Vequor Server RN.zip"; do
    printf '%s=%s\r\n' "$zip" "$(sha256sum "$site/digest/$zip" | cut -d' ' -f1)"
  done
} >"$site/digest/VQRNUpdate.cfg"
archive_bytes=$(stat -c %s "$site/senza/Vequor Server RN.zip")

access="$work/nginx/logs/access.log"
avvia_nginx_banco "$work/nginx" "$site" "senza/VQRNUpdate.cfg" "$access"


inst="$work/inst"
# A fresh installation for the set: its folder with the executable and the two files beside it.
installa() {
  rm -rf "$inst"
  mkdir -p "$inst/programma" "$inst/lavoro"
  ln "$cli" "$inst/programma/vqrn-webupdate-cli" 2>/dev/null || cp "$cli" "$inst/programma/"
  printf '[Piattaforma]\r\nFileRegistro=%s\r\nFileProdottiInstallati=%s\r\n' "$inst/hklm.reg" "$inst/products.ini" \
    >"$inst/programma/VqRnDistribuzione.ini"
  printf '[Percorsi]\r\nPercorsoLavoro=%s\r\n[Server web update]\r\nUrlUpdate=%s\r\n' "$inst/lavoro" "$base/$1" \
    >"$inst/programma/VqRnConfigurazione.ini"
}

# One run in the installation. Prints "seconds manifest_bytes package_bytes package_requests".
run() {
  local set=$1 start from took
  from=$(wc -l <"$access")
  sync
  start=$EPOCHREALTIME
  "$inst/programma/vqrn-webupdate-cli" --json --silenzioso >"$work/out.json" 2>"$work/err.txt" </dev/null ||
    { echo "bench: the program failed:" >&2; cat "$work/out.json" "$work/err.txt" >&2; exit 1; }
  took=$(trascorso "$start")
  grep -q '^{"errore": 8,' "$work/out.json" || { echo "bench: no error 8:" >&2; cat "$work/out.json" >&2; exit 1; }
  cmp -s "$inst/lavoro/VhRnWebUpdate/Vequor Server RN.zip" "$site/$set/Vequor Server RN.zip" ||
    { echo "bench: the program published a wrong package" >&2; exit 1; }
  # nginx writes its line when the answer has gone; give it a moment.
  sleep 0.2
  tail -n +"$((from + 1))" "$access" | awk -v took="$took" '
    $2 ~ /\.zip$/ || $2 ~ /%20/ { pkg += $5; n++; next }
    { man += $5 }
    END { printf "%s %d %d %d\n", took, man, pkg, n }'
}

echo "bench: server package $archive_bytes bytes; $pairs pairs per set"
results="$work/results"
: >"$results"
for ((i = 1; i <= pairs; i++)); do
  for set in digest senza; do
    installa "$set"
    read -r t1 m1 p1 n1 <<<"$(run "$set")"
    read -r t2 m2 p2 n2 <<<"$(run "$set")"
    echo "pair $i set=$set first_s=$t1 first_manifest_b=$m1 first_packages_b=$p1 first_package_requests=$n1 repeat_s=$t2 repeat_manifest_b=$m2 repeat_packages_b=$p2 repeat_package_requests=$n2" |
      tee -a "$results"
  done
done

awk "$awk_mediana"'
$1 == "pair" {
  s = field("set"); k = ++n[s]
  f[s, k] = field("first_s"); r[s, k] = field("repeat_s")
  fp[s] = field("first_packages_b"); rp[s] = field("repeat_packages_b"); rn[s] = field("repeat_package_requests")
  fm[s] = field("first_manifest_b"); rm[s] = field("repeat_manifest_b")
}
END {
  for (s in n) {
    for (k = 1; k <= n[s]; k++) { a[k] = f[s, k]; b[k] = r[s, k]; q[k] = r[s, k] / f[s, k] }
    printf "\n== set %s, %d pairs\n", s, n[s]
    printf "  first run   median %.3f s, packages %d bytes, manifest %d bytes\n", median(a, n[s]), fp[s], fm[s]
    printf "  repeat run  median %.3f s, packages %d bytes in %d requests, manifest %d bytes\n", median(b, n[s]), rp[s], rn[s], rm[s]
    printf "  repeat/first (median of pairs) %.3f\n", median(q, n[s])
  }
}' "$results"
