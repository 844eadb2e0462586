# nginx on a free loopback port for scripts that show or try the program on this machine,
# serving an update set under /vqrn/ behind basic authentication. Sourced by bash scripts:
#
#   scrivi_utente_nginx FILE USER PASSWORD     the users file, with a salted hash ({SSHA})
#   avvia_nginx SERVER_DIR SITE_DIR USERS_FILE [MORE_CONF]
#                                              sets nginx_pid and nginx_port; 1 when it fails
#   ferma_nginx                                stops it by its process id
#   in_ascolto PORT                            true when 127.0.0.1:PORT accepts connections
#
# SERVER_DIR holds the configuration, the pid file and the logs (logs/access.log).

nginx_pid=""
nginx_port=""

scrivi_utente_nginx() {
  local file=$1 user=$2 password=$3 sale digest
  sale=$(mktemp)
  head -c 8 /dev/urandom > "$sale"
  digest=$({ printf '%s' "$password"; cat "$sale"; } | sha1sum | cut -d' ' -f1)
  printf '%s:{SSHA}%s\n' "$user" \
    "$({ printf "$(sed 's/../\\x&/g' <<<"$digest")"; cat "$sale"; } | base64 -w0)" > "$file"
  rm -f -- "$sale"
  chmod 600 "$file"
}

in_ascolto() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

avvia_nginx() {
  local server=$1 sito=$2 users=$3 altro=${4:-} candidate workers=""
  mkdir -p "$server/logs" "$server/temp"
  [ "$(id -u)" -eq 0 ] && workers="user root;"
  # The port may be taken between choosing and binding it: try a few.
  for _ in 1 2 3 4 5; do
    candidate=$((20000 + RANDOM % 40000))
    in_ascolto "$candidate" && continue
    cat > "$server/nginx.conf" <<CONF
$workers
worker_processes 1;
pid "$server/nginx.pid";
error_log "$server/logs/error.log";
events { worker_connections 64; }
http {
  access_log "$server/logs/access.log";
  client_body_temp_path "$server/temp/body";
  proxy_temp_path "$server/temp/proxy";
  fastcgi_temp_path "$server/temp/fastcgi";
  uwsgi_temp_path "$server/temp/uwsgi";
  scgi_temp_path "$server/temp/scgi";
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$candidate;
    $altro
    location /vqrn/ {
      alias "$sito/";
      auth_basic "Vequor";
      auth_basic_user_file "$users";
    }
  }
}
CONF
    nginx -p "$server/" -e "$server/logs/error.log" -c "$server/nginx.conf" -g 'daemon off;' \
      >>"$server/logs/output.log" 2>&1 &
    nginx_pid=$!
    for _ in $(seq 50); do
      in_ascolto "$candidate" && { nginx_port=$candidate; return 0; }
      kill -0 "$nginx_pid" 2>/dev/null || break
      sleep 0.1
    done
    ferma_nginx
  done
  return 1
}

ferma_nginx() {
  if [ -n "$nginx_pid" ] && kill -0 "$nginx_pid" 2>/dev/null; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  nginx_pid=""
}
