# deploy/nginx/nginx.conf adapted to run beside a build, for bash scripts: source this file.
#
#   nginx_front_config CONF OUT DIR PORT FIRST SECOND
#       writes to OUT the configuration CONF changed only in its ports and its paths: nginx
#       listens on 127.0.0.1:PORT (and [::1]:PORT where this machine has IPv6 loopback), its two
#       upstreams are 127.0.0.1:FIRST and 127.0.0.1:SECOND, and every path marked "# path" moves
#       into DIR. Fails, saying what, when anything else would differ.
#   nginx_front_start CONF DIR
#       runs nginx with that configuration in the foreground as a child of the caller (logs and
#       files in DIR); sets NGINX_PID.

nginx_front_config() {
  local conf=$1 out=$2 dir=$3 port=$4 first=$5 second=$6 changed
  sed -E \
    -e "s#^(\s*listen )80;#\1127.0.0.1:$port;#" \
    -e "s#^(\s*listen )\[::\]:80;#\1[::1]:$port;#" \
    -e "s#(server 127\.0\.0\.1:)8651#\1$first#" \
    -e "s#(server 127\.0\.0\.1:)8652#\1$second#" \
    -e "/# path$/ s#/[^ ;]*/([^/ ;]+)#$dir/\1#" \
    "$conf" >"$out" || return 1
  if ! grep -q '^0\{31\}1 ' /proc/net/if_inet6 2>/dev/null; then
    # No IPv6 loopback here: the IPv6 listen line goes.
    sed -i '/listen \[::1\]/d' "$out"
  fi
  changed=$(diff "$conf" "$out" | grep '^[<>]' | grep -vE '# path$|listen |server 127\.0\.0\.1:' || true)
  if [[ -n $changed ]]; then
    echo "nginx_front_config: the adaptation would change more than ports and paths:"$'\n'"$changed" >&2
    return 1
  fi
  if grep -qE '(/var/|/run/)' "$out"; then
    echo "nginx_front_config: a path outside $dir is left: $(grep -nE '(/var/|/run/)' "$out")" >&2
    return 1
  fi
}

nginx_front_start() {
  local conf=$1 dir=$2
  # nginx's workers (www-data when nginx starts as root) write the cache into DIR.
  chmod 755 "$dir"
  nginx -t -q -p "$dir" -e "$dir/error.log" -c "$conf" || return 1
  nginx -p "$dir" -e "$dir/error.log" -c "$conf" -g 'daemon off;' 2>>"$dir/error.log" &
  NGINX_PID=$!
}
