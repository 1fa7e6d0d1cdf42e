#!/usr/bin/env bash
# chartd's container image and its Kubernetes manifests, with podman on this machine, every
# published port on 127.0.0.1:
#   - scripts/image builds the image from the chartd package; its size and files are listed; it
#     holds no shell and no package manager, and its settings (user, port, stop signal, labels)
#     are the ones documented;
#   - `podman run` with a read-only root: chartd runs as the image's user with no capability,
#     answers /healthz and /metrics, serves its page, and draws charts that ZXing reads back (UTF-8
#     and Shift_JIS, whose converters are the only ones the image keeps of the C library's);
#   - `podman stop` while requests are half sent: chartd refuses new connections, answers every
#     request it had begun once its end comes, and exits 0;
#   - memory: with the manifest's memory limit and arguments, the costliest uploads (progressive
#     colour JPEGs at the pixel bound, two and four at once, and PNGs at the bound that are read)
#     are each answered, charts go on being drawn, and the container is never killed for its
#     memory; its peak is printed;
#   - deploy/kubernetes/chartd.yaml passes yamllint and the checks of check-manifests.py, and
#     `podman kube play` runs its Deployment: each replica, a pod of its own with its port
#     published, answers with a chart;
#   - whatever it started or built is removed again, also when a step fails.
# podman runs a Deployment's replicas as pods on one machine, but publishes a host port for one
# pod only, and it turns an HTTP liveness probe into a check that runs curl in the container
# (which the image does not have) and restarts the container when it fails. So the Deployment is
# played once per replica from a copy of the manifest that differs in the Deployment's name, one
# replica, the test's image, a host port, and no liveness probe; the copy is checked to differ in
# nothing else.
# Skipped, saying why, only where this machine cannot run containers at all.
# Usage: container.sh CHARTD_DEB DECODE_PNG   (as root, or through sudo)
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
[[ $# -eq 2 ]] || { echo "usage: container.sh CHARTD_DEB DECODE_PNG" >&2; exit 2; }
if [[ $(id -u) -ne 0 ]]; then
  exec sudo "$0" "$@"
fi
deb=$(realpath "$1") decode_png=$(realpath "$2")
manifest="$root/deploy/kubernetes/chartd.yaml"
. "$root/scripts/lib/podman.sh"

if reason=$(podman_unusable); then
  echo "container: SKIPPED: this machine cannot run containers: $reason"
  exit 0
fi
for tool in curl yamllint python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps installs it)" >&2; exit 1; }
done

failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}
started=$SECONDS
log() { echo "container: [$((SECONDS - started))s] $*"; }

version=$(dpkg-deb --field "$deb" Version)
upstream=${version%-*}
tag="localhost/chartd-test-$$:$upstream"
name="chartd-test-$$"
dir=$(mktemp -d)
podman_setup "$dir"
# podman builds a pause image for the pods' shared namespaces when it first needs one.
pause_images() { podman images --noheading --filter reference=localhost/podman-pause --format '{{.ID}}'; }
pause_before=$(pause_images)
plays=()
cleanup() {
  local play
  for play in "${plays[@]}"; do
    podman kube down "$play" >/dev/null 2>&1 || true
  done
  podman rm --force --ignore --time 0 "$name" >/dev/null 2>&1 || true
  podman rmi --force "$tag" >/dev/null 2>&1 || true
  local image
  for image in $(pause_images); do
    [[ $'\n'$pause_before$'\n' == *$'\n'$image$'\n'* ]] || podman rmi "$image" >/dev/null 2>&1 || true
  done
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

. "$here/within.sh"
answers() { curl -sf --max-time 2 -o /dev/null "http://127.0.0.1:$1/healthz"; }
# A loopback port where nothing listens now.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 20000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
}
# chart PORT QUERY EXPECTED: the chart decodes to EXPECTED (e2e_decode_png's escaped bytes).
chart() {
  local out="$dir/chart-$1.png" got
  if ! curl -sf --max-time 10 -o "$out" "http://127.0.0.1:$1/chart?$2"; then
    fail "no chart on port $1 for $2"
    return
  fi
  got=$("$decode_png" "$out" | cut -d' ' -f2-)
  [[ $got == "$3" ]] || fail "the chart for $2 reads '$got', not '$3'"
}

