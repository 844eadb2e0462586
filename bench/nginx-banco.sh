# nginx for the benchmarks: a free loopback port, no access log, sendfile, one folder as root.
# Sourced by the bench scripts, which stop it by nginx_pid in their clean-up:
#
#   avvia_nginx_banco SERVER_DIR SITE_DIR PROBE_PATH   sets nginx_pid and base; exits when it fails

avvia_nginx_banco() {
  local ngx=$1 site=$2 probe=$3 port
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
  access_log off;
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
