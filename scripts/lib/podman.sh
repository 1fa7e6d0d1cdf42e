# podman set up for this machine, for bash scripts that build or run chartd's image: source this
# file.
#
#   podman_setup DIR
#       writes a podman configuration into DIR and exports CONTAINERS_CONF naming it, so that
#       every later podman command of the caller (run, kube play, and the pods' own containers)
#       uses it:
#       - the OCI runtime runc: crun refuses hosts whose cgroups are hybrid (v1 and v2 at once);
#       - limits of open files and processes that chartd needs and the machine allows: podman's
#         own defaults are above the hard limits of a machine whose limits are fixed, and then
#         no container starts ("error setting rlimit ... operation not permitted").
#   podman_unusable
#       whether this machine cannot run containers at all; if so, prints why on standard output
#       and returns 0. Looks at podman, control groups and namespaces; runs no container.

# What chartd needs: a file per connection (at most 512) and a few more; a thread per core.
PODMAN_NOFILE=4096
PODMAN_NPROC=4096

podman_setup() {
  local dir=$1 nofile nproc
  nofile=$(ulimit -Hn)
  nproc=$(ulimit -Hu)
  [[ $nofile == unlimited || $nofile -gt $PODMAN_NOFILE ]] && nofile=$PODMAN_NOFILE
  [[ $nproc == unlimited || $nproc -gt $PODMAN_NPROC ]] && nproc=$PODMAN_NPROC
  cat >"$dir/containers.conf" <<CONF
[containers]
default_ulimits = ["nofile=$nofile:$nofile", "nproc=$nproc:$nproc"]

[engine]
runtime = "runc"
CONF
  export CONTAINERS_CONF="$dir/containers.conf"
}

podman_unusable() {
  local out
  if ! command -v podman >/dev/null; then
    echo "podman is not installed (scripts/install-deps installs it)"
    return 0
  fi
  if ! out=$(podman info --format '{{.Host.OCIRuntime.Path}}' 2>&1); then
    echo "podman cannot work here: $out"
    return 0
  fi
  if [[ ! -d /sys/fs/cgroup ]] || ! grep -q '^cgroup' /proc/mounts; then
    echo "this machine mounts no control groups, which containers need"
    return 0
  fi
  # Namespaces: a container needs its own mount, PID and network namespaces.
  if ! out=$(unshare --mount --pid --net --fork true 2>&1); then
    echo "this machine gives no namespaces for containers: $out"
    return 0
  fi
  return 1
}