# --- the image ----------------------------------------------------------------------------------

log "building $tag from $(basename "$deb")"
if ! "$root/scripts/image" --name "$tag" "$deb" >"$dir/image.out" 2>"$dir/image.err"; then
  cat "$dir/image.err" >&2
  echo "FAIL: scripts/image failed" >&2
  exit 1
fi
size=$(podman image inspect --format '{{.Size}}' "$tag")
podman create --name "$name" "$tag" >/dev/null
podman export "$name" | tar --list --verbose >"$dir/files"
podman rm "$name" >/dev/null
log "the image: $((size / 1024)) KiB, $(grep -vc '^d' "$dir/files") files and links (bytes, path):"
awk '$1 !~ /^d/ { print "  " $3 "  " substr($0, index($0, $6)) }' "$dir/files"
for tool in bin/sh usr/bin/sh bin/bash usr/bin/dpkg usr/bin/apt usr/bin/apt-get usr/bin/busybox; do
  grep -qE " (\./)?$tool( |$)" "$dir/files" && fail "the image holds $tool"
done
grep -qE ' (\./)?usr/bin/chartd$' "$dir/files" || fail "the image holds no usr/bin/chartd"
grep -qE ' (\./)?usr/libexec/chartd/chartd-read-worker$' "$dir/files" || fail "the image holds no read worker"
inspect() { podman image inspect --format "$1" "$tag"; }
[[ $(inspect '{{.Config.User}}') == 65532:65532 ]] || fail "the image's user is $(inspect '{{.Config.User}}')"
[[ $(inspect '{{json .Config.ExposedPorts}}') == '{"8650/tcp":{}}' ]] || fail "the image exposes $(inspect '{{json .Config.ExposedPorts}}')"
[[ $(inspect '{{.Config.StopSignal}}') =~ ^(SIGTERM|15)$ ]] || fail "the image's stop signal is $(inspect '{{.Config.StopSignal}}')"
[[ $(inspect '{{index .Config.Labels "org.opencontainers.image.version"}}') == "$version" ]] \
  || fail "the image's version label is not $version"
[[ $(inspect '{{index .Config.Labels "org.opencontainers.image.licenses"}}') == MIT ]] || fail "the image's licence label is not MIT"
[[ -n $(inspect '{{index .Config.Labels "org.opencontainers.image.source"}}') ]] || fail "the image has no source label"

# --- podman run ---------------------------------------------------------------------------------

port=$(free_port)
log "podman run, published on 127.0.0.1:$port"
run_started=$(date +%s%N)
podman run --detach --name "$name" --read-only --stop-timeout 30 --publish "127.0.0.1:$port:8650" "$tag" \
  >/dev/null 2>"$dir/run.err" || { cat "$dir/run.err" >&2; echo "FAIL: podman run failed" >&2; exit 1; }
within 30 answers "$port" || { podman logs "$name" >&2; echo "FAIL: chartd in the container does not answer" >&2; exit 1; }
log "/healthz answered $((($(date +%s%N) - run_started) / 1000000)) ms after podman run began"
[[ $(curl -s --max-time 5 "http://127.0.0.1:$port/healthz") == ok ]] || fail "/healthz does not answer ok"
curl -s --max-time 5 "http://127.0.0.1:$port/metrics" >"$dir/metrics"
grep -q "^chartd_build_info{version=\"$upstream\"} 1$" "$dir/metrics" || fail "/metrics names no chartd $upstream"
chart "$port" 'cht=qr&chs=150x150&chl=in+a+container' 'in a container'
# The page for browsers, built into the program: its HTML, with its policy, and a module it loads.
curl -s --max-time 5 -D "$dir/page.headers" -o "$dir/page.html" "http://127.0.0.1:$port/"
grep -q '<script type="module" src="/page/main.js">' "$dir/page.html" || fail "the page at / is not chartd's"
grep -qi "^content-security-policy: default-src 'self'" "$dir/page.headers" || fail "the page comes without its policy"
[[ $(curl -s --max-time 5 -o /dev/null -w '%{http_code} %{content_type}' "http://127.0.0.1:$port/page/main.js") \
  == "200 text/javascript; charset=utf-8" ]] || fail "the page's script is not served"
