#!/usr/bin/env bash
# deploy/nginx/nginx.conf in front of two chartd, all on loopback: nginx (run by this test in the
# foreground, as its own child) gets the configuration adapted only in its ports (its listen
# lines and the two upstreams) and its paths (the lines marked "# path", moved into a scratch
# directory). Then:
#   - a chart through nginx is byte for byte the chart straight from chartd;
#   - the same chart asked for again is a cache HIT;
#   - one chartd killed with SIGKILL during 10 s of load asking for a new chart every request
#     costs no request and no socket error, and once started again it takes requests again;
#   - a burst above the rate limit from one client gets 429 while another client is served;
#   - no nginx log (the access log, the error log) holds any piece of a text asked for: neither a
#     query nor the request line that nginx writes with an upstream's failure.
# Usage: nginx-front.sh CHARTD NGINX_CONF DISTINCT_TEXTS_LUA
set -uo pipefail
chartd=$1 conf=$2 distinct=$3
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/nginx-front.sh"

failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}
for tool in nginx wrk curl; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps installs it)" >&2; exit 1; }
done

dir=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$dir"
}
trap cleanup EXIT

. "$(dirname "${BASH_SOURCE[0]}")/within.sh"

# start_chartd NAME PORT: chartd on 127.0.0.1:PORT (0: a free one); sets NAME_pid and NAME_port.
start_chartd() {
  local name=$1 out="$dir/$1.out"
  "$chartd" --listen "127.0.0.1:$2" >"$out" 2>"$dir/$1.err" &
  local pid=$!
  pids+=("$pid")
  printf -v "${name}_pid" %s "$pid"
  said() { grep -q ' listening on http://127.0.0.1:' "$out"; }
  within 10 said || { echo "FAIL: chartd $name did not start: $(cat "$dir/$1.err")" >&2; exit 1; }
  printf -v "${name}_port" %s "$(sed -n 's/.* listening on http:\/\/127\.0\.0\.1:\([0-9]*\)$/\1/p' "$out")"
}

start_chartd first 0
start_chartd second 0
# nginx's port: one chartd just had it free.
start_chartd probe 0
front_port=$probe_port
kill -TERM "$probe_pid"
wait "$probe_pid" 2>/dev/null

# --- the configuration, adapted in ports and paths ---------------------------------------------

adapted="$dir/nginx.conf"
nginx_front_config "$conf" "$adapted" "$dir" "$front_port" "$first_port" "$second_port" \
  || { echo "FAIL: the configuration cannot be adapted in ports and paths alone" >&2; exit 1; }
nginx_front_start "$adapted" "$dir" || { echo "FAIL: nginx does not accept the adapted configuration: $(cat "$dir/error.log")" >&2; exit 1; }
nginx_pid=$NGINX_PID
pids+=("$nginx_pid")
front="http://127.0.0.1:$front_port"
nginx_answers() { curl -sf --max-time 2 -o /dev/null "$front/healthz"; }
within 10 nginx_answers || { echo "FAIL: nginx does not answer: $(cat "$dir/error.log")" >&2; exit 1; }

# --- the same bytes, then from the cache --------------------------------------------------------

query='/chart?cht=qr&chs=200x200&chld=M%7C2&chl=through+nginx'
curl -sS --max-time 10 -o "$dir/front.png" -D "$dir/front.head" "$front$query"
curl -sS --max-time 10 -o "$dir/direct.png" "http://127.0.0.1:$first_port$query"
grep -qi '^content-type: image/png' "$dir/front.head" || fail "no PNG through nginx: $(cat "$dir/front.head")"
cmp -s "$dir/front.png" "$dir/direct.png" || fail "the chart through nginx differs from chartd's own"
grep -qi '^x-cache-status: MISS' "$dir/front.head" || fail "a first request is no cache MISS: $(cat "$dir/front.head")"
curl -sS --max-time 10 -o "$dir/again.png" -D "$dir/again.head" "$front$query"
grep -qi '^x-cache-status: HIT' "$dir/again.head" || fail "a repeated request is no cache HIT: $(cat "$dir/again.head")"
cmp -s "$dir/again.png" "$dir/direct.png" || fail "the cached chart differs from chartd's own"
# The other two APIs' paths go through the same cache.
for other in '/v1/create-qr-code/?data=through+nginx&size=150x150' '/v1/create-qr-code?data=through+nginx' \
    '/qr?text=through+nginx'; do
  curl -sS --max-time 10 -o "$dir/other.png" -D "$dir/other.head" "$front$other"
  curl -sS --max-time 10 -o "$dir/other-direct.png" "http://127.0.0.1:$first_port$other"
  grep -qi '^content-type: image/png' "$dir/other.head" || fail "no PNG for $other through nginx: $(cat "$dir/other.head")"
  cmp -s "$dir/other.png" "$dir/other-direct.png" || fail "$other through nginx differs from chartd's own"