# 日本 in Shift_JIS.
chart "$port" 'cht=qr&chs=150x150&choe=Shift_JIS&chl=%E6%97%A5%E6%9C%AC' '\x93\xFA\x96{'
podman top "$name" user capeff args >"$dir/top"
sed 's/^/  /' "$dir/top"
read -r user capabilities _ < <(sed -n 2p "$dir/top")
[[ $user == chartd ]] || fail "chartd runs as $user"
[[ $capabilities == none ]] || fail "chartd has the capabilities $capabilities"
[[ $(podman inspect --format '{{.HostConfig.ReadonlyRootfs}}' "$name") == true ]] || fail "the root is writable"
grep -q 'chartd listening on http://0.0.0.0:8650' < <(podman logs "$name" 2>&1) || fail "chartd does not listen on 0.0.0.0:8650"

# --- podman stop while requests are half sent ----------------------------------------------------

# Each request's beginning goes before the stop, its end after.
beginnings=() ends=()
for i in $(seq 1 4); do
  target="/chart?cht=qr&chs=120x120&chl=stop+$i"
  body="cht=qr&chs=120x120&chl=posted+$i"
  beginnings+=("GET $target HTTP/1.1"$'\r\n'"Host: 127.0.0.1"$'\r\n') ends+=($'\r\n')
  beginnings+=("GET $target") ends+=(" HTTP/1.1"$'\r\n'"Host: 127.0.0.1"$'\r\n\r\n')
  beginnings+=("POST /chart HTTP/1.1"$'\r\n'"Host: 127.0.0.1"$'\r\n'"Content-Type: application/x-www-form-urlencoded"$'\r\n'"Content-Length: ${#body}"$'\r\n\r\n'"${body:0:10}")
  ends+=("${body:10}")
done
fds=()
for i in "${!beginnings[@]}"; do
  exec {fd}<>"/dev/tcp/127.0.0.1/$port" || { fail "cannot connect for request $i"; break; }
  fds+=("$fd")
  printf '%s' "${beginnings[$i]}" >&"$fd"