done
[[ $(curl -s -o /dev/null -w '%{http_code}' "$front/metrics") == 404 ]] || fail "nginx serves /metrics"

# --- one chartd killed under load, then started again --------------------------------------------

cp "$distinct" "$dir/load.lua"
cat >>"$dir/load.lua" <<'LUA'
done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("requests %d non-2xx %d connect %d read %d write %d timeout %d\n",
    summary.requests, e.status, e.connect, e.read, e.write, e.timeout))
end
LUA
wrk -t 2 -c 32 -d 10s -s "$dir/load.lua" "$front/" >"$dir/wrk.out" 2>&1 &
wrk_pid=$!
pids+=("$wrk_pid")
sleep 3
kill -KILL "$first_pid"
{ wait "$first_pid"; } 2>/dev/null
sleep 3
start_chartd first "$first_port"
wait "$wrk_pid"
read -r requests non2xx connect readerr writeerr timeout < <(sed -n 's/^requests \([0-9]*\) non-2xx \([0-9]*\) connect \([0-9]*\) read \([0-9]*\) write \([0-9]*\) timeout \([0-9]*\)$/\1 \2 \3 \4 \5 \6/p' "$dir/wrk.out")
echo "load through nginx: ${requests:-?} requests, ${non2xx:-?} not 2xx, socket errors: connect ${connect:-?}, read ${readerr:-?}, write ${writeerr:-?}, timeout ${timeout:-?}"
if [[ -z ${requests:-} ]]; then
  fail "wrk gave no summary: $(cat "$dir/wrk.out")"
else
  ((requests > 1000)) || fail "the load made only $requests requests"
  ((non2xx == 0 && connect == 0 && readerr == 0 && writeerr == 0 && timeout == 0)) \
    || fail "requests failed while a chartd was killed: $(cat "$dir/wrk.out")"
fi
# The restarted chartd is a process of its own, counting from zero.
for i in $(seq 1 40); do
  curl -s -o /dev/null "$front/chart?cht=qr&chs=100x100&chl=after+the+restart+$i"
done
served=$(curl -s "http://127.0.0.1:$first_port/metrics" | sed -n 's/^chartd_requests_total{path="\/chart",code="200"} //p')
((${served:-0} > 0)) || fail "the restarted chartd takes no requests"
echo "the restarted chartd answered ${served:-0} chart requests"

# --- the rate limit -----------------------------------------------------------------------------

# A burst from 127.0.0.2, far above 50 requests a second plus a burst of 100, while a client at
# 127.0.0.3 asks for a chart every 100 ms. Clients other than 127.0.0.1 are limited.
curl -s -o /dev/null -w '%{http_code}\n' --interface 127.0.0.2 -Z --parallel-max 50 \
  "$front/chart?cht=qr&chs=100x100&chl=burst[1-600]" >"$dir/burst.codes" 2>/dev/null &
burst_pid=$!
pids+=("$burst_pid")
: >"$dir/normal.codes"
for i in $(seq 1 10); do
  curl -s -o /dev/null -w '%{http_code}\n' --interface 127.0.0.3 "$front/chart?cht=qr&chs=100x100&chl=normal+$i" >>"$dir/normal.codes"
  sleep 0.1
done
wait "$burst_pid"
refused=$(grep -c '^429$' "$dir/burst.codes")
served=$(grep -c '^200$' "$dir/burst.codes")
echo "burst: $served answered, $refused refused with 429; normal client: $(sort "$dir/normal.codes" | uniq -c | xargs)"
((refused > 0)) || fail "a burst of 600 requests got no 429"
((served > 0)) || fail "a burst got nothing at all"
[[ $(grep -vc '^200$' "$dir/normal.codes") -eq 0 ]] || fail "the normal client was not served: $(cat "$dir/normal.codes")"

# --- nginx's logs --------------------------------------------------------------------------------

[[ -s $dir/chartd-access.log ]] || fail "nginx wrote no access log"
# The texts asked for above, and pieces of the load's addresses.
texts='chl=|through|burst|restart|normal|example|qr-codes|%2F'
for log in "$dir"/*.log; do
  if grep -qE "$texts" "$log"; then
    fail "nginx's ${log##*/} holds a text asked for: $(grep -m1 -E "$texts" "$log")"
  fi
done
# The failover is still there to see: the access log names both upstreams for a request that
# went to the second after the first failed.
grep -q "127.0.0.1:$first_port, 127.0.0.1:$second_port\|127.0.0.1:$second_port, 127.0.0.1:$first_port" \
  "$dir/chartd-access.log" || fail "nginx's access log shows no request tried on both chartd"

exit $failed