done
holds() {
  local open
  open=$(curl -s --max-time 2 "http://127.0.0.1:$port/metrics" | sed -n 's/^chartd_connections_open //p')
  [[ ${open:-0} -ge $((${#fds[@]} + 1)) ]]
}
within 20 holds || fail "chartd did not take in the ${#fds[@]} connections"
log "podman stop with ${#fds[@]} requests half sent"
stop_began=$SECONDS
podman stop --time 30 "$name" >/dev/null 2>"$dir/stop.err" &
stop_pid=$!
refuses() { ! answers "$port"; }
within 20 refuses || fail "chartd still takes new connections after podman stop"
for i in "${!fds[@]}"; do
  fd=${fds[$i]}
  { printf '%s' "${ends[$i]}" >&"$fd"; } 2>/dev/null || { fail "request $i was cut before its end was sent"; continue; }
  timeout 15 cat <&"$fd" >"$dir/answer-$i"
  exec {fd}<&-
  head -n 1 "$dir/answer-$i" | grep -q '^HTTP/1.1 200' || fail "request $i got: $(head -n 1 "$dir/answer-$i")"
  tr -d '\r' <"$dir/answer-$i" | grep -aqi '^connection: close$' || fail "the answer to request $i does not close its connection"
  LC_ALL=C grep -aq $'\x89PNG' "$dir/answer-$i" || fail "the answer to request $i holds no PNG"
done
wait "$stop_pid" || fail "podman stop failed: $(cat "$dir/stop.err")"
status=$(podman inspect --format '{{.State.ExitCode}}' "$name")
log "chartd exited with status $status $((SECONDS - stop_began)) s after podman stop"
[[ $status == 0 ]] || fail "chartd exited with status $status: $(podman logs "$name" 2>&1 | tail -n 5)"
((SECONDS - stop_began < 25)) || fail "the stop waited for its time-out"
podman rm "$name" >/dev/null

# --- memory within the manifest's limit -------------------------------------------------------

# The limit and the arguments of the manifest's container.
mapfile -t manifest_run < <(python3 - "$manifest" <<'PY'
import sys, yaml
units = {"Ki": 1 << 10, "Mi": 1 << 20, "Gi": 1 << 30}
for document in yaml.safe_load_all(open(sys.argv[1])):
    if document and document.get("kind") == "Deployment":
        container = document["spec"]["template"]["spec"]["containers"][0]
        limit = container["resources"]["limits"]["memory"]
        print(int(limit[:-2]) * units[limit[-2:]])
        print(*container.get("args", []), sep="\n")
PY
)
memory_limit=${manifest_run[0]}
memory_args=("${manifest_run[@]:1}")
port=$(free_port)
log "memory: podman run --memory $((memory_limit >> 20))m ${memory_args[*]}"
podman run --detach --name "$name" --read-only --memory "$memory_limit" --memory-swap "$memory_limit" \
  --publish "127.0.0.1:$port:8650" "$tag" "${memory_args[@]}" >/dev/null 2>"$dir/run.err" \
  || { cat "$dir/run.err" >&2; echo "FAIL: podman run with the manifest's memory limit failed" >&2; exit 1; }
within 30 answers "$port" || { podman logs "$name" >&2; echo "FAIL: chartd with the manifest's limit does not answer" >&2; exit 1; }
# The costliest uploads: a progressive JPEG in colour without chroma subsampling at the pixel
# bound (96 MiB of coefficients to decode), and a PNG at the bound that is read whole.
convert -size 4096x4096 gradient:'#3050c0-#e0a020' -type TrueColor -sampling-factor 1x1 -interlace JPEG \
  -quality 90 -strip "$dir/progressive.jpg"
curl -sf --max-time 10 -o "$dir/code.png" "http://127.0.0.1:$port/chart?cht=qr&chs=1000x1000&chl=at+the+bound"
convert "$dir/code.png" -scale 4096x4096 "$dir/large.png"
# upload_round FILE COUNT: COUNT uploads of FILE at once; prints their statuses.
upload_round() {
  local pids=() i
  for ((i = 0; i < $2; i++)); do
    curl -s --max-time 40 -o /dev/null -w '%{http_code}\n' -F "file=@$1" \
      "http://127.0.0.1:$port/v1/read-qr-code/" >"$dir/round-$i" &
    pids+=($!)
  done
  wait "${pids[@]}"
  cat "$dir"/round-*
  rm -f "$dir"/round-*
}
for round in "progressive.jpg 2 400" "progressive.jpg 4 400" "large.png 2 200" "large.png 4 200"; do
  read -r file count expected <<<"$round"
  statuses=$(upload_round "$dir/$file" "$count" | sort | uniq -c | xargs)
  log "memory: $count uploads of $file at once answered: $statuses"
  # Every one answered: read or refused as expected, or 503 when every worker was busy.
  [[ " $statuses " != *" 000 "* ]] || fail "an upload of $file got no answer: $statuses"
  [[ " $statuses " == *" $expected "* ]] || fail "no upload of $file was answered $expected: $statuses"
  chart "$port" "cht=qr&chs=150x150&chl=after+$count" "after $count"
done
cgroup=$(podman inspect --format '{{.State.CgroupPath}}' "$name")
peak=$(cat "/sys/fs/cgroup/memory$cgroup/memory.max_usage_in_bytes" 2>/dev/null \
  || cat "/sys/fs/cgroup$cgroup/memory.peak" 2>/dev/null || echo unknown)
[[ $peak == unknown ]] || peak="$((peak >> 20)) MiB"
[[ $(podman inspect --format '{{.State.Running}} {{.State.OOMKilled}}' "$name") == "true false" ]] \
  || fail "chartd did not survive the uploads: $(podman inspect --format 'running {{.State.Running}}, OOM-killed {{.State.OOMKilled}}' "$name")"
podman stop --time 30 "$name" >/dev/null
read -r status oom < <(podman inspect --format '{{.State.ExitCode}} {{.State.OOMKilled}}' "$name")
log "memory: peak $peak of the limit's $((memory_limit >> 20)) MiB; chartd exited with status $status, OOM-killed: $oom"
[[ $status == 0 && $oom == false ]] || fail "chartd with the manifest's limit ended with status $status, OOM-killed $oom"
podman rm "$name" >/dev/null

# --- the Kubernetes manifests --------------------------------------------------------------------

yamllint --strict -d '{extends: default, rules: {line-length: {max: 100}, document-start: disable}}' "$manifest" \
  || fail "yamllint finds faults in $manifest"
python3 "$here/check-manifests.py" "$manifest" "$upstream" || fail "$manifest does not pass check-manifests.py"

replicas=$(awk '/^kind: Deployment$/ { d = 1 } d && /^  replicas: / { print $2; exit }' "$manifest")
ports=()
for ((i = 0; i < replicas; i++)); do
  ports+=("$(free_port)")
  play="$dir/replica-$i.yaml"
  # The Deployment's own name (the first "  name:" after "kind: Deployment"), one replica, the
  # test's image, a host port, and the liveness probe left out (its block ends where the
  # indentation returns to its own).
  awk -v i="$i" -v tag="$tag" -v port="${ports[$i]}" '
    /^kind: / { deployment = ($0 == "kind: Deployment"); named = 0 }
    deployment && !named && /^  name: / { print $0 "-replica-" i; named = 1; next }
    deployment && /^  replicas: / { print "  replicas: 1"; next }
    deployment && /^          image: / { print "          image: " tag; next }
    deployment && /^              containerPort: / {
      print; print "              hostIP: 127.0.0.1"; print "              hostPort: " port; next }
    deployment && /^          livenessProbe:/ { skip = 1; next }
    skip && /^           / { next }
    { skip = 0; print }' "$manifest" >"$play"
  changed=$(diff "$manifest" "$play" | grep '^[<>]' \
    | grep -vE '^< +livenessProbe:|^< {11,}|^[<>]   name: chartd|^[<>]   replicas: |^[<>]           image: |^> +host(IP|Port): ' || true)
  [[ -z $changed ]] || fail "the copy of the manifest for podman changes more than it should:"$'\n'"$changed"
  plays+=("$play")
  log "podman kube play: replica $i on 127.0.0.1:${ports[$i]}"
  podman kube play "$play" >"$dir/play-$i.out" 2>&1 || { fail "podman kube play failed: $(cat "$dir/play-$i.out")"; continue; }
done
for i in "${!ports[@]}"; do
  if within 30 answers "${ports[$i]}"; then
    chart "${ports[$i]}" "cht=qr&chs=200x200&chl=replica+$i" "replica $i"
  else
    fail "replica $i does not answer on 127.0.0.1:${ports[$i]}"
  fi
done
mapfile -t pods < <(podman ps --filter "label=app.kubernetes.io/name=chartd" --format '{{.Names}}' | grep -- '-replica-' | grep -v infra)
log "chartd's pods: ${pods[*]}"
[[ ${#pods[@]} -eq $replicas ]] || fail "$replicas replicas, but ${#pods[@]} chartd containers run"
for pod in "${pods[@]}"; do
  [[ $(podman inspect --format '{{.HostConfig.ReadonlyRootfs}} {{.Config.User}}' "$pod") == "true 65532:65532" ]] \
    || fail "$pod does not run as 65532 with a read-only root"
  [[ $(podman top "$pod" capeff | sed -n 2p | xargs) == none ]] || fail "$pod has capabilities"
done

[[ $failed -eq 0 ]] && log "passed"
exit $failed
